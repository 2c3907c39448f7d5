/*
 * Measures what it costs to receive a simulated camera's stream through the driver, through the
 * producer alone and through a bare socket loop. Each way opens and starts the camera, then hands
 * Count a callable that delivers one frame per call. Count does the warm-up, the timing and the
 * sums for all three, so the results compare. ProducerClient opens the camera for the last two; in
 * the socket loop it serves for control alone.
 */
#include "bench/stream/Receivers.h"

#include <sys/socket.h>

#include <cstring>

#include "os/UdpSocket.h"
#include "platform/producer/Consumer.h"

namespace kq::bench {
namespace {

using namespace GenICam::Client;
using test::Check;

constexpr int kPatienceMs = 10'000;
constexpr double kWarmUp = 1;

struct Arrival {
    std::uint64_t block;
    bool whole;
};

/// `next(isCounted)` waits for a frame.
template <class Next>
Tally Count(const StreamSetup& setup, Seconds duration, Next next) {
    constexpr std::uint64_t kBlockIds = UINT16_MAX;  // 0 is left out
    std::uint64_t block = 0;
    // Goes on past the warm-up until some block has arrived, since the first counted frame needs a
    // predecessor to measure its gap from.
    for (const auto end = Clock::now() + Lasting(kWarmUp); block == 0 || Clock::now() < end;) {
        block = next(false).block;
    }
    Tally tally;
    const Usage before = Usage::Now();
    // Takes at least one frame, however short the duration. The clock is read between frames, and
    // the usage taken afterwards covers the time really spent.
    for (const auto end = Clock::now() + duration; tally.frames + tally.incomplete == 0 || Clock::now() < end;) {
        const Arrival arrival = next(true);
        ++(arrival.whole ? tally.frames : tally.incomplete);
        // Counts the numbers between the last block and this one, across the wrap from 65535 to 1.
        // After 65534, block 2 gives (2 + 65535 - 65534 - 1) % 65535 = 2, for 65535 and 1; after
        // 65535, block 1 gives 0. Adding before subtracting keeps the unsigned value from passing
        // below zero.
        tally.skipped += static_cast<double>((arrival.block + kBlockIds - block - 1) % kBlockIds);
        block = arrival.block;
    }
    tally.usage = Usage::Since(before);
    tally.bytes = tally.frames * static_cast<double>(setup.FrameSize());
    return tally;
}

acquire::Device& FindDevice(acquire::DeviceManager& manager, const std::string& serial) {
    if (!test::Eventually([&] { return manager.find(serial) || (manager.update() > 0 && manager.find(serial)); })) {
        throw std::runtime_error("the driver does not find " + serial);
    }
    return *manager.find(serial);
}

/// The producer, with the only camera open.
class ProducerClient {
public:
    explicit ProducerClient(const StreamSetup& setup) {
        TL_HANDLE system = nullptr;
        IF_HANDLE loopback = nullptr;
        Check(TLOpen(&system));
        Check(TLUpdateInterfaceList(system, nullptr, 0));
        Check(TLOpenInterface(system, FirstId(TLGetInterfaceID, system).c_str(), &loopback));
        // IFGetNumDevices reports what the last update found, so the list is refreshed on each
        // try.
        test::Eventually([&] {
            std::uint32_t found = 0;
            Check(IFUpdateDeviceList(loopback, nullptr, kPatienceMs));
            Check(IFGetNumDevices(loopback, &found));
            return found > 0;
        });
        Check(IFOpenDevice(loopback, FirstId(IFGetDeviceID, loopback).c_str(), DEVICE_ACCESS_CONTROL, &m_device));
        PORT_HANDLE port = nullptr;
        Check(DevGetPort(m_device, &port));
        m_features.emplace(port).Set("GevSCPSPacketSize", std::to_string(setup.packetSize));
    }

    const test::Features& Features() const { return *m_features; }

    DS_HANDLE OpenStream() const {
        // Switched off before the stream is opened, so that the packet size set in the constructor
        // stays in force.
        const bool8_t negotiate = false;
        Check(TLIKQ_DevSetParam(m_device, DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE, &negotiate, sizeof negotiate));
        DS_HANDLE stream = nullptr;
        Check(DevOpenDataStream(m_device, FirstId(DevGetDataStreamID, m_device).c_str(), &stream));
        return stream;
    }

private:
    struct Library {
        Library() { Check(GCInitLib()); }
        ~Library() { GCCloseLib(); }
    };

    // Takes entry 0, so the wanted camera has to be the first. `query` is a GenTL function that
    // takes a parent, an index, a buffer and its size; the ID and its terminator have to fit in
    // 128 bytes.
    static std::string FirstId(auto query, void* parent) {
        char id[128] = {};
        std::size_t size = sizeof id;
        Check(query(parent, 0, id, &size));
        return id;
    }

