#include "system/redheron/RedHERONTest.h"

#include <algorithm>
#include <fstream>

#include "kqcamsim/engine/Device.h"

namespace kq::test {

sim::CameraConfig RedHERONTest::Model(const std::string& name, const std::string& extraFeatures) {
    return {.model = name, .width = 64, .height = 48, .format = "Mono8", .fps = 200, .extraFeatures = extraFeatures};
}

const Client& RedHERONTest::Start(const sim::CameraConfig& config, DeviceEntries entries) {
    m_pCamera = &AddCamera(config);
    entries.emplace("InterfaceLayout", "DeviceSpecific");
    m_client.emplace(Open(*m_pCamera, entries));
    Set({{"ImageRequestTimeout_ms", "0"}});
    return *m_client;
}

acquire::Property RedHERONTest::Base(const std::string& path) const {
    for (const char* list : {"ImagingSubsystem/Setting/Base/Camera/", "ImagingSubsystem/Setting/Base/"}) {
        if (const acquire::Component found = m_device->driverData().child(list + path); found.isValid()) {
            return acquire::Property(found);
        }
    }
    return (*m_client)[path];
}

void RedHERONTest::Set(std::initializer_list<std::pair<const char*, const char*>> values) const {
    for (const auto& [path, value] : values) {
        Base(path).writeText(value);
    }
}

acquire::Request RedHERONTest::Shoot() const {
    acquire::Request request = m_client->Grab();
    if (!request.isOK()) {
        throw std::runtime_error("the request came back with " + request.result());
    }
    return request;
}

RedHERONTest::Texts RedHERONTest::TakeWrites(const std::string& only) const {
    Texts texts;
    Camera().With([&](sim::Device& device) {
        for (const sim::RegisterWrite& write : device.TakeWrites()) {
            const std::string& name = write.name;
            if (name.starts_with("Gev") || name.starts_with("AcquisitionSt") || name.find(only) == std::string::npos) {
                continue;
            }
            const sim::Feature& feature = device.Registers().Find(name);
            std::ostringstream text;
            text << name << (write.index != 0 ? "[" + std::to_string(write.index) + "]=" : "=");
            const auto choice =
                std::ranges::find(feature.choices, write.Integer(), [](auto& pair) { return pair.second; });
            if (choice != feature.choices.end()) {
                text << choice->first;
            } else if (feature.isFloat) {
                text << write.Float();
            } else {
                text << write.Integer();
            }
            texts.push_back(text.str());
        }
    });
    return texts;
}

RedHERONTest::Texts RedHERONTest::WritesFor(std::initializer_list<std::pair<const char*, const char*>> values) const {
    TakeWrites();
    Set(values);
    Shoot();
    Texts writes = TakeWrites();
    std::erase(writes, "GainSelector=All");  // every update selects it
    return writes;
}

int RedHERONTest::Run(const std::string& method) const {
    return static_cast<int>(acquire::Method(Base("FileExchange/" + method)).call());
}

void RedHERONTest::OfferFile(const std::string& name, const sim::Bytes& content) const {
    const std::string path = Sandbox::Folder() / name;
    std::ofstream(path, std::ios::binary) << std::string(content.begin(), content.end());
    Set({{"FileExchange/SourceFileName", path.c_str()}});
}

void RedHERONTest::StayDownAfter(const std::string& feature) const {
    Camera().With([&feature](sim::Device& device) {
        device.Registers().OnWrite(feature, [&device](const auto&) { device.Restart(std::chrono::hours(1)); });
    });
}

int BrightestPixel(const acquire::Request& request) {
    const acquire::Image image = request.image();
    return *std::max_element(image.data, image.data + image.width * image.height);
}

}  // namespace kq::test
