// Requests and their images.

#include <utility>

#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "props/DriverErrors.h"

namespace kqSTRATA::acquire {
namespace {

using namespace kq;

int Succeeded(const Method& method, int64_t result) {
    if (result < 0) {
        throw Exception(method.name(), static_cast<int>(result));
    }
    return static_cast<int>(result);
}

void Run(const Component& component, const std::vector<Method::Argument>& arguments = {}) {
    const Method method(component);
    Succeeded(method, method.call(arguments));
}

void RunIfOffered(const Component& method) {
    if (method.isValid()) {
        Run(method);
    }
}

}  // namespace

bool FunctionInterface::requestImage(int requestControl) const {
    const int64_t result = m_single.call({requestControl});
    return result != errNoFreeRequest && Succeeded(m_single, result) >= 0;
}

std::optional<Request> FunctionInterface::waitForImage(int timeoutMs, int resultQueue) const {
    const int64_t result = m_waitFor.call({timeoutMs < 0 ? -1 : timeoutMs, resultQueue});
    if (result == errWaitTimedOut || result == errWaitAborted) {
        return std::nullopt;
    }
    const int number = Succeeded(m_waitFor, result);
    return Request(m_device, m_requests.child("Entry " + std::to_string(number)), m_unlock, number);
}

void FunctionInterface::reset() const {
    Run(m_driverData.child("Methods/ImageRequestReset@iii"), {0, 0});
}

void FunctionInterface::startAcquisition() const {
    RunIfOffered(m_driverData.child("Methods/AcquisitionStart@i"));
}

void FunctionInterface::stopAcquisition() const {
    RunIfOffered(m_driverData.child("Methods/AcquisitionStop@i"));
}

std::vector<std::string> FunctionInterface::getAvailableSettings() const {
    std::vector<std::string> names;
    for (const Component& setting : m_driverData.child("ImagingSubsystem/Setting").children()) {
        names.push_back(setting.name());
    }
    return names;
}

Component FunctionInterface::createSetting(const std::string& name, const std::string& basedOn) const {
    Run(m_driverData.child("Methods/CreateSetting@iss"), {name, basedOn});
    return m_driverData.child("ImagingSubsystem/Setting/" + name);
}

Request& Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        unlock();
        m_device = std::move(other.m_device);
        m_list = other.m_list;
        m_unlock = other.m_unlock;
        m_number = other.m_number;
    }
    return *this;
}

bool Request::isOK() const {
    return PropertyI(m_list.child("Result")).read() == 0;
}

std::string Request::result() const {
    return Property(m_list.child("Result")).readText();
}

int Request::frameNumber() const {
    return PropertyI(m_list.child("Info/FrameNr")).read();
}

Image Request::image() const {
    const Component image = m_list.child("Image");
    const auto read = [&](const char* name) { return PropertyI(image.child(name)).read(); };
    return {.data = static_cast<const uint8_t*>(PropertyPtr(image.child("Data")).read()),
            .size = static_cast<size_t>(read("Size")),
            .width = read("Width"),
            .height = read("Height"),
            .linePitch = read("LinePitch"),
            .pixelPitch = read("PixelPitch"),
            .bitDepth = read("ChannelBitDepth"),
            .format = Property(image.child("PixelFormat")).readText()};
}

void Request::unlock() noexcept try {
    if (!std::exchange(m_device, {}).expired()) {
        m_unlock.call({m_number});
    }
} catch (const Exception&) {
    // The camera is being closed on another thread, and takes its requests with it.
}

}  // namespace kqSTRATA::acquire
