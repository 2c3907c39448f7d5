/*
 * Drives the producer through its C interface as an application would, with a simulated camera at
 * the other end. The calls build on each other: the constructor opens the system and the
 * interface, PlugIn starts a camera and finds its id, and OpenDevice and OpenStream go on from
 * there. Connect does those steps together and switches the trigger on. Buffers are then announced
 * and queued, acquisition is started, and frames are taken one by one. Failed calls mostly surface
 * as exceptions from Check.
 */
#include "platform/producer/Consumer.h"

#include <random>

namespace kq::test {

// The library's text for the error is fetched right after the failure, before another call can
// replace it. The query also writes its own code into result, and that is the number in the
// message.
void Check(GC_ERROR result) {
    if (result != GC_ERR_SUCCESS) {
        char text[256] = {};
        std::size_t size = sizeof(text);
        GCGetLastError(&result, text, &size);
        throw std::runtime_error(std::to_string(result) + ": " + text);
    }
}

Bytes ReadPort(PORT_HANDLE port, std::uint64_t address, std::size_t size) {
    Bytes bytes(size);
    Check(GCReadPort(port, address, bytes.data(), &size));
    return bytes;
}

// Hands the code back and does not throw, so that tests can expect a refusal.
GC_ERROR WritePort(PORT_HANDLE port, std::uint64_t address, const Bytes& bytes) {
    std::size_t size = bytes.size();
    return GCWritePort(port, address, bytes.data(), &size);
}

// The same size and seed give the same bytes again, so a test can call this twice and need not
// keep a copy. A shorter result is the beginning of a longer one.
Bytes Noise(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::ranges::generate(bytes, std::mt19937(seed));
    return bytes;
}

Consumer::Consumer() {
    Check(GCInitLib());
    Check(TLOpen(&m_system));
    Check(TLUpdateInterfaceList(m_system, nullptr, 0));
    Check(TLOpenInterface(m_system, "00:00:00:00:00:00", &m_interface));
}

// Closes the library without closing the handles one by one. Members are destroyed after this
// body, so the camera and the announced memory still exist while the library shuts down.
Consumer::~Consumer() {
    GCCloseLib();
}

std::vector<std::string> Consumer::Discover(std::size_t count) {
    std::uint32_t found = 0;
    // Waits for exactly this number, so a camera that has gone must also have left the list. If
    // the number is not reached, the test is marked as failed but the ids found last are still
    // returned.
    EXPECT_TRUE(Eventually([&] {
        Check(IFUpdateDeviceList(m_interface, nullptr, 1100));
        Check(IFGetNumDevices(m_interface, &found));
        return found == count;
    }));
    std::vector<std::string> ids;
    for (std::uint32_t index = 0; index < found; ++index) {
        char id[64] = {};
        std::size_t size = sizeof(id);
        Check(IFGetDeviceID(m_interface, index, id, &size));
        ids.emplace_back(id);
    }
    return ids;
}

void Consumer::PlugIn(const sim::CameraConfig& config) {
    // Replaces a camera plugged in earlier. at(0) then throws if none was found.
    m_camera.emplace(config);
    m_id = Discover().at(0);
}

GC_ERROR Consumer::TryOpen(DEVICE_ACCESS_FLAGS access, DEV_HANDLE& opened) {
    return IFOpenDevice(m_interface, m_id.c_str(), access, &opened);
}

void Consumer::OpenDevice(DEVICE_ACCESS_FLAGS access) {
    Check(TryOpen(access, m_device));
    Check(DevGetPort(m_device, &m_port));
}

void Consumer::OpenStream(bool negotiate) {
    const bool8_t flag = negotiate;
    // Set before the stream is opened. The flag is a bool8_t, as the parameter is passed by
    // address and size.
    Check(TLIKQ_DevSetParam(m_device, DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE, &flag, sizeof(flag)));
    char id[64] = {};
    std::size_t size = sizeof(id);
    Check(DevGetDataStreamID(m_device, 0, id, &size));
    Check(DevOpenDataStream(m_device, id, &m_stream));
    Check(GCRegisterEvent(m_stream, EVENT_NEW_BUFFER, &m_newBuffer));
}

void Consumer::Connect(sim::CameraConfig config) {
    config.format = "Mono8";
    PlugIn(config);
    OpenDevice();
    OpenStream();
    m_features.emplace(m_port);
    // From here the camera waits for a trigger, which Snap gives it.
    m_features->Set("TriggerMode", "On");
}

BUFFER_HANDLE Consumer::Announce(std::size_t size) {
    // The address of this element becomes the buffer's user pointer, and its bytes are the buffer
    // itself. A deque leaves its elements in place as it grows, whereas a vector would move them
    // and leave the producer with a stale pointer.
    Bytes& memory = m_memory.emplace_back(size != 0 ? size : m_features->Integer("PayloadSize"));
    BUFFER_HANDLE buffer = nullptr;
    Check(DSAnnounceBuffer(m_stream, memory.data(), memory.size(), &memory, &buffer));
    return buffer;
}

void Consumer::QueueNew(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Check(DSQueueBuffer(m_stream, Announce()));
    }
}

void Consumer::Start() {
    // The host's side starts first, so that it is ready when the camera sends its first frame.
    Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    m_features->Execute("AcquisitionStart");
}

DeliveredFrame Consumer::NextFrame(std::uint64_t timeoutMs) {
    EVENT_NEW_BUFFER_DATA event{};
    std::size_t size = sizeof(event);
    Check(EventGetData(m_newBuffer, &event, &size, timeoutMs));
    const auto info = Ask<BufferPODInfo>(DSGetBufferInfo, m_stream, event.BufferHandle, BUFFER_INFO_FULL);
    EXPECT_EQ(info.userPointer, event.pUserPointer);
    const auto* base = static_cast<const std::uint8_t*>(info.base);
    // The payload is copied, because the buffer may be queued and filled again while the test
    // still looks at the frame.
    return {event.BufferHandle, info, Bytes(base, base + info.size)};
}

DeliveredFrame Consumer::Snap() {
    m_features->Execute("TriggerSoftware");
    DeliveredFrame frame = NextFrame();
    Check(DSQueueBuffer(m_stream, frame.buffer));
    return frame;
}

// The packet is parsed before it is edited. One that cannot be parsed makes value() throw.
sim::Faults OnStreamPacket(std::function<void(const gev::StreamPacket&, Bytes&)> edit) {
    return {.editStreamPacket = [edit](Bytes& bytes) { edit(gev::ParseStreamPacket(bytes).value(), bytes); }};
}

}  // namespace kq::test
