#include <algorithm>

#include "kqcamsim/engine/Device.h"
#include "kqcamsim/models/RedHERON.h"

namespace kq::sim {
namespace {

constexpr std::uint32_t kCommandsHangAddress = 0x1090000;

void SetChoice(RegisterFile& registers, const char* name, const char* choice) {
    registers.Set(name, registers.ValueOf(name, choice).value());
}

/// The second head has half the width and height of the first, and narrower limits.
void BootSecondHead(RegisterFile& registers) {
    constexpr std::uint32_t kHead = 1;
    for (const Axis& axis : kAxes) {
        for (const char* name : {axis.size, axis.limit, axis.sensor}) {
            registers.Set(name, (registers.Get(name) + 1) / 2, kHead);
        }
    }
    registers.Set("SensorExposureMax", 50000, kHead);
    registers.Set("SensorGainMax", 12, kHead);
    registers.Set("SensorBinningMax", 1, kHead);
}

/// The -P: two outputs and two inputs, a file store, and a real-time controller that keeps two programs but does not
/// run them. A prepared firmware becomes the file "DeviceFirmware". Set "FileCommandsHang", which the description does
/// not show, to keep installing, executing and preparing from ever finishing.
class PModel : public RedHERONModel {
public:
    PModel(const char* name, std::uint32_t firstNumber, std::uint32_t macCount, std::uint32_t heads)
        : RedHERONModel({.manufacturer = kMaker,
                         .modelName = name,
                         .version = "1.0",
                         .manufacturerInfo = "RFS=2.0.1",
                         .firstMac = MakerMac(firstNumber),
                         .macCount = macCount,
                         .heads = heads,
                         .fragments = FragmentsFor(heads),
                         .formats = {"*8"}}) {}

    void Boot(Device& device) override {
        RedHERONModel::Boot(device);
        RegisterFile& registers = device.Registers();
        MakeOutputs(registers, {"Line0", "Line1"});
        if (registers.Has("LineUpdate")) {
            registers.OnWrite("LineUpdate", [&registers](const RegisterWrite&) { registers.Set("LineUpdate", 0); });
        }
        if (Traits().heads > 1) {
            BootSecondHead(registers);
        }
        BootFileStore(registers);
    }

private:
    enum class OpenFor { Nothing, Reading, Writing };

    static std::vector<std::string> FragmentsFor(std::uint32_t heads) {
        std::vector<std::string> fragments = {"Device",    "Image",    "Acquisition", "Trigger",
                                              "Transport", "RedHERON", "RedHERONP"};
        if (heads > 1) {
            fragments.emplace_back("TwoHeads");
        }
        return fragments;
    }

    void BootFileStore(RegisterFile& registers) {
        m_openFor = OpenFor::Nothing;
        registers.Define({.name = "FileCommandsHang", .address = kCommandsHangAddress});
        registers.OnWrite("FileCommand", [this, &registers](const RegisterWrite&) {
            SetChoice(registers, "FileLastError", RunFileCommand(registers));
        });
        for (const char* command : {"FileInstall", "FileExecute", "FilePrepareFirmwareUpdate"}) {
            if (registers.Has(command)) {
                registers.OnWrite(command, [this, &registers](const RegisterWrite& write) {
                    SetChoice(registers, "FileLastError", RunProgram(write.name, registers.GetText("LocalFilePath")));
                    registers.Set(write.name, registers.Get("FileCommandsHang"));
                });
            }
        }
    }

    // These two answer an entry of FileLastError.

    const char* RunProgram(const std::string& command, const std::string& argument) {
        if (command != "FileExecute" && !Files().contains(argument)) {
            return "FileNotFound";
        }
        if (command == "FilePrepareFirmwareUpdate") {
            Files()["DeviceFirmware"] = Files()[argument];
        }
        return "NoError";
    }

    const char* RunFileCommand(RegisterFile& registers) {
        const auto is = [&](const char* command) { return registers.Is("FileCommand", command); };
        const std::string name = registers.GetText("LocalFilePath");
        const auto buffer = registers.Memory("FileExchangeBuffer");
        if (is("Close")) {
            if (std::exchange(m_openFor, OpenFor::Nothing) == OpenFor::Writing) {
                const auto size = std::clamp<std::int64_t>(registers.Get("FileSize"), 0, std::ssize(buffer));
                Files()[name].assign(buffer.begin(), buffer.begin() + size);
            }
        } else if (!is("NOP") && m_openFor != OpenFor::Nothing) {
            return "FileIsOpen";
        } else if (is("OpenForTextWrite") || is("OpenForBinaryWrite")) {
            m_openFor = OpenFor::Writing;
        } else if (!is("NOP")) {
            if (!Files().contains(name)) {
                return "FileNotFound";
            }
            m_openFor = OpenFor::Reading;
            const Bytes& file = Files()[name];
            std::ranges::copy(std::span(file).first(std::min(file.size(), buffer.size())), buffer.begin());
            registers.Set("FileSize", std::ssize(file));
            registers.Set("FileExchangeBufferSize", static_cast<std::int64_t>(gev::RoundUpToWord(file.size())));
        }
        return "NoError";
    }

    OpenFor m_openFor = OpenFor::Nothing;
};

}  // namespace

std::unique_ptr<Model> MakePModel() {
    return std::make_unique<PModel>("kqRedHERON-P", 0x400000, 0x8000, 1);
}

std::unique_ptr<Model> MakeTwoHeadPModel() {
    return std::make_unique<PModel>("kqGreyFINCH-P", 0x304000, 0x4000, 2);
}

}  // namespace kq::sim
