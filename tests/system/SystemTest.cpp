/*
 * Drives the built driver through its client interface against simulated cameras. Open() waits
 * until the driver lists a camera, writes the device's entries and hands out a Client. The client
 * turns paths into properties and methods, sends image requests with Queue() and collects them
 * with Next(). What goes wrong on the way is thrown as an exception, and the driver's log is shown
 * when a test has failed.
 */
#include "system/SystemTest.h"

#include <algorithm>
#include <random>

namespace kq::test {

acquire::Property Client::operator[](const std::string& path) const {
    const size_t slash = path.find('/');
    const auto first = acquire::DeviceComponentLocator(m_device.driverData()).findComponent(path.substr(0, slash));
    // Only the first name is searched for. "System/RequestCount" finds "System" and goes on to
    // "RequestCount" below it; without a slash the component found is already the answer.
    const acquire::Component found = slash == std::string::npos ? first : first.child(path.substr(slash + 1));
    if (!found.isValid()) {
        throw std::runtime_error("there is no " + path);
    }
    return acquire::Property(found);
}

int Client::Call(const std::string& method, const std::vector<acquire::Method::Argument>& arguments) const {
    return static_cast<int>(acquire::Method((*this)[method]).call(arguments));
}

void Client::Queue(int count) const {
    for (int queued = 0; queued < count; ++queued) {
        if (!m_functions.requestImage()) {
            throw std::runtime_error("no request is free");
        }
    }
}

acquire::Request Client::Next() const {
    constexpr int kBound_ms = 30'000;
    std::optional<acquire::Request> request = m_functions.waitForImage(kBound_ms);
    if (!request) {
        throw std::runtime_error("no request came back");
    }
    return std::move(*request);
}

acquire::Request Client::Grab() const {
    Queue();
    return Next();
}

int ErrorOf(const std::function<void()>& access) {
    try {
        access();
    } catch (const acquire::Exception& e) {
        return e.code();
    }
    return errNone;
}

SystemTest::~SystemTest() {
    // The driver has to go first: the cameras are members of this class and would otherwise be
    // destroyed before the inherited manager. It also lets the driver's last messages reach the
    // log before it is shown.
    m_manager.reset();
    if (HasFailure()) {
        constexpr size_t kMostShown = 4000;
        std::cerr << "The driver's log:\n" << TakeComplaints().substr(0, kMostShown);
    }
}

sim::Camera& SystemTest::AddCamera(const sim::CameraConfig& config) {
    // A deque leaves references to its elements valid when it grows at the end, so cameras handed
    // out earlier stay usable.
    return m_cameras.emplace_back(config);
}

Client SystemTest::Open(const sim::Camera& camera, DeviceEntries entries) {
    // The name is the serial number, after the model's where the producer does not tell it.
    acquire::DeviceManager& manager = m_manager ? *m_manager : m_manager.emplace();
    const auto isListed = [&] {
        const auto devices = manager.devices();
        const auto found =
            std::ranges::find_if(devices, [&](auto* each) { return each->serial().ends_with(camera.Serial()); });
        return (m_device = found != devices.end() ? *found : nullptr) != nullptr;
    };
    // The list is tried as it stands first; an update is asked for only while the camera is
    // missing from it.
    if (!Eventually([&] { return isListed() || (manager.update() > 0 && isListed()); })) {
        throw std::runtime_error("the camera was not found");
    }
    entries.try_emplace("InterfaceLayout", "GenICam");
    // The map yields the entries in the order of their names, not in the order in which the test
    // wrote them.
    for (const auto& [name, value] : entries) {
        Entry(name).writeText(value);
    }
    return Client(*m_device);
}

std::string SystemTest::TakeComplaints() {
    std::istringstream log(TakeLog());
    std::string complaints;
    for (std::string line; std::getline(log, line);) {
        if (line.find("df=\"31\"") == std::string::npos) {  // the level that is always written
            complaints += line + '\n';
        }
    }
    return complaints;
}

sim::Bytes Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    sim::Bytes bytes(size);
    std::ranges::generate(bytes, [&] { return static_cast<uint8_t>(random()); });
    return bytes;
}

sim::Bytes BytesOf(const acquire::Request& request) {
    const acquire::Image image = request.image();
    return {image.data, image.data + image.size};
}

double NumberIn(const acquire::Request& request, const std::string& path) {
    return std::stod(acquire::Property(request.list().child(path)).readText());
}

}  // namespace kq::test
