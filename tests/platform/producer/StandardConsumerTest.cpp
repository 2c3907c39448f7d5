// The producer as a consumer from another maker sees it: loaded from its file, with nothing known of it but the
// standard. The program does not link the producer, so every call goes through a function looked up by name.

#include <dlfcn.h>
#include <gmock/gmock.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <span>

#include "kqcamsim/Camera.h"
#include "platform/producer/PortFeatures.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using namespace GenICam::Client;
using sim::Bytes;

// The standard's function table, up to the version that the header declares.
// clang-format off
#define KQ_GENTL_FUNCTIONS(X)                                                                                  \
    X(GCGetInfo) X(GCGetLastError) X(GCInitLib) X(GCCloseLib) X(GCReadPort) X(GCWritePort) X(GCGetPortURL)     \
    X(GCGetPortInfo) X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData) X(EventGetDataInfo)               \
    X(EventGetInfo) X(EventFlush) X(EventKill) X(TLOpen) X(TLClose) X(TLGetInfo) X(TLGetNumInterfaces)         \
    X(TLGetInterfaceID) X(TLGetInterfaceInfo) X(TLOpenInterface) X(TLUpdateInterfaceList) X(IFClose)           \
    X(IFGetInfo) X(IFGetNumDevices) X(IFGetDeviceID) X(IFUpdateDeviceList) X(IFGetDeviceInfo) X(IFOpenDevice)  \
    X(DevGetPort) X(DevGetNumDataStreams) X(DevGetDataStreamID) X(DevOpenDataStream) X(DevGetInfo) X(DevClose) \
    X(DSAnnounceBuffer) X(DSAllocAndAnnounceBuffer) X(DSFlushQueue) X(DSStartAcquisition)                      \
    X(DSStopAcquisition) X(DSGetInfo) X(DSGetBufferID) X(DSClose) X(DSRevokeBuffer) X(DSQueueBuffer)           \
    X(DSGetBufferInfo) X(GCGetNumPortURLs) X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked)      \
    X(DSGetBufferChunkData) X(IFGetParentTL) X(DevGetParentIF) X(DSGetParentDev) X(DSGetNumBufferParts)        \
    X(DSGetBufferPartInfo)
// clang-format on

struct Functions {
// Each entry becomes a pointer member typed from the header's own declaration. decltype does not
// evaluate its operand, so naming the function here creates no link dependency on the producer.
#define KQ_POINTER(name) decltype(&GenICam::Client::name) name = nullptr;
    KQ_GENTL_FUNCTIONS(KQ_POINTER)
#undef KQ_POINTER
};

/// The built producer, loaded as a consumer loads it. Throws when it lacks a function of the table.
class Producer {
public:
    // RTLD_NOW makes a producer with unresolved symbols fail here instead of at its first call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so they are reached through dlsym on
    // this handle.
    Producer() : m_library(dlopen(File().c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_library == nullptr) {
            throw std::runtime_error(dlerror());
        }
        // Collects the names, each with a leading space, so that one run reports all missing
        // functions together, as in "the producer does not export IFGetParentTL DevGetParentIF".
        std::string missing;
// The name serves twice: as the member to fill, whose type Resolve deduces, and as the string to
// look up.
#define KQ_RESOLVE(name) missing += Resolve(m_functions.name, #name);
        KQ_GENTL_FUNCTIONS(KQ_RESOLVE)
#undef KQ_RESOLVE
        if (!missing.empty()) {
            // The destructor does not run for an object whose constructor throws, so the library
            // has to be released here.
            dlclose(m_library);
            throw std::runtime_error("the producer does not export" + missing);
        }
    }
    ~Producer() {
        // The pointers in m_functions dangle from here on, so the last call into the library has
        // to come before this.
        dlclose(m_library);
    }
    // A copy would call dlclose a second time for a handle that was opened once.
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // Also the source of the path that the tests expect from TL_INFO_PATHNAME, so the loaded file
    // and the reported one are compared by the same name.
    static std::string File() {
        return BuildFolder() / "lib/kqTLIClientGigE.cti";
    }
    const Functions& operator*() const {
        return m_functions;
    }

private:
    /// Answers the name when it is missing.
    template <typename Function>
    std::string Resolve(Function& function, const char* name) {
        // dlsym answers a void pointer. The cast to a function pointer is one that POSIX systems
        // support, and the signature is taken on trust from the header.
        function = reinterpret_cast<Function>(dlsym(m_library, name));
        return function == nullptr ? std::string(" ") + name : "";
    }

    void* m_library;
    Functions m_functions;
};

/// What an information query answered: the outcome, and on success the type and the bytes.
struct Answer {
    // The defaults are what a failed query leaves behind if the producer writes no type, which is
    // why Failure sets nothing but the result.
    GC_ERROR result = GC_ERR_SUCCESS;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    std::string bytes;  ///< where an expected answer leaves it empty, only the type is known

    // Compares all three members, so a right value under a wrong type is still a mismatch, and so
    // is a type written by a query that failed.
    bool operator==(const Answer&) const = default;
    // GoogleTest finds this by argument-dependent lookup. PrintToString escapes the bytes, so
    // numbers and terminators stay readable in a failure message.
    friend void PrintTo(const Answer& answer, std::ostream* out) {
        *out << "{result " << answer.result << ", type " << answer.type << ", " << testing::PrintToString(answer.bytes)
             << "}";
    }
};

Answer Failure(GC_ERROR result) {
    return {.result = result};
}

// The terminator is part of the answer and of its size: "GEV" is expected as four bytes.
Answer Text(const std::string& text) {
    return {.type = INFO_DATATYPE_STRING, .bytes = text + '\0'};
}

