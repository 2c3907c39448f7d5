#pragma once

#include <deque>
#include <functional>
#include <map>

#include "system/devices/LibraryTest.h"

namespace kq::test {

/// An open camera as a client uses it. A path's first name is looked for anywhere below "DriverData", the nearest
/// first: "Width", "ImageDestination/PixelFormat", "System/RequestCount".
class Client {
public:
    explicit Client(acquire::Device& device) : m_device(device), m_functions(&device) {}

    acquire::Device& Device() const { return m_device; }
    const acquire::FunctionInterface& Functions() const { return m_functions; }

    /// Throws when there is no such component.
    acquire::Property operator[](const std::string& path) const;
    std::string Get(const std::string& path) const { return (*this)[path].readText(); }
    void Set(const std::string& path, const std::string& value) const { (*this)[path].writeText(value); }
    int Call(const std::string& method, const std::vector<acquire::Method::Argument>& arguments = {}) const;

    /// These three throw when no request is free, or none comes back.
    void Queue(int count = 1) const;
    acquire::Request Next() const;
    acquire::Request Grab() const;

private:
    acquire::Device& m_device;
    acquire::FunctionInterface m_functions;
};

/// Simulated cameras and the built driver, with real packets between them.
class SystemTest : public LibraryTest {
protected:
    using DeviceEntries = std::map<std::string, std::string>;

    ~SystemTest() override;

    /// Add all cameras before opening the first. They outlast the driver.
    sim::Camera& AddCamera(const sim::CameraConfig& config);
    /// Sets those entries of the device first; the layout is "GenICam" unless they name another.
    Client Open(const sim::Camera& camera, DeviceEntries entries = {});
    /// The warnings and errors in TakeLog().
    std::string TakeComplaints();

private:
    std::deque<sim::Camera> m_cameras;
};

/// Bytes that differ from place to place, and from seed to seed.
sim::Bytes Noise(size_t size, unsigned seed);
sim::Bytes BytesOf(const acquire::Request& request);
/// The code that an access fails with; errNone when it goes through.
int ErrorOf(const std::function<void()>& access);
/// A number in the request's list, such as "Info/FrameID".
double NumberIn(const acquire::Request& request, const std::string& path);

}  // namespace kq::test
