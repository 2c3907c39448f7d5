#include <functional>
#include <thread>

#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

using Modules = Consumer;

TEST_F(Modules, StaleAndForeignHandlesAreRefused) {
    Connect({});
    BUFFER_HANDLE buffer = Announce();
    int foreign = 0;
    EXPECT_EQ(DevClose(&foreign), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(DevClose(nullptr), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(DevClose(m_stream), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(DSQueueBuffer(m_stream, m_device), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(DevGetPort(m_device, nullptr), GC_ERR_INVALID_PARAMETER);

    // Closing the interface closes all that hangs on it, and ends a wait on it.
    std::jthread waiter([this] {
        EVENT_NEW_BUFFER_DATA event{};
        std::size_t size = sizeof(event);
        EXPECT_THAT(EventGetData(m_newBuffer, &event, &size, GENTL_INFINITE),
                    testing::AnyOf(GC_ERR_ABORT, GC_ERR_INVALID_HANDLE));
    });
    Check(IFClose(m_interface));
    EXPECT_FALSE(m_camera->IsControlled());
    EXPECT_EQ(DSQueueBuffer(m_stream, buffer), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(WritePort(m_port, 0, Bytes(4)), GC_ERR_INVALID_HANDLE);
    waiter.join();
    Check(GCCloseLib());
    EXPECT_EQ(TLClose(m_system), GC_ERR_NOT_INITIALIZED);
}

TEST_F(Modules, InterfaceFeaturesFollowTheOrderOfTheDeviceIds) {
    const sim::Camera first({.identity = {.serial = "SixteenLettersXY", .mac = 0}, .address = 0x7F010203});
    const sim::Camera second({.identity = {.serial = "B", .mac = 0x024B51600001}, .address = 0x7F000009});
    const Features features(m_interface);
    EXPECT_EQ(features.Integer("GevDeviceMACAddress"), 0);
    ASSERT_TRUE(Eventually([&] {
        features.Execute("DeviceUpdateList");
        return GenApi::CIntegerPtr(features.Node("DeviceSelector"))->GetMax() == 1;
    }));

    const std::vector<std::string> ids = Discover(2);
    for (const int index : {0, 1}) {
        const sim::Camera& camera = index == 0 ? first : second;
        const char* id = ids.at(index).c_str();
        features.Set("DeviceSelector", std::to_string(index));
        EXPECT_EQ(features.Integer("GevDeviceIPAddress"), camera.Address());
        EXPECT_EQ(features.Integer("GevDeviceMACAddress"), camera.Mac());
        EXPECT_EQ(Ask<std::string>(IFGetDeviceInfo, m_interface, id, DEVICE_INFO_SERIALNUMBER), camera.Serial());
        EXPECT_EQ(Ask<std::string>(IFGetDeviceInfo, m_interface, id, DEVICE_INFO_KQ_USER_DEFINED_NAME), "");
        EXPECT_EQ(Ask<std::string>(IFGetDeviceInfo, m_interface, id, DEVICE_INFO_ADAPTERNAME), "lo");
        EXPECT_TRUE(Ask<bool8_t>(IFGetDeviceInfo, m_interface, id, DEVICE_INFO_PRIMARY_APP_SWITCHOVER_SUPPORTED));
    }
}

// A module takes a value whole or not at all, and after a refusal the size says that it took nothing.
TEST_F(Modules, ARefusedWriteOfAModulesPortTookNothing) {
    constexpr std::uint64_t kNoFeature = 0xFFFF0;  // below the description, beyond every feature
    Connect({});
    for (const auto& [address, size] : {std::pair<std::uint64_t, std::size_t>{kNoFeature, 8}, {0, 3}}) {
        const Bytes value(size);
        std::size_t taken = size;
        EXPECT_EQ(GCWritePort(m_system, address, value.data(), &taken), GC_ERR_INVALID_ADDRESS);
        EXPECT_EQ(taken, 0U) << "at " << address;
    }
}

// A module delivers a range whole or not at all, and after a refusal the size says that it delivered nothing.
TEST_F(Modules, ARefusedReadOfAModulesPortDeliveredNothing) {
    constexpr std::uint64_t kNoFeature = 0xFFFF0;
    constexpr std::uint64_t kPastTheDescription = 0xFFFF'FFFF'0000;
    constexpr std::size_t kPastTheFirstFeature = 0x108;  // a feature's slot of 256 bytes, and beyond
    constexpr std::uint8_t kUntouched = 0xEE;
    Connect({});
    for (const auto& [address, size] :
         {std::pair<std::uint64_t, std::size_t>{kNoFeature, 8}, {0, kPastTheFirstFeature}, {kPastTheDescription, 8}}) {
        Bytes buffer(size, kUntouched);
        std::size_t delivered = size;
        EXPECT_EQ(GCReadPort(m_system, address, buffer.data(), &delivered), GC_ERR_INVALID_ADDRESS);
        EXPECT_EQ(delivered, 0U) << "at " << address;
        EXPECT_EQ(buffer, Bytes(size, kUntouched)) << "at " << address;
    }
}

// A query that fails delivers nothing, and its size says so, where it once stood as the caller's room.
TEST_F(Modules, AFailedQueryTellsThatItDeliveredNothing) {
    constexpr std::int32_t kUnknown = 0x7FFF'0000;
    constexpr std::size_t kRoom = 64;
    using Query = std::function<GC_ERROR(void*, std::size_t*)>;
    Connect({});
    const std::pair<const char*, Query> kQueries[] = {
        {"DevGetInfo",
         [&](void* buffer, std::size_t* size) {
             return DevGetInfo(m_device, static_cast<DEVICE_INFO_CMD>(kUnknown), nullptr, buffer, size);
         }},
        {"DSGetInfo",
         [&](void* buffer, std::size_t* size) {
             return DSGetInfo(m_stream, static_cast<STREAM_INFO_CMD>(kUnknown), nullptr, buffer, size);
         }},
        {"GCGetPortInfo",
         [&](void* buffer, std::size_t* size) {
             return GCGetPortInfo(m_port, static_cast<PORT_INFO_CMD>(kUnknown), nullptr, buffer, size);
         }},
        {"GCGetPortURLInfo",
         [&](void* buffer, std::size_t* size) {
             return GCGetPortURLInfo(m_system, 7, URL_INFO_URL, nullptr, buffer, size);
         }},
        {"TLGetInterfaceID",
         [&](void* buffer, std::size_t* size) {
             return TLGetInterfaceID(m_system, 99, static_cast<char*>(buffer), size);
         }},
        {"IFGetDeviceInfo",
         [&](void* buffer, std::size_t* size) {
             return IFGetDeviceInfo(m_interface, "no such device", DEVICE_INFO_ID, nullptr, buffer, size);
         }},
        {"DSGetBufferChunkData",
         [&](void* buffer, std::size_t* size) {
             return DSGetBufferChunkData(m_stream, m_device, static_cast<SINGLE_CHUNK_DATA*>(buffer), size);
         }},
    };
    for (const auto& [name, query] : kQueries) {
        std::array<SINGLE_CHUNK_DATA, kRoom> buffer{};
        std::size_t size = kRoom;
        EXPECT_NE(query(buffer.data(), &size), GC_ERR_SUCCESS) << name;
        EXPECT_EQ(size, 0U) << name;
    }
}

TEST_F(Modules, EveryFeatureOfEveryModuleCanBeRead) {
    Connect({});
    for (void* module : {m_system, m_interface, m_device, m_stream}) {
        const Features features(module);
        for (GenApi::IValue* category : GenApi::CCategoryPtr(features.Node("Root"))->GetFeatures()) {
            for (GenApi::IValue* feature : GenApi::CCategoryPtr(category)->GetFeatures()) {
                if (const GenApi::CCommandPtr command(feature); command) {
                    command->Execute();
                    EXPECT_TRUE(command->IsDone());
                } else {
                    EXPECT_NE(feature->ToString(), "") << feature->GetName();
                }
            }
        }
    }
    EXPECT_TRUE(Features(m_system).Node("InterfaceUpdateList"));
    EXPECT_EQ(Ask<std::uint64_t>(DevGetInfo, m_device, DEVICE_INFO_TIMESTAMP_TICK_FREQUENCY), 1'000'000'000U);
}

}  // namespace
}  // namespace kq::test
