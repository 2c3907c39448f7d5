#pragma once

#include <gmock/gmock.h>

#include <filesystem>

#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "kqcamsim/Camera.h"
#include "props/DriverErrors.h"
#include "props/PropHandling.h"
#include "support/Sandbox.h"

namespace kq::test {

namespace acquire = kqSTRATA::acquire;

/// Has a host's callback see each value that is written to a property, before the write, on the writing thread.
class WriteCallback {
public:
    using Action = std::function<void(const ParameterCell& value)>;
    WriteCallback(ComponentHandle property, Action action);
    WriteCallback(const WriteCallback&) = delete;
    WriteCallback& operator=(const WriteCallback&) = delete;
    ~WriteCallback();

private:
    Action m_action;
    CallbackId m_callback{};
};

/// Has a host's callback run before each read of a property's value, on the reading thread.
class ReadCallback {
public:
    ReadCallback(ComponentHandle property, std::function<void()> action);
    ReadCallback(const ReadCallback&) = delete;
    ReadCallback& operator=(const ReadCallback&) = delete;
    ~ReadCallback();

private:
    std::function<void()> m_action;
    CallbackId m_callback{};
};

/// Loads the driver as a host does, with a log that the test can read.
class LibraryTest : public testing::Test {
protected:
    LibraryTest();

    static std::filesystem::path DataFolder();
    static std::string ReadWholeFile(const std::filesystem::path& path);
    /// Writes "features.xml" with these Property elements.
    static void Configure(const std::string& properties);
    /// Makes somebody on another machine the camera's controller, with these bits in the privilege register.
    static void Occupy(sim::Camera& camera, uint32_t privilege, uint32_t switchoverKey = 0);

    /// Enumerates for the first time, and answers the camera's device.
    acquire::Device& Find(const sim::Camera& camera);
    /// Enumerates until a pass sees that many cameras: on a busy machine one may answer too late.
    bool Rediscover(int count = 1);
    /// In the entry of the device that was found last.
    acquire::Property Entry(const std::string& path) const;
    int Call(const std::string& path, const std::vector<acquire::Method::Argument>& arguments = {}) const;
    /// 0, or what the driver refuses with.
    int TryOpen() const;
    /// What was logged since the last call.
    std::string TakeLog();

    std::optional<acquire::DeviceManager> m_manager;
    acquire::Device* m_device = nullptr;

private:
    size_t m_logTaken = 0;
};

}  // namespace kq::test
