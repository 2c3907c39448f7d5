#include "kqcamsim/models/RedHERON.h"

#include "kqcamsim/engine/Device.h"

namespace kq::sim {
namespace {

/// Binning narrows the sensor, and the area of interest with it.
void HookBinning(RegisterFile& registers, const char* binning, const Axis& axis) {
    registers.OnWrite(binning, [&registers, &axis](const RegisterWrite& write) {
        const std::uint32_t head = write.index;
        const std::int64_t limit = std::max<std::int64_t>(registers.Get(axis.sensor, head) / write.Integer(), 1);
        const std::int64_t size = std::min(registers.Get(axis.size, head), limit);
        registers.Set(axis.limit, limit, head);
        registers.Set(axis.size, size, head);
        registers.Set(axis.offset, std::min(registers.Get(axis.offset, head), limit - size), head);
    });
}

}  // namespace

void RedHERONModel::Boot(Device& device) {
    RegisterFile& registers = device.Registers();
    registers.Fill("SensorFrameRate", device.Config().fps);  // the highest that it offers
    if (registers.Has("SensorColorMode") && HasColourSensor(device.Config())) {
        registers.Fill("SensorColorMode", static_cast<double>(*registers.ValueOf("SensorColorMode", "BayerMosaic")));
    }
    for (const auto& [binning, axis] : {std::pair{"BinningHorizontal", &kAxes[0]}, {"BinningVertical", &kAxes[1]}}) {
        if (registers.Has(binning)) {
            HookBinning(registers, binning, *axis);
        }
    }
    for (const char* name : {"Width", "Height", "PixelFormat"}) {
        registers.BeforeWrite(name, [&device, &registers](const RegisterWrite&) {
            const bool streams = device.IsAcquiring() && registers.Is("AcquisitionMode", "Continuous");
            return streams ? gev::Status::WriteProtect : gev::Status::Success;
        });
    }
}

void RedHERONModel::MakeOutputs(RegisterFile& registers, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        if (const auto output = registers.ValueOf("LineMode", "Output")) {
            registers.Set("LineMode", *output, *registers.ValueOf("LineSelector", line));
        }
    }
}

void RedHERONModel::Adjust(Device& device, Shot& shot) {
    const RegisterFile& registers = device.Registers();
    if (registers.Has("TestImageSelector") && !registers.Is("TestImageSelector", "Off", shot.head)) {
        shot.tone = [isWhite = registers.Is("TestImageSelector", "White", shot.head)](double) { return isWhite; };
    }
}

}  // namespace kq::sim