// Keeps the value as its raw bytes in the host's order, so a comparison checks the width too: a
// UInt32 is four bytes and a UInt64 with the same number is eight.
template <typename T>
Answer Of(INFO_DATATYPE type, T value) {
    return {.type = type, .bytes = std::string(reinterpret_cast<const char*>(&value), sizeof(value))};
}

Answer Int32(std::int32_t value) {
    return Of(INFO_DATATYPE_INT32, value);
}
Answer UInt32(std::uint32_t value) {
    return Of(INFO_DATATYPE_UINT32, value);
}
Answer UInt64(std::uint64_t value) {
    return Of(INFO_DATATYPE_UINT64, value);
}
Answer Size(std::size_t value) {
    return Of(INFO_DATATYPE_SIZET, value);
}
// The template argument is given because deduction would pick bool instead of the standard's
// bool8_t.
Answer Bool(bool value) {
    return Of<bool8_t>(INFO_DATATYPE_BOOL8, value);
}
// Holds the address itself, not what it points to.
Answer Pointer(const void* value) {
    return Of(INFO_DATATYPE_PTR, value);
}
// Leaves the bytes empty, which tells ExpectAnswers to compare the result and the type but not the
// text.
Answer AnyText() {
    return {.type = INFO_DATATYPE_STRING};
}

// One row of a table for ExpectAnswers: the command to ask and the answer that must come back.
struct Expected {
    std::int32_t command;
    Answer answer;
};

/// Asks twice, as the standard says: for the size, then for the value.
template <typename Query, typename... Arguments>
Answer Ask(Query query, Arguments... arguments) {
    Answer answer;
    std::size_t size = 0;
    // A null buffer makes this the size query. If it fails, its error is the answer and the second
    // call is left out, so the bytes stay empty.
    answer.result = query(arguments..., &answer.type, nullptr, &size);
    if (answer.result == GC_ERR_SUCCESS) {
        answer.bytes.resize(size);
        // Overwrites the first result, so a query that tells its size but then fails to deliver
        // counts as failed. The size goes in as the capacity of the buffer.
        answer.result = query(arguments..., &answer.type, answer.bytes.data(), &size);
    }
    return answer;
}

// Runs a table against one way of asking. The caller's function binds the handles, so the same
// table can be put to two functions, such as TLGetInterfaceInfo and IFGetInfo. The module name
// serves the failure trace alone.
void ExpectAnswers(const char* module, const std::vector<Expected>& expected,
                   const std::function<Answer(std::int32_t command)>& ask) {
    for (const auto& [command, wanted] : expected) {
        SCOPED_TRACE(std::string(module) + " command " + std::to_string(command));
        Answer answer = ask(command);
        // An empty expectation stands for AnyText or Failure. Dropping the actual bytes leaves
        // result and type to be compared.
        if (wanted.bytes.empty()) {
            answer.bytes.clear();
        }
        EXPECT_EQ(answer, wanted);
    }
}

// Throws instead of recording a failure, so a test cannot go on with a made-up value. The size
// must match exactly: reading a four-byte answer as a std::uint64_t is refused.
template <typename T>
T ValueOf(const Answer& answer) {
    T value{};
    if (answer.result != GC_ERR_SUCCESS || answer.bytes.size() != sizeof(value)) {
        throw std::runtime_error("no value of " + std::to_string(sizeof(value)) + " bytes");
    }
    // Copied because the string's storage need not be aligned for T.
    std::memcpy(&value, answer.bytes.data(), sizeof(value));
    return value;
}

// The generator's 32-bit outputs are narrowed to the element type. A seed gives the same bytes on
// each run, so images made from different seeds can be told apart and a failure can be repeated.
Bytes Noise(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::ranges::generate(bytes, std::mt19937(seed));
    return bytes;
}

/// A consumer that uses the standard's calls only, on the loopback interface.
class StandardConsumer : public testing::Test {
protected:
    // Bounds the wait for a frame, so a lost one ends the test with an error after 30 seconds
    // instead of hanging it.
    static constexpr std::uint64_t kLongWaitMs = 30000;
    static constexpr std::uint32_t kWidth = 1024;
    static constexpr std::uint32_t kHeight = 1024;

    // gentl is usable here because the members are initialised before the body runs.
    StandardConsumer() { Check(gentl.GCInitLib()); }
    // The body runs before the members are destroyed, so the library is closed while the producer
    // is still loaded and the announced memory still exists. Tests rely on this and leave their
    // handles open. The result is not checked, since a throw from a destructor would end the
    // program.
    ~StandardConsumer() override { gentl.GCCloseLib(); }

    // Turns an error into an exception, which GoogleTest reports as a failure of the test. Must be
    // given the result directly, with no other library call in between, or the text fetched may
    // belong to that other call.
    void Check(GC_ERROR result) const {
        if (result != GC_ERR_SUCCESS) {
            // Zeroed, so the message is still a terminated string if the text cannot be fetched.
            char text[256] = {};
            std::size_t size = sizeof(text);
            // Writes the last error's code over the local copy of the result, so the message shows
            // the code and the text that the library holds together.
            gentl.GCGetLastError(&result, text, &size);
            throw std::runtime_error(std::to_string(result) + ": " + text);
        }
    }

    // Fits the functions that share this signature: TLGetInterfaceID, IFGetDeviceID and
    // DevGetDataStreamID. The index is fixed at 0, so it answers the first entry, and an empty
    // list ends in an exception.
    std::string IdAt(GC_ERROR (*query)(void*, std::uint32_t, char*, std::size_t*), void* module) const {
        char id[256] = {};
        std::size_t size = sizeof(id);
        Check(query(module, 0, id, &size));
        return id;
    }

