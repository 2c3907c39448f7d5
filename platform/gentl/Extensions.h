#pragma once

// What the maker's producer offers beyond the standard. Another producer gives these ids its own meanings, so use them
// only with one that exports the TLIKQ_ functions. Addresses are numbers in host byte order. Where an id means what a
// standard one means, its name carries KQ_, so that this header and the standard's can be included together.

#include "gentl/GenTL.h"

namespace GenICam::Client {

enum INTERFACE_INFO_CMD_EXTENSIONS : std::int32_t {
    INTERFACE_INFO_MAC_STRING = 1000,                      ///< text
    INTERFACE_INFO_MAC = 1001,                             ///< uint64_t
    INTERFACE_INFO_IP_STRING = 1002,                       ///< text
    INTERFACE_INFO_IP = 1003,                              ///< uint32_t
    INTERFACE_INFO_NETMASK_STRING = 1004,                  ///< text
    INTERFACE_INFO_NETMASK = 1005,                         ///< uint32_t
    INTERFACE_INFO_ADVANCED_DEVICE_DISCOVERY_MODE = 1006,  ///< bool8_t
    INTERFACE_INFO_GATEWAY = 1007,                         ///< uint32_t
    INTERFACE_INFO_NAME = 1008,                            ///< text
    INTERFACE_INFO_MTU = 1009,                             ///< uint32_t
    INTERFACE_INFO_LINK_SPEED = 1010,                      ///< uint32_t in Mbit/s
};

enum DEVICE_INFO_CMD_EXTENSIONS : std::int32_t {
    DEVICE_INFO_MANUFACTURER_SPECIFIC_INFO = 1000,         ///< text
    DEVICE_INFO_GVCP_MESSAGE_TIMEOUT = 1001,               ///< uint32_t in ms
    DEVICE_INFO_LOGMSGWRITER_NAME = 1002,                  ///< text
    DEVICE_INFO_KQ_VERSION = 1003,                         ///< text
    DEVICE_INFO_SUPPORTS_USER_DEFINED_NAME = 1004,         ///< bool8_t
    DEVICE_INFO_PERSISTENT_IP_STRING = 1005,               ///< text
    DEVICE_INFO_PERSISTENT_NETMASK_STRING = 1006,          ///< text
    DEVICE_INFO_PERSISTENT_DEFAULT_GATEWAY_STRING = 1007,  ///< text
    DEVICE_INFO_CURRENT_NETMASK_STRING = 1008,             ///< text
    DEVICE_INFO_CURRENT_DEFAULT_GATEWAY_STRING = 1009,     ///< text
    DEVICE_INFO_INTERFACE_COUNT = 1010,                    ///< uint32_t
    DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE = 1011,         ///< bool8_t
    DEVICE_INFO_IP_STRING = 1012,                          ///< text
    DEVICE_INFO_MAC_STRING = 1013,                         ///< text
    DEVICE_INFO_SERIALNUMBER = 1014,                       ///< text
    DEVICE_INFO_KQ_USER_DEFINED_NAME = 1015,               ///< text
    DEVICE_INFO_MAC = 1016,                                ///< uint64_t
    DEVICE_INFO_IP = 1017,                                 ///< uint32_t
    DEVICE_INFO_SUBNET = 1018,                             ///< uint32_t
    DEVICE_INFO_GATEWAY = 1019,                            ///< uint32_t
    DEVICE_INFO_SUPPORTS_IP_LLA = 1020,                    ///< bool8_t
    DEVICE_INFO_SUPPORTS_IP_DHCP = 1021,                   ///< bool8_t
    DEVICE_INFO_SUPPORTS_IP_PERSISTENT = 1022,             ///< bool8_t
    DEVICE_INFO_CURRENT_IP_LLA = 1023,                     ///< bool8_t
    DEVICE_INFO_CURRENT_IP_DHCP = 1024,                    ///< bool8_t
    DEVICE_INFO_CURRENT_IP_PERSISTENT = 1025,              ///< bool8_t
    DEVICE_INFO_TIMESTAMP_TICK_FREQUENCY = 1026,           ///< uint64_t in Hz
    DEVICE_INFO_ADAPTERNAME = 1028,                        ///< text
    DEVICE_INFO_PRIMARY_APP_SWITCHOVER_SUPPORTED = 1029,   ///< bool8_t
    DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE = 1030,      ///< bool8_t
    DEVICE_INFO_PRIMARY_APP_SWITCHOVER_KEY = 1031,         ///< uint32_t; can only be set
    /// bool8_t, of an open device: the producer has given up its session (the heartbeat or the privilege was lost), and
    /// only a new open serves the camera, whether or not it answers again.
    DEVICE_INFO_SESSION_LOST = 1032,
};

enum STREAM_INFO_CMD_EXTENSIONS : std::int32_t {
    STREAM_INFO_NUM_PENDING = 1000,    ///< uint64_t: the buffers that are queued or being filled
    STREAM_INFO_RESEND_PARAMS = 1001,  ///< reserved
};

enum BUFFER_INFO_CMD_EXTENSIONS : std::int32_t {
    BUFFER_INFO_FULL = 1000,                    ///< kq::BufferPODInfo
    BUFFER_INFO_NUM_PACKETS_MISSING = 1001,     ///< uint64_t
    BUFFER_INFO_NUM_PACKETS_RECOVERED = 1002,   ///< uint64_t
    BUFFER_INFO_NUM_RETRANSMITS_ISSUED = 1003,  ///< uint64_t
    BUFFER_INFO_IS_CORRUPT = 1004,              ///< bool8_t
};

#pragma GCC visibility push(default)
extern "C" {

/// Sets DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE or _KEY for the next IFOpenDevice. `type` may be null.
GC_ERROR TLIKQ_IFSetDeviceInfo(IF_HANDLE interface, const char* deviceId, DEVICE_INFO_CMD command, INFO_DATATYPE* type,
                               const void* buffer, std::size_t* size);

/// Sets DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, or DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE for the next DevOpenDataStream.
GC_ERROR TLIKQ_DevSetParam(DEV_HANDLE device, DEVICE_INFO_CMD command, const void* buffer, std::size_t size);

/// DSQueueBuffer with a time-out (0: none), after which the buffer is delivered marked as timed out.
GC_ERROR TLIKQ_DSQueueBufferEx(DS_HANDLE stream, BUFFER_HANDLE buffer, std::uint32_t timeoutMs);

}  // extern "C"
#pragma GCC visibility pop

}  // namespace GenICam::Client

