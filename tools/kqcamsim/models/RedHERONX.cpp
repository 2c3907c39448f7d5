#include <cmath>

#include "kqcamsim/engine/Device.h"
#include "kqcamsim/models/Flash.h"
#include "kqcamsim/models/RedHERON.h"

namespace kq::sim {
namespace {

constexpr std::uint32_t kFlashDefectAddress = 0x1090000;

std::span<std::uint8_t> SelectedLutWord(RegisterFile& registers) {
    const auto table = registers.Memory("LUTValueAll", registers.Get("LUTSelector"));
    return table.subspan(registers.Get("LUTIndex") * gev::kWordSize, gev::kWordSize);
}

/// The -X: two outputs and two inputs, a lookup table, and firmware that arrives as a file. Set "FlashDefect", which
/// the description does not show, to make writing the firmware fail.
class XModel : public RedHERONModel {
public:
    XModel()
        : RedHERONModel({.manufacturer = kMaker,
                         .modelName = "kqRedHERON-X",
                         .version = "1.0",
                         .manufacturerInfo = "FW=1.0.60.0",
                         .firstMac = MakerMac(0x600000),
                         .macCount = 0x10000,
                         .fragments = {"Device", "Image", "Acquisition", "Trigger", "Chunks", "Events", "Transport",
                                       "RedHERON", "RedHERONX", "DualKneePoint"},
                         .formats = {"*8", "*10", "*12", "*12Packed", "*16"}}) {}

    void Boot(Device& device) override {
        RedHERONModel::Boot(device);
        m_flash.Boot(device);
        MakeOutputs(device.Registers(), {"Line0", "Line1"});
        BootLookupTable(device.Registers());
        BootFileAccess(device.Registers());
    }

    /// The first table serves all colours.
    void Adjust(Device& device, Shot& shot) override {
        RegisterFile& registers = device.Registers();
        if (registers.Get("LUTEnable") != 0) {
            const auto memory = registers.Memory("LUTValueAll");
            shot.tone = [table = Bytes(memory.begin(), memory.end()), lastIndex = *registers.Find("LUTIndex").maximum,
                         largest = *registers.Find("LUTValue").maximum](double level) {
                const auto word = os::ByteView(table).subspan(std::lround(level * lastIndex) * gev::kWordSize);
                return os::ByteReader(word, gev::kWireOrder).U32() / largest;
            };
        }
        RedHERONModel::Adjust(device, shot);
    }

private:
    static void BootLookupTable(RegisterFile& registers) {
        registers.OnRead("LUTValue", [&registers] {
            std::ranges::copy(SelectedLutWord(registers), registers.Memory("LUTValue").begin());
        });
        registers.OnWrite("LUTValue", [&registers](const RegisterWrite&) {
            std::ranges::copy(registers.Memory("LUTValue"), SelectedLutWord(registers).begin());
        });
    }

    void BootFileAccess(RegisterFile& registers) {
        m_upload.clear();
        m_isOpen = false;
        registers.Define({.name = "FlashDefect", .address = kFlashDefectAddress});
        registers.OnWrite("FileOperationExecute", [this, &registers](const RegisterWrite&) {
            const char* status = ExecuteFileOperation(registers) ? "Success" : "Failure";
            registers.Set("FileOperationStatus", *registers.ValueOf("FileOperationStatus", status));
            registers.Set("FileOperationExecute", 0);
        });
    }

    bool ExecuteFileOperation(RegisterFile& registers) {
        if (registers.Is("FileOperationSelector", "Open")) {
            m_upload.clear();
            return m_isOpen = registers.Is("FileOpenMode", "Write");
        }
        if (registers.Is("FileOperationSelector", "Close")) {
            return std::exchange(m_isOpen, false);
        }
        if (registers.Is("FileOperationSelector", "Write")) {
            if (!m_isOpen || registers.Get("FileAccessOffset") != std::ssize(m_upload)) {
                return false;
            }
            const auto block = registers.Memory("FileAccessBuffer").first(registers.Get("FileAccessLength"));
            m_upload.insert(m_upload.end(), block.begin(), block.end());
            registers.Set("FileOperationResult", std::ssize(block));
            return true;
        }
        if (m_isOpen || m_upload.empty() || registers.Get("FlashDefect") != 0) {
            return false;
        }
        Files()["DeviceFirmware"] = m_upload;
        return true;
    }

    XFlash m_flash;
    Bytes m_upload;
    bool m_isOpen = false;
};

}  // namespace

std::unique_ptr<Model> MakeXModel() {
    return std::make_unique<XModel>();
}

}  // namespace kq::sim
