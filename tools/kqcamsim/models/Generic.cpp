#include "kqcamsim/engine/Device.h"

namespace kq::sim {
namespace {

/// Another maker's plain camera.
class GenericModel : public Model {
public:
    GenericModel()
        : Model({.manufacturer = "Example Optics",
                 .modelName = "PlainCam",
                 .version = "1.0",
                 .firstMac = 0x02'45'58'00'00'00,
                 .macCount = 0x1000000,
                 .fragments = {"Device", "Image", "Acquisition", "Trigger", "Chunks", "Events", "Transport",
                               "Generic"}}) {}

    void Boot(Device& device) override {
        // Its one output line shows the user output, inverted or not.
        RegisterFile& registers = device.Registers();
        registers.OnRead("LineStatus", [&registers] {
            const auto output = static_cast<std::uint32_t>(registers.ValueOf("LineSelector", "Line2").value());
            registers.Set("LineStatus", registers.Get("UserOutputValue") ^ registers.Get("LineInverter", output),
                          output);
        });
    }

    void Adjust(Device& device, Shot& shot) override {
        shot.gainDb = static_cast<double>(device.Registers().Get("GainRaw")) / kGainStepsPerDb;
    }

private:
    static constexpr double kGainStepsPerDb = 10;
};

}  // namespace

std::unique_ptr<Model> MakeGenericModel() {
    return std::make_unique<GenericModel>();
}

}  // namespace kq::sim
