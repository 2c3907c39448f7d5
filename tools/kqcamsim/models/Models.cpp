#include <stdexcept>

#include "kqcamsim/Camera.h"
#include "kqcamsim/engine/Device.h"

namespace kq::sim {
namespace {

constexpr struct {
    const char* name;
    std::unique_ptr<Model> (*make)();
} kModels[] = {
    {"generic", MakeGenericModel}, {"p", MakePModel}, {"p2", MakeTwoHeadPModel}, {"s", MakeSModel}, {"x", MakeXModel},
};

}  // namespace

bool Model::WaitsForTrigger(Device& device) {
    const RegisterFile& registers = device.Registers();
    const auto frameStart = registers.ValueOf("TriggerSelector", "FrameStart").value_or(0);
    return registers.Is("TriggerMode", "On", static_cast<std::uint32_t>(frameStart));
}

std::unique_ptr<Model> MakeModel(const std::string& name) {
    for (const auto& model : kModels) {
        if (name == model.name) {
            return model.make();
        }
    }
    throw std::invalid_argument("there is no model " + name);
}

std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const auto& model : kModels) {
        names.emplace_back(model.name);
    }
    return names;
}

}  // namespace kq::sim