    /// Opens the system and the loopback interface, and finds the one camera there.
    void OpenSystem() {
        Check(gentl.TLOpen(&m_system));
        // The interface list starts out empty and is filled by this call. Without it, index 0
        // below would name nothing.
        Check(gentl.TLUpdateInterfaceList(m_system, nullptr, 0));
        m_interfaceId = IdAt(gentl.TLGetInterfaceID, m_system);
        Check(gentl.TLOpenInterface(m_system, m_interfaceId.c_str(), &m_interface));
        std::uint32_t count = 0;
        // One search may end before the camera has answered, so the search is repeated until
        // exactly one device is listed. Each round gives the devices up to 1100 ms.
        ASSERT_TRUE(Eventually([&] {
            Check(gentl.IFUpdateDeviceList(m_interface, nullptr, 1100));
            Check(gentl.IFGetNumDevices(m_interface, &count));
            return count == 1;
        }));
        m_deviceId = IdAt(gentl.IFGetDeviceID, m_interface);
    }

    // Needs OpenSystem first, for the interface handle and the device id. Leaves the stream open
    // and its event registered, but no buffers announced.
    void OpenDevice() {
        // Control access is asked for because the tests write features of the camera, not just
        // read them.
        Check(gentl.IFOpenDevice(m_interface, m_deviceId.c_str(), DEVICE_ACCESS_CONTROL, &m_device));
        Check(gentl.DevGetPort(m_device, &m_port));
        // The feature access gets the looked-up functions handed in, so it too goes through the
        // loaded library.
        m_features.emplace(
            m_port, PortFunctions{gentl.GCReadPort, gentl.GCWritePort, gentl.GCGetPortURLInfo, gentl.GCGetPortInfo});
        // The temporary string lives to the end of the full expression, so its c_str() stays valid
        // during the call.
        Check(gentl.DevOpenDataStream(m_device, IdAt(gentl.DevGetDataStreamID, m_device).c_str(), &m_stream));
        // Registered before Start, so NextBuffer has its event from the first frame on.
        Check(gentl.GCRegisterEvent(m_stream, EVENT_NEW_BUFFER, &m_newBuffer));
    }

    /// Announces and queues buffers of the camera's payload size.
    void QueueNew(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // The size is read from the camera at this moment, so features that change the
            // payload, such as chunk mode, have to be set before. The deque does not move its
            // elements when it grows, which keeps the reference and the announced address valid.
            Bytes& memory = m_memory.emplace_back(m_features->Integer("PayloadSize"));
            BUFFER_HANDLE buffer = nullptr;
            // The address of the Bytes object goes along as the user pointer. It comes back with
            // the event, and the tests use it to match a buffer to its memory.
            Check(gentl.DSAnnounceBuffer(m_stream, memory.data(), memory.size(), &memory, &buffer));
            Check(gentl.DSQueueBuffer(m_stream, buffer));
        }
    }

    void Start() {
        // The host's side starts first, so it is ready when the camera sends its first packet.
        // GENTL_INFINITE sets no limit on the number of frames.
        Check(gentl.DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
        m_features->Execute("AcquisitionStart");
    }

    // Waits for a delivered buffer and answers its handle and user pointer. The buffer then stays
    // with the test until DSQueueBuffer gives it back. A timeout comes out as an exception through
    // Check.
    EVENT_NEW_BUFFER_DATA NextBuffer() const {
        EVENT_NEW_BUFFER_DATA event{};
        std::size_t size = sizeof(event);
        Check(gentl.EventGetData(m_newBuffer, &event, &size, kLongWaitMs));
        return event;
    }

    Answer BufferInfo(BUFFER_HANDLE buffer, std::int32_t command) const {
        return Ask(gentl.DSGetBufferInfo, m_stream, buffer, command);
    }

    std::optional<sim::Camera> m_camera;  // outlives the consumer, which lets go of it last
    // Declared before gentl, which refers to the table inside it. Members are initialised in the
    // order of their declaration.
    const Producer m_producer;
    const Functions& gentl = *m_producer;
    TL_HANDLE m_system = nullptr;
    IF_HANDLE m_interface = nullptr;
    DEV_HANDLE m_device = nullptr;
    PORT_HANDLE m_port = nullptr;
    DS_HANDLE m_stream = nullptr;
    EVENT_HANDLE m_newBuffer = nullptr;
    std::string m_interfaceId;
    std::string m_deviceId;
    std::optional<PortFeatures> m_features;
    // A deque because the producer holds addresses of its elements and of their data, which a
    // growing vector would move.
    std::deque<Bytes> m_memory;
};

// The fixture has looked up every function of the table.
TEST_F(StandardConsumer, ProducerReportsTheVersionWhoseFunctionsItExports) {
    const std::vector<Expected> version{{TL_INFO_GENTL_VER_MAJOR, UInt32(1)}, {TL_INFO_GENTL_VER_MINOR, UInt32(5)}};
    // Asked before TLOpen: GCGetInfo takes no module handle and needs just the initialised
    // library.
    ExpectAnswers("library", version, [&](std::int32_t command) { return Ask(gentl.GCGetInfo, command); });
    Check(gentl.TLOpen(&m_system));
    ExpectAnswers("system", version, [&](std::int32_t command) { return Ask(gentl.TLGetInfo, m_system, command); });
}

