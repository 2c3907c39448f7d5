#include "kqcamsim/engine/Device.h"
#include "kqcamsim/models/Flash.h"
#include "kqcamsim/models/RedHERON.h"

namespace kq::sim {
namespace {

/// The -S. With a colour sensor it can also demosaic by itself.
class SModel : public RedHERONModel {
public:
    SModel()
        : RedHERONModel(
              {.manufacturer = kMaker,
               .modelName = "kqRedHERON-S",
               .version = "Firmware:v01.00.20 FPGA:1",
               .firstMac = MakerMac(0x500000),
               .macCount = 0x8000,
               .fragments = {"Device", "Image", "Acquisition", "Trigger", "Transport", "RedHERON", "RedHERONS"},
               .formats = {"*8", "*10"},
               .colourFormats = {"Mono8", "BGR8Packed", "YUV422Packed"}}) {}

    void Boot(Device& device) override {
        RedHERONModel::Boot(device);
        DefineSIdentity(device);
        m_flash.Boot(device);
        if (device.Registers().Has("DeviceFirmwareVersion")) {
            device.Registers().SetText("DeviceFirmwareVersion", "010020");
        }
    }

private:
    SFlash m_flash;
};

}  // namespace

std::unique_ptr<Model> MakeSModel() {
    return std::make_unique<SModel>();
}

}  // namespace kq::sim
