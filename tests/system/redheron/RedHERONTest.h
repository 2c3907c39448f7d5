#pragma once

#include "system/SystemTest.h"

namespace kq::test {

/// One of the maker's cameras, opened in the layout "DeviceSpecific".
class RedHERONTest : public SystemTest {
protected:
    using Texts = std::vector<std::string>;

    /// A small, fast mono camera.
    static sim::CameraConfig Model(const std::string& name, const std::string& extraFeatures = {});
    /// Requests get no time-out, so that a busy machine cannot fail them.
    const Client& Start(const sim::CameraConfig& config, DeviceEntries entries = {});

    sim::Camera& Camera() const { return *m_pCamera; }
    /// Paths start in the setting "Base", or else anywhere.
    acquire::Property Base(const std::string& path) const;
    void Set(std::initializer_list<std::pair<const char*, const char*>> values) const;
    /// Throws unless the request succeeds.
    acquire::Request Shoot() const;
    /// The camera's writes since the last call, as "Name=value" or "Name[selector]=value", without those that run the
    /// connection and the acquisition. With `only`, just the features whose names contain it.
    Texts TakeWrites(const std::string& only = {}) const;
    /// What the next image writes after these changes.
    Texts WritesFor(std::initializer_list<std::pair<const char*, const char*>> values) const;

    /// Calls a method of "FileExchange".
    int Run(const std::string& method) const;
    std::string LastResult() const { return Base("FileExchange/LastResult").readText(); }
    /// Writes a file into the sandbox, and makes it the "SourceFileName".
    void OfferFile(const std::string& name, const sim::Bytes& content) const;
    /// The next restart takes longer than any test.
    void StayDownAfter(const std::string& feature) const;

private:
    sim::Camera* m_pCamera = nullptr;
    std::optional<Client> m_client;
};

/// Of a Mono8 image. The whole chart at 10 ms and 0 dB gives 243.
int BrightestPixel(const acquire::Request& request);

}  // namespace kq::test