TEST_F(StandardConsumer, ModulesAnswerTheirParents) {
    m_camera.emplace();
    OpenSystem();
    OpenDevice();
    void* parent = nullptr;
    Check(gentl.IFGetParentTL(m_interface, &parent));
    EXPECT_EQ(parent, m_system);
    Check(gentl.DevGetParentIF(m_device, &parent));
    EXPECT_EQ(parent, m_interface);
    Check(gentl.DSGetParentDev(m_stream, &parent));
    EXPECT_EQ(parent, m_device);
    // The handle is valid but belongs to a stream, so the function must check the kind of a handle
    // and not only that it exists.
    EXPECT_EQ(gentl.DevGetParentIF(m_stream, &parent), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(gentl.DSGetParentDev(m_stream, nullptr), GC_ERR_INVALID_PARAMETER);
    // Closing the device also ends its stream, so the stream handle that worked above must now be
    // refused.
    Check(gentl.DevClose(m_device));
    EXPECT_EQ(gentl.DSGetParentDev(m_stream, &parent), GC_ERR_INVALID_HANDLE);
}

TEST_F(StandardConsumer, ModulesOpenAgainByTheIdsOfAnEarlierSession) {
    m_camera.emplace();
    OpenSystem();
    // Closes the interface along with the system, without a call to IFClose. The stored ids are
    // all that is carried over, and the old handles are replaced below.
    Check(gentl.TLClose(m_system));

    // Without a list updated, as a consumer does that has stored the ids.
    Check(gentl.TLOpen(&m_system));
    Check(gentl.TLOpenInterface(m_system, m_interfaceId.c_str(), &m_interface));
    Check(gentl.IFOpenDevice(m_interface, m_deviceId.c_str(), DEVICE_ACCESS_CONTROL, &m_device));
    Check(gentl.DevOpenDataStream(m_device, IdAt(gentl.DevGetDataStreamID, m_device).c_str(), &m_stream));
    // Starts at 1, so the first zero below has to be written by the producer.
    std::uint32_t count = 1;
    Check(gentl.TLGetNumInterfaces(m_system, &count));
    EXPECT_EQ(count, 0U);
    Check(gentl.IFGetNumDevices(m_interface, &count));
    EXPECT_EQ(count, 0U);
    // The device count is zero, yet the open device still answers by its id.
    EXPECT_EQ(Ask(gentl.IFGetDeviceInfo, m_interface, m_deviceId.c_str(), DEVICE_INFO_ID).bytes, m_deviceId + '\0');

    // A module that is not there is still refused, and an open one is not opened twice.
    IF_HANDLE other = nullptr;
    EXPECT_EQ(gentl.TLOpenInterface(m_system, "02:4B:51:00:00:00", &other), GC_ERR_INVALID_ID);
    EXPECT_EQ(gentl.TLOpenInterface(m_system, m_interfaceId.c_str(), &other), GC_ERR_RESOURCE_IN_USE);
    // Keeps the part before the underscore and replaces the rest, so "A_B" becomes "A_Elsewhere":
    // an id of the same shape that names no device here.
    const std::string elsewhere = m_deviceId.substr(0, m_deviceId.find('_')) + "_Elsewhere";
    EXPECT_EQ(gentl.IFOpenDevice(m_interface, elsewhere.c_str(), DEVICE_ACCESS_CONTROL, &other), GC_ERR_INVALID_ID);
}

TEST_F(StandardConsumer, EveryStandardInfoCommandAnswersWithItsType) {
    // At 125 MHz a tick lasts 8 ns, which is the factor between the two timestamps expected of the
    // buffer.
    constexpr std::uint64_t kTicksPerSecond = 125'000'000;
    // The stamp fits 32 bits, but its 8,000,000,056 ns do not, so a conversion that cuts to 32
    // bits would show.
    constexpr std::uint64_t kStamp = 1'000'000'007;
    constexpr std::size_t kImageSize = kWidth * kHeight;
    m_camera.emplace(sim::CameraConfig{.identity = {.serial = "SN4711",
                                                    .manufacturer = "Heron Works",
                                                    .modelName = "Model-A",
                                                    .version = "2.1.0",
                                                    .userName = "left"},
                                       .width = kWidth,
                                       .height = kHeight,
                                       .format = "Mono8"});
    // Set before the device is found and opened, so the listed device and the open one both see
    // this frequency.
    m_camera->Set("GevTimestampTickFrequencyLow", kTicksPerSecond);
    m_camera->StampFrames({kStamp});
    OpenSystem();

    // One table for both GCGetInfo and TLGetInfo: the library and the system must describe
    // themselves alike.
    const std::vector<Expected> system{
        {TL_INFO_ID, Text("kqTLIClientGigE")},
        {TL_INFO_VENDOR, Text("kq")},
        {TL_INFO_MODEL, Text("kqTLIClientGigE")},
        {TL_INFO_VERSION, AnyText()},
        {TL_INFO_TLTYPE, Text("GEV")},
        {TL_INFO_NAME, Text("kqTLIClientGigE.cti")},
        {TL_INFO_PATHNAME, Text(std::filesystem::absolute(Producer::File()))},
        {TL_INFO_DISPLAYNAME, AnyText()},
        {TL_INFO_CHAR_ENCODING, Int32(TL_CHAR_ENCODING_UTF8)},
        {TL_INFO_GENTL_VER_MAJOR, UInt32(1)},
        {TL_INFO_GENTL_VER_MINOR, UInt32(5)},
    };
    ExpectAnswers("library", system, [&](std::int32_t command) { return Ask(gentl.GCGetInfo, command); });
    ExpectAnswers("system", system, [&](std::int32_t command) { return Ask(gentl.TLGetInfo, m_system, command); });

    const std::vector<Expected> interface {
        {INTERFACE_INFO_ID, Text(m_interfaceId)}, {INTERFACE_INFO_DISPLAYNAME, AnyText()},
            {INTERFACE_INFO_TLTYPE, Text("GEV")},
    };
    ExpectAnswers("interface", interface, [&](std::int32_t command) {
        return Ask(gentl.TLGetInterfaceInfo, m_system, m_interfaceId.c_str(), command);
    });
    ExpectAnswers("interface", interface,
                  [&](std::int32_t command) { return Ask(gentl.IFGetInfo, m_interface, command); });

    // Put to the device twice, by its id while it is closed and by its handle once it is open. The
    // values must not change in between, the access status included. The display name is the model
    // and the serial number, joined by a space.
    std::vector<Expected> device{
        {DEVICE_INFO_ID, Text(m_deviceId)},
        {DEVICE_INFO_VENDOR, Text("Heron Works")},
        {DEVICE_INFO_MODEL, Text("Model-A")},
        {DEVICE_INFO_TLTYPE, Text("GEV")},
        {DEVICE_INFO_DISPLAYNAME, Text("Model-A SN4711")},
        {DEVICE_INFO_ACCESS_STATUS, Int32(DEVICE_ACCESS_STATUS_READWRITE)},
        {DEVICE_INFO_USER_DEFINED_NAME, Text("left")},
        {DEVICE_INFO_SERIAL_NUMBER, Text("SN4711")},
        {DEVICE_INFO_VERSION, Text("2.1.0")},
        {DEVICE_INFO_TIMESTAMP_FREQUENCY, UInt64(kTicksPerSecond)},
    };
    ExpectAnswers("listed device", device, [&](std::int32_t command) {
        return Ask(gentl.IFGetDeviceInfo, m_interface, m_deviceId.c_str(), command);
    });
    OpenDevice();
    ExpectAnswers("open device", device,
                  [&](std::int32_t command) { return Ask(gentl.DevGetInfo, m_device, command); });

    // With the trigger on, the camera sends a frame on command instead of running freely, so the
    // exact counts below hold.
    m_features->Set("TriggerMode", "On");
    QueueNew(1);
    Start();
    m_features->Execute("TriggerSoftware");
    const auto [buffer, userPointer] = NextBuffer();
    const Bytes& memory = m_memory.front();
    // The single buffer has been delivered, its event taken and the buffer not queued again. Hence
    // one is announced and delivered, while none is queued or awaits delivery. Acquisition has not
    // been stopped, so the stream still counts as grabbing.
    ExpectAnswers("stream",
                  {
                      {STREAM_INFO_ID, Text("Stream0")},
                      {STREAM_INFO_NUM_DELIVERED, UInt64(1)},
                      {STREAM_INFO_NUM_UNDERRUN, UInt64(0)},
                      {STREAM_INFO_NUM_ANNOUNCED, Size(1)},
                      {STREAM_INFO_NUM_QUEUED, Size(0)},
                      {STREAM_INFO_NUM_AWAIT_DELIVERY, Size(0)},
                      {STREAM_INFO_NUM_STARTED, UInt64(1)},
                      {STREAM_INFO_PAYLOAD_SIZE, Size(kImageSize)},
                      {STREAM_INFO_IS_GRABBING, Bool(true)},
                      {STREAM_INFO_DEFINES_PAYLOADSIZE, Bool(false)},
                      {STREAM_INFO_TLTYPE, Text("GEV")},
                      {STREAM_INFO_NUM_CHUNKS_MAX, Failure(GC_ERR_NOT_AVAILABLE)},
                      {STREAM_INFO_NUM_ANNOUNCE_MIN, Size(1)},
                      {STREAM_INFO_BUF_ALIGNMENT, Size(1)},
                  },
                  [&](std::int32_t command) { return Ask(gentl.DSGetInfo, m_stream, command); });

    // The image fills the buffer from offset 0, so the size, the filled size and the data size are
    // all 1024 * 1024 = 1,048,576 bytes. Width and height are expected as size_t, not as 32-bit
    // numbers.
    ExpectAnswers("buffer",
                  {
                      {BUFFER_INFO_BASE, Pointer(memory.data())},
                      {BUFFER_INFO_SIZE, Size(kImageSize)},
                      {BUFFER_INFO_USER_PTR, Pointer(&memory)},
                      {BUFFER_INFO_TIMESTAMP, UInt64(kStamp)},
                      {BUFFER_INFO_NEW_DATA, Bool(true)},
                      {BUFFER_INFO_IS_QUEUED, Bool(false)},
                      {BUFFER_INFO_IS_ACQUIRING, Bool(false)},
                      {BUFFER_INFO_IS_INCOMPLETE, Bool(false)},
                      {BUFFER_INFO_TLTYPE, Text("GEV")},
                      {BUFFER_INFO_SIZE_FILLED, Size(kImageSize)},
                      {BUFFER_INFO_WIDTH, Size(kWidth)},
                      {BUFFER_INFO_HEIGHT, Size(kHeight)},
                      {BUFFER_INFO_XOFFSET, Size(0)},
                      {BUFFER_INFO_YOFFSET, Size(0)},
                      {BUFFER_INFO_XPADDING, Size(0)},
                      {BUFFER_INFO_YPADDING, Size(0)},
                      {BUFFER_INFO_FRAMEID, UInt64(1)},
                      {BUFFER_INFO_IMAGEPRESENT, Bool(true)},
                      {BUFFER_INFO_IMAGEOFFSET, Size(0)},
                      {BUFFER_INFO_PAYLOADTYPE, Size(PAYLOAD_TYPE_IMAGE)},
                      {BUFFER_INFO_PIXELFORMAT, UInt64(0x01080001)},
                      {BUFFER_INFO_PIXELFORMAT_NAMESPACE, UInt64(PIXELFORMAT_NAMESPACE_GEV)},
                      {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, Size(kHeight)},
                      {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, Size(0)},
                      {BUFFER_INFO_CHUNKLAYOUTID, UInt64(0)},
                      {BUFFER_INFO_FILENAME, Failure(GC_ERR_NOT_AVAILABLE)},
                      {BUFFER_INFO_PIXEL_ENDIANNESS, Int32(PIXELENDIANNESS_LITTLE)},
                      {BUFFER_INFO_DATA_SIZE, Size(kImageSize)},
                      {BUFFER_INFO_TIMESTAMP_NS, UInt64(kStamp * 8)},
                      {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, Bool(false)},
                      {BUFFER_INFO_CONTAINS_CHUNKDATA, Bool(false)},
                  },
                  [&](std::int32_t command) { return BufferInfo(buffer, command); });

    // A plain image also counts as one part, with index 0. It starts at the buffer's own base
    // because the image offset is 0.
    ExpectAnswers("part",
                  {
                      {BUFFER_PART_INFO_BASE, Pointer(memory.data())},
                      {BUFFER_PART_INFO_DATA_SIZE, Size(kImageSize)},
                      {BUFFER_PART_INFO_DATA_TYPE, Size(PART_DATATYPE_2D_IMAGE)},
                      {BUFFER_PART_INFO_DATA_FORMAT, UInt64(0x01080001)},
                      {BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, UInt64(PIXELFORMAT_NAMESPACE_GEV)},
                      {BUFFER_PART_INFO_WIDTH, Size(kWidth)},
                      {BUFFER_PART_INFO_HEIGHT, Size(kHeight)},
                      {BUFFER_PART_INFO_XOFFSET, Size(0)},
                      {BUFFER_PART_INFO_YOFFSET, Size(0)},
                      {BUFFER_PART_INFO_XPADDING, Size(0)},
                      {BUFFER_PART_INFO_SOURCE_ID, UInt64(0)},
                      {BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, Size(kHeight)},
                  },
                  [&](std::int32_t command) { return Ask(gentl.DSGetBufferPartInfo, m_stream, buffer, 0, command); });
}

// Needs no fixture, since it checks constants of the header. The numbers are written out, so a
// changed or shifted enumerator shows up here.
TEST(ErrorCodes, HaveTheNumbersOfTheStandard) {
    const std::pair<GC_ERROR, GC_ERROR> kCodes[] = {
        {GC_ERR_INVALID_ADDRESS, -1015}, {GC_ERR_BUFFER_TOO_SMALL, -1016},
        {GC_ERR_INVALID_INDEX, -1017},   {GC_ERR_PARSING_CHUNK_DATA, -1018},
        {GC_ERR_INVALID_VALUE, -1019},   {GC_ERR_RESOURCE_EXHAUSTED, -1020},
        {GC_ERR_OUT_OF_MEMORY, -1021},   {GC_ERR_BUSY, -1022},
        {GC_ERR_CUSTOM_ID, -10000},
    };
    for (const auto& [code, number] : kCodes) {
        EXPECT_EQ(code, number);
    }
}

/// A consumer with a delivered buffer of chunks, whose image is its one part, and another in the output queue.
class Refusals : public StandardConsumer {
protected:
    Refusals() {
        m_camera.emplace(sim::CameraConfig{.width = 64, .height = 16, .format = "Mono8", .extendedChunks = true});
        OpenSystem();
        OpenDevice();
        m_features->Set("TriggerMode", "On");
        // Has to come before QueueNew, which sizes the buffers by the payload of that moment.
        m_features->Set("ChunkModeActive", "1");
        // Two buffers for two triggers: the first is taken by NextBuffer and kept, the second
        // stays in the output queue.
        QueueNew(2);
        Start();
        m_features->Execute("TriggerSoftware");
        m_event = NextBuffer();
        m_features->Execute("TriggerSoftware");
        // Waits until the second frame has arrived, because the EventGetData query polls for it
        // with a timeout of 0. EXPECT is used since the fatal ASSERT macros return from their
        // function and do not compile in a constructor.
        EXPECT_TRUE(Eventually([&] { return ValueOf<std::size_t>(StreamInfo(STREAM_INFO_NUM_AWAIT_DELIVERY)) == 1; }));
    }

    Answer StreamInfo(STREAM_INFO_CMD command) const { return Ask(gentl.DSGetInfo, m_stream, command); }

    // The first buffer is not queued again, so it keeps its data and chunks for the queries of the
    // tests.
    EVENT_NEW_BUFFER_DATA m_event{};
};

TEST_F(Refusals, AnswerLargerThanTheBufferIsRefusedAndItsSizeTold) {
    // What a call copies is counted in bytes, or in chunks.
    using Call = std::function<GC_ERROR(void* buffer, std::size_t* size)>;
    // An information query, with the arguments before its type, buffer and size.
    const auto info = [](auto query, auto... leading) -> Call {
        // Passes null for the type, so the queries must also work for a caller that does not want
        // it. The leading arguments are copied. Pointers among them refer to members of the
        // fixture, which outlive the table.
        return [=](void* to, std::size_t* size) { return query(leading..., nullptr, to, size); };
    };
    // A query for a text alone.
    const auto text = [](auto query, auto... leading) -> Call {
        return [=](void* to, std::size_t* size) { return query(leading..., static_cast<char*>(to), size); };
    };
    const BUFFER_HANDLE buffer = m_event.BufferHandle;
    // Puts calls of different shapes behind one signature, so a single loop can test them all. A
    // needed of 0 means that the loop asks the call itself for the size.
    const struct {
        const char* name;
        Call call;
        std::size_t needed = 0;  ///< what a call without a buffer tells, unless there is no such call
        std::size_t unit = 1;
    } kQueries[] = {
        {"GCGetInfo", info(gentl.GCGetInfo, TL_INFO_ID)},
        {"TLGetInfo", info(gentl.TLGetInfo, m_system, TL_INFO_VENDOR)},
        {"TLGetInterfaceID", text(gentl.TLGetInterfaceID, m_system, 0)},
        {"TLGetInterfaceInfo", info(gentl.TLGetInterfaceInfo, m_system, m_interfaceId.c_str(), INTERFACE_INFO_ID)},
        {"IFGetInfo", info(gentl.IFGetInfo, m_interface, INTERFACE_INFO_DISPLAYNAME)},
        {"IFGetDeviceID", text(gentl.IFGetDeviceID, m_interface, 0)},
        {"IFGetDeviceInfo", info(gentl.IFGetDeviceInfo, m_interface, m_deviceId.c_str(), DEVICE_INFO_MODEL)},
        {"DevGetInfo", info(gentl.DevGetInfo, m_device, DEVICE_INFO_VENDOR)},
        {"DevGetDataStreamID", text(gentl.DevGetDataStreamID, m_device, 0)},
        {"GCGetPortInfo", info(gentl.GCGetPortInfo, m_port, PORT_INFO_VENDOR)},
        {"GCGetPortURL", text(gentl.GCGetPortURL, m_port)},
        {"GCGetPortURLInfo", info(gentl.GCGetPortURLInfo, m_port, 0, URL_INFO_URL)},
        {"DSGetInfo", info(gentl.DSGetInfo, m_stream, STREAM_INFO_NUM_DELIVERED)},
        {"DSGetBufferInfo", info(gentl.DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_TLTYPE)},
        {"DSGetBufferPartInfo", info(gentl.DSGetBufferPartInfo, m_stream, buffer, 0, BUFFER_PART_INFO_DATA_SIZE)},
        {"EventGetInfo", info(gentl.EventGetInfo, m_newBuffer, EVENT_SIZE_MAX)},
        {"EventGetDataInfo",
         info(gentl.EventGetDataInfo, m_newBuffer, static_cast<const void*>(&m_event), sizeof(m_event), EVENT_DATA_ID)},
        {"DSGetBufferChunkData",
         [&](void* to, std::size_t* size) {
             // The size counts SINGLE_CHUNK_DATA entries and not bytes, hence the unit in this
             // row.
             return gentl.DSGetBufferChunkData(m_stream, buffer, static_cast<SINGLE_CHUNK_DATA*>(to), size);
         },
         0, sizeof(SINGLE_CHUNK_DATA)},
        {"GCGetLastError",
         [&](void* to, std::size_t* size) {
             GC_ERROR last = GC_ERR_SUCCESS;
             return gentl.GCGetLastError(&last, static_cast<char*>(to), size);
         }},
        // The event that did not fit is still there.
        {"EventGetData", [&](void* to, std::size_t* size) { return gentl.EventGetData(m_newBuffer, to, size, 0); },
         sizeof(EVENT_NEW_BUFFER_DATA)},
    };
    constexpr std::uint8_t kUntouched = 0xA5;
    for (const auto& query : kQueries) {
        SCOPED_TRACE(query.name);
        std::size_t needed = query.needed;
        if (needed == 0) {
            Check(query.call(nullptr, &needed));
        }
        // Guards the needed - 1 below, which would wrap around at 0.
        ASSERT_GT(needed, 0U);
        // Holds one unit more than needed, so writing past the end is seen as well. With 8 bytes
        // needed it has 9, the call is told 7, and the bytes at 7 and 8 must keep their fill.
        std::vector<std::uint8_t> memory((needed + 1) * query.unit, kUntouched);
        std::size_t size = needed - 1;
        // The refusal must also correct the size from needed - 1 to needed, so that a caller can
        // retry without asking first.
        EXPECT_EQ(query.call(memory.data(), &size), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, needed);
        EXPECT_TRUE(std::all_of(memory.begin() + static_cast<std::ptrdiff_t>((needed - 1) * query.unit), memory.end(),
                                [](std::uint8_t byte) { return byte == kUntouched; }));
        // Set again, so this step does not depend on what the refused call wrote. The exact size
        // must be enough.
        size = needed;
        EXPECT_EQ(query.call(memory.data(), &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, needed);
    }
}

TEST_F(Refusals, IndexPastTheEndIsRefusedAsSuch) {
    const BUFFER_HANDLE buffer = m_event.BufferHandle;
    char text[256] = {};
    std::size_t size = 0;
    // Resets the size on each call, because the query before has overwritten it with the length of
    // its answer.
    const auto textAt = [&](auto query, void* module, std::uint32_t index) {
        size = sizeof(text);
        return query(module, index, text, &size);
    };
    std::uint32_t interfaces = 0;
    std::uint32_t streams = 0;
    std::uint32_t urls = 0;
    std::uint32_t parts = 0;
    Check(gentl.TLGetNumInterfaces(m_system, &interfaces));
    Check(gentl.DevGetNumDataStreams(m_device, &streams));
    Check(gentl.GCGetNumPortURLs(m_port, &urls));
    Check(gentl.DSGetNumBufferParts(m_stream, buffer, &parts));
    // The count is answered as a size_t but indexes are 32 bits wide. It is 2 here, from the
    // buffers that the fixture announced.
    const auto announced = static_cast<std::uint32_t>(ValueOf<std::size_t>(StreamInfo(STREAM_INFO_NUM_ANNOUNCED)));
    const struct {
        const char* name;
        std::uint32_t count;
        std::function<GC_ERROR(std::uint32_t index)> call;
    } kIndexed[] = {
        {"TLGetInterfaceID", interfaces, [&](std::uint32_t i) { return textAt(gentl.TLGetInterfaceID, m_system, i); }},
        {"IFGetDeviceID", 1, [&](std::uint32_t i) { return textAt(gentl.IFGetDeviceID, m_interface, i); }},
        {"DevGetDataStreamID", streams, [&](std::uint32_t i) { return textAt(gentl.DevGetDataStreamID, m_device, i); }},
        {"GCGetPortURLInfo", urls,
         [&](std::uint32_t i) {
             size = sizeof(text);
             return gentl.GCGetPortURLInfo(m_port, i, URL_INFO_URL, nullptr, text, &size);
         }},
        {"DSGetBufferID", announced,
         [&](std::uint32_t i) {
             BUFFER_HANDLE found = nullptr;
             return gentl.DSGetBufferID(m_stream, i, &found);
         }},
        {"DSGetBufferPartInfo", parts,
         [&](std::uint32_t i) {
             size = sizeof(text);
             // The answer is an address and not a text. The array merely serves as storage that is
             // large enough.
             return gentl.DSGetBufferPartInfo(m_stream, buffer, i, BUFFER_PART_INFO_BASE, nullptr, text, &size);
         }},
    };
    for (const auto& indexed : kIndexed) {
        SCOPED_TRACE(indexed.name);
        // With a count of 0 the last index would wrap around to 0xFFFFFFFF, and the check for
        // success would make no sense.
        ASSERT_GT(indexed.count, 0U);
        EXPECT_EQ(indexed.call(indexed.count - 1), GC_ERR_SUCCESS);
        EXPECT_EQ(indexed.call(indexed.count), GC_ERR_INVALID_INDEX);
        // The largest index finds a bounds check that adds one to it and wraps around to 0.
        EXPECT_EQ(indexed.call(0xFFFFFFFF), GC_ERR_INVALID_INDEX);
    }
}

// The parameter is the loss that the simulated camera applies to its stream.
class Frames : public StandardConsumer, public testing::WithParamInterface<double> {};

TEST_P(Frames, ArriveByteExactAsSinglePartImages) {
    constexpr unsigned kFrames = 100;
    m_camera.emplace(sim::CameraConfig{.width = kWidth, .height = kHeight, .format = "Mono8", .fps = 50});
    // Neighbouring frames carry different images, so a frame delivered under the wrong number or
    // mixed from two of them is noticed.
    const std::vector images{Noise(kWidth * kHeight, 1), Noise(kWidth * kHeight, 2), Noise(kWidth * kHeight, 3)};
    m_camera->Serve(images);
    m_camera->SetFaults({.loss = GetParam()});
    OpenSystem();
    OpenDevice();
    // Eight buffers serve 100 frames, so the loop depends on each buffer being queued again after
    // its check.
    QueueNew(8);
    Start();

    std::uint64_t lastFrame = 0;
    for (unsigned i = 0; i < kFrames; ++i) {
        const auto [buffer, userPointer] = NextBuffer();
        const auto frame = ValueOf<std::uint64_t>(BufferInfo(buffer, BUFFER_INFO_FRAMEID));
        const auto* base = ValueOf<const std::uint8_t*>(BufferInfo(buffer, BUFFER_INFO_BASE));
        const auto filled = ValueOf<std::size_t>(BufferInfo(buffer, BUFFER_INFO_SIZE_FILLED));
        // Numbers must rise but may skip: a dropped frame is allowed, while a repeated or
        // reordered one is not. Starting from 0 lets frame 1 pass.
        ASSERT_GT(frame, lastFrame);
        ASSERT_FALSE(ValueOf<bool8_t>(BufferInfo(buffer, BUFFER_INFO_IS_INCOMPLETE))) << frame;
        // The image follows from the frame number and not from the loop counter, since frames may
        // be skipped. With three images, frame 1 maps to index 0, frame 3 to index 2 and frame 4
        // to index 0 again. A wrong filled size fails too, as ranges of different length are not
        // equal.
        ASSERT_TRUE(std::ranges::equal(std::span(base, filled), images[(frame - 1) % images.size()])) << frame;
        // The handle, the base and the user pointer must belong to the same announced memory.
        EXPECT_EQ(base, static_cast<Bytes*>(userPointer)->data());

        std::uint32_t parts = 0;
        Check(gentl.DSGetNumBufferParts(m_stream, buffer, &parts));
        ASSERT_EQ(parts, 1U);
        const auto part = [&](BUFFER_PART_INFO_CMD command) {
            return Ask(gentl.DSGetBufferPartInfo, m_stream, buffer, 0, command);
        };
        ExpectAnswers("part", {{BUFFER_PART_INFO_BASE, Pointer(base)}, {BUFFER_PART_INFO_DATA_SIZE, Size(filled)}},
                      part);
        lastFrame = frame;
        // Comes after the last look at the data, because a queued buffer may be filled again at
        // once.
        Check(gentl.DSQueueBuffer(m_stream, buffer));
    }
    // The reverse of Start: the camera stops sending before the stream stops receiving, and then
    // the queues are emptied.
    m_features->Execute("AcquisitionStop");
    Check(gentl.DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
    Check(gentl.DSFlushQueue(m_stream, ACQ_QUEUE_ALL_DISCARD));
    // Compares two truth values: without loss nothing may be sent again, and with loss something
    // must have been. Otherwise the run with loss would not have tested the repair of frames.
    EXPECT_EQ(m_camera->GetCounters().packetsResent > 0, GetParam() > 0);
}

// The first run is the plain path. The second loses 0.01 of the stream and still has to deliver
// complete frames.
INSTANTIATE_TEST_SUITE_P(Loss, Frames, testing::Values(0.0, 0.01));

}  // namespace
}  // namespace kq::test