    // Declared first, so the library is initialised before the constructor's body calls into it,
    // and closed after the other members are gone.
    Library m_library;
    DEV_HANDLE m_device = nullptr;
    std::optional<test::Features> m_features;
};

}  // namespace

Tally& Tally::operator+=(const Tally& other) {
    // Adds up instead of averaging, so the rates of a total are weighted by time: 100 frames in 1
    // s and 100 in 3 s make 50 a second.
    return *this = {frames + other.frames, incomplete + other.incomplete, skipped + other.skipped, bytes + other.bytes,
                    usage.Plus(other.usage)};
}

DriverClient::DriverClient(acquire::DeviceManager& manager, const SimulatedCamera& camera)
    : m_setup(camera.Setup()), m_device(FindDevice(manager, camera.Serial())) {
    acquire::Property(m_device.entry().child("InterfaceLayout")).writeText("GenICam");
    acquire::Property(m_device.entry().child("AutoNegotiatePacketSize")).writeText("No");
    Set("GevSCPSPacketSize", std::to_string(m_setup.packetSize));
    Set("System/RequestCount", std::to_string(m_setup.buffers));
}

acquire::Component DriverClient::Find(const std::string& path) const {
    // For System/RequestCount the locator searches for System, and child() follows the rest from
    // there. Without a slash the locator gets the whole path.
    const std::size_t slash = path.find('/');
    const auto first = acquire::DeviceComponentLocator(m_device.driverData()).findComponent(path.substr(0, slash));
    return slash == std::string::npos ? first : first.child(path.substr(slash + 1));
}

void DriverClient::Set(const std::string& path, const std::string& value) const {
    acquire::Property(Find(path)).writeText(value);
}

Tally DriverClient::Capture(Seconds duration, const std::function<void(const acquire::Request&)>& onFrame) const {
    const acquire::FunctionInterface functions(&m_device);
    while (functions.requestImage()) {
    }
    functions.startAcquisition();
    return Count(m_setup, duration, [&](bool isCounted) {
        std::optional<acquire::Request> request = functions.waitForImage(kPatienceMs);
        if (!request) {
            throw std::runtime_error("no request came back");
        }
        const bool whole = request->isOK();
        if (onFrame && whole && isCounted) {
            onFrame(*request);
        }
        // Read before unlock(), which gives the request back to the driver for reuse. One request
        // is queued for each one taken, so the queue stays full.
        const std::uint64_t block = acquire::PropertyI(request->list().child("Info/FrameID")).read();
        request->unlock();
        functions.requestImage();
        return Arrival{block, whole};
    });
}

Tally CaptureWithProducer(const SimulatedCamera& camera, Seconds duration) {
    const StreamSetup& setup = camera.Setup();
    const ProducerClient producer(setup);
    const DS_HANDLE stream = producer.OpenStream();
    EVENT_HANDLE newBuffer = nullptr;
    Check(GCRegisterEvent(stream, EVENT_NEW_BUFFER, &newBuffer));
    for (int i = 0; i < setup.buffers; ++i) {
        BUFFER_HANDLE buffer = nullptr;
        Check(DSAllocAndAnnounceBuffer(stream, setup.FrameSize(), nullptr, &buffer));
        Check(DSQueueBuffer(stream, buffer));
    }
    // The receiving side starts before the camera does, or the first packets could come too early.
    Check(DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    producer.Features().Execute("AcquisitionStart");
    return Count(setup, duration, [&](bool) {
        EVENT_NEW_BUFFER_DATA event{};
        std::size_t size = sizeof event;
        Check(EventGetData(newBuffer, &event, &size, kPatienceMs));
        // Both facts are fetched before the buffer is queued again, because from then on the
        // producer may refill it.
        const Arrival arrival{
            test::Ask<std::uint64_t>(DSGetBufferInfo, stream, event.BufferHandle, BUFFER_INFO_FRAMEID),
            !test::Ask<bool8_t>(DSGetBufferInfo, stream, event.BufferHandle, BUFFER_INFO_IS_INCOMPLETE)};
        Check(DSQueueBuffer(stream, event.BufferHandle));
        return arrival;
    });
}

Tally CaptureWithPlainLoop(const SimulatedCamera& camera, Seconds duration) {
    constexpr int kSocketBuffer = 32 << 20;  // as the producer's
    const StreamSetup& setup = camera.Setup();
    const os::UdpSocket socket({INADDR_LOOPBACK});
    socket.GrowReceiveBuffer(kSocketBuffer);
    const timeval patience{.tv_sec = kPatienceMs / 1000};
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    const ProducerClient control(setup);
    control.Features().Set("GevSCDA", std::to_string(INADDR_LOOPBACK));
    control.Features().Set("GevSCPHostPort", std::to_string(socket.LocalEndpoint().port));
    control.Features().Execute("AcquisitionStart");

    // A ring of frames, picked by block number: with 8 buffers, block 9 lands in frame 1.
    std::vector<gev::Bytes> frames(setup.buffers, gev::Bytes(setup.FrameSize()));
    gev::Bytes space(setup.packetSize);
    return Count(setup, duration, [&](bool) {
        // `filled` starts at zero on each call and adds up the payload copied. At the trailer, the
        // frame is whole if that equals its size.
        for (std::size_t filled = 0;;) {
            const ssize_t size = recv(socket.Get(), space.data(), space.size(), 0);
            if (size < 0) {
                os::ThrowSystemError("recv");
            }
            const auto packet = gev::ParseStreamPacket({space.data(), static_cast<std::size_t>(size)}).value();
            gev::Bytes& frame = frames[packet.block % frames.size()];
            if (packet.format == gev::PacketFormat::Trailer) {
                return Arrival{packet.block, filled == frame.size()};
            }
            // Data packets count from 1, so packet 3 starts two full payloads in. For a leader the
            // result means nothing, and the test below leaves it out, along with data that would
            // run past the frame.
            const std::size_t offset = (packet.id - 1) * (setup.packetSize - gev::kPacketOverhead);
            if (packet.format == gev::PacketFormat::Data && offset + packet.payload.size() <= frame.size()) {
                std::memcpy(&frame[offset], packet.payload.data(), packet.payload.size());
                filled += packet.payload.size();
            }
        }
    });
}

}  // namespace kq::bench