namespace kq {

/// Everything about one delivered buffer: the answer to BUFFER_INFO_FULL.
struct BufferPODInfo {
    GenICam::Client::bool8_t incomplete = 0;
    std::uint64_t size = 0;  ///< the bytes filled
    GenICam::Client::bool8_t aborted = 0;
    GenICam::Client::bool8_t timedOut = 0;
    std::uint64_t frameId = 0;
    std::uint64_t packetsMissing = 0;
    std::uint64_t packetsRecovered = 0;
    std::uint64_t retransmitsIssued = 0;
    std::uint64_t bytesPerPacket = 0;
    std::uint64_t pixelFormat = 0;  ///< a GigE Vision code
    std::uint64_t timestamp = 0;    ///< in the camera's ticks
    std::uint64_t payloadType = 0;  ///< a PAYLOADTYPE_INFO_ID
    std::uint64_t offsetX = 0;
    std::uint64_t offsetY = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t paddingX = 0;
    std::uint64_t paddingY = 0;
    void* userPointer = nullptr;
    void* base = nullptr;
    std::uint64_t imageOffset = 0;
    GenICam::Client::bool8_t corrupt = 0;  ///< the camera's packets contradicted each other or did not fit the buffer
};
static_assert(sizeof(BufferPODInfo) == 168 && offsetof(BufferPODInfo, userPointer) == 136);

}  // namespace kq
