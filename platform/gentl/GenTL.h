/*
 * Declares the binary interface between an application and a loaded producer library. Control goes
 * down a chain of handles: the library is initialised, then a system, an interface, a device and a
 * data stream are opened, and they are closed in the opposite order. Registers are reached through
 * port handles. Image memory is announced to a stream and queued, comes back through the
 * EVENT_NEW_BUFFER event, and is queued again. Queries share one pattern, in which a command id
 * selects the value and the call reports its type and size. The numbers, layouts and signatures
 * are fixed by the standard and cannot change on one side alone.
 */
#pragma once

// The C interface of a GenICam transport-layer producer (GenTL 1.5), under the standard's own names.
// Every function answers a GC_ERROR. A query is made twice: without a buffer for the size, then with one.

#include <cstddef>
#include <cstdint>

namespace GenICam::Client {

using bool8_t = std::uint8_t;

using TL_HANDLE = void*;
using IF_HANDLE = void*;
using DEV_HANDLE = void*;
using DS_HANDLE = void*;
using PORT_HANDLE = void*;
using BUFFER_HANDLE = void*;
using EVENTSRC_HANDLE = void*;
using EVENT_HANDLE = void*;

/// The version of the standard that this header declares, and that our producer implements.
constexpr std::uint32_t GenTLMajorVersion = 1;
// A loaded producer may implement another release than this header declares;
// TL_INFO_GENTL_VER_MAJOR and TL_INFO_GENTL_VER_MINOR ask it for its own.
constexpr std::uint32_t GenTLMinorVersion = 5;

/// As a time-out or a frame count: no limit.
constexpr std::uint64_t GENTL_INFINITE = 0xFFFFFFFFFFFFFFFF;

// What a TLTYPE query answers for GigE Vision. The array has 4 bytes with its closing zero, which
// GenTL counts in the size of a text.
constexpr char TLTypeGEVName[] = "GEV";

// Success is zero and the errors are negative, so compare with GC_ERR_SUCCESS and do not test for
// a true value. A producer's own codes start at -10000 and go down.
enum GC_ERROR_LIST : std::int32_t {
    GC_ERR_SUCCESS = 0,
    GC_ERR_ERROR = -1001,
    GC_ERR_NOT_INITIALIZED = -1002,
    GC_ERR_NOT_IMPLEMENTED = -1003,
    GC_ERR_RESOURCE_IN_USE = -1004,
    GC_ERR_ACCESS_DENIED = -1005,
    GC_ERR_INVALID_HANDLE = -1006,
    GC_ERR_INVALID_ID = -1007,
    GC_ERR_NO_DATA = -1008,
    GC_ERR_INVALID_PARAMETER = -1009,
    GC_ERR_IO = -1010,
    // What EventGetData answers when nothing arrives within its time-out. For a polling loop this
    // is an ordinary outcome and no fault.
    GC_ERR_TIMEOUT = -1011,
    // Ends a wait that EventKill has broken off, so a waiting thread can tell a shutdown from a
    // time-out.
    GC_ERR_ABORT = -1012,
    GC_ERR_INVALID_BUFFER = -1013,
    GC_ERR_NOT_AVAILABLE = -1014,
    GC_ERR_INVALID_ADDRESS = -1015,
    // The second call of a query brought less room than the value needs, for instance because the
    // value grew after its size was asked.
    GC_ERR_BUFFER_TOO_SMALL = -1016,  ///< since 1.4, as are the five below
    GC_ERR_INVALID_INDEX = -1017,
    GC_ERR_PARSING_CHUNK_DATA = -1018,
    GC_ERR_INVALID_VALUE = -1019,
    GC_ERR_RESOURCE_EXHAUSTED = -1020,
    GC_ERR_OUT_OF_MEMORY = -1021,
    GC_ERR_BUSY = -1022,  ///< since 1.5
    GC_ERR_CUSTOM_ID = -10000,
};
using GC_ERROR = std::int32_t;

// Tells the caller how to read the bytes that a query put into its untyped buffer. Check it before
// casting, above all for ids that producers define themselves.
enum INFO_DATATYPE_LIST : std::int32_t {
    INFO_DATATYPE_UNKNOWN = 0,
    INFO_DATATYPE_STRING = 1,
    // Zero-terminated texts in a row with one more zero after the last: "a" and "b" take five
    // bytes.
    INFO_DATATYPE_STRINGLIST = 2,
    INFO_DATATYPE_INT16 = 3,
    INFO_DATATYPE_UINT16 = 4,
    INFO_DATATYPE_INT32 = 5,
    INFO_DATATYPE_UINT32 = 6,
    INFO_DATATYPE_INT64 = 7,
    INFO_DATATYPE_UINT64 = 8,
    INFO_DATATYPE_FLOAT64 = 9,
    INFO_DATATYPE_PTR = 10,
    INFO_DATATYPE_BOOL8 = 11,
    // As wide as size_t in the process, so 4 or 8 bytes. A fixed 64-bit variable is only partly
    // filled on a 32-bit platform.
    INFO_DATATYPE_SIZET = 12,
    INFO_DATATYPE_BUFFER = 13,
    INFO_DATATYPE_PTRDIFF = 14,
    INFO_DATATYPE_CUSTOM_ID = 1000,
};
using INFO_DATATYPE = std::int32_t;

// Serves both GCGetInfo, which needs no handle, and TLGetInfo, which asks an open system.
enum TL_INFO_CMD_LIST : std::int32_t {
    TL_INFO_ID = 0,
    TL_INFO_VENDOR = 1,
    TL_INFO_MODEL = 2,
    TL_INFO_VERSION = 3,
    TL_INFO_TLTYPE = 4,
    TL_INFO_NAME = 5,
    TL_INFO_PATHNAME = 6,
    TL_INFO_DISPLAYNAME = 7,
    TL_INFO_CHAR_ENCODING = 8,     ///< int32_t, a TL_CHAR_ENCODING
    TL_INFO_GENTL_VER_MAJOR = 9,   ///< uint32_t
    TL_INFO_GENTL_VER_MINOR = 10,  ///< uint32_t
    TL_INFO_CUSTOM_ID = 1000,
};
using TL_INFO_CMD = std::int32_t;

// ASCII text is also valid UTF-8, so a reader that decodes UTF-8 copes with both.
enum TL_CHAR_ENCODING_LIST : std::int32_t {
    TL_CHAR_ENCODING_ASCII = 0,
    TL_CHAR_ENCODING_UTF8 = 1,
};
using TL_CHAR_ENCODING = std::int32_t;

// TLGetInterfaceInfo asks these by id, before the interface is opened, and IFGetInfo by handle.
enum INTERFACE_INFO_CMD_LIST : std::int32_t {
    INTERFACE_INFO_ID = 0,
    INTERFACE_INFO_DISPLAYNAME = 1,
    INTERFACE_INFO_TLTYPE = 2,
    // In these lists the ids from here on belong to the producer. The extensions start at this
    // very number, so one id can mean different things in two producers.
    INTERFACE_INFO_CUSTOM_ID = 1000,
};
using INTERFACE_INFO_CMD = std::int32_t;

// What the caller requests in IFOpenDevice. These are not the numbers of DEVICE_ACCESS_STATUS: 3
// asks for control here but reports no access there, so the two must not be compared or cast into
// each other.
enum DEVICE_ACCESS_FLAGS_LIST : std::int32_t {
    DEVICE_ACCESS_UNKNOWN = 0,
    DEVICE_ACCESS_NONE = 1,
    DEVICE_ACCESS_READONLY = 2,
    // Control leaves other applications able to read the device, while exclusive access shuts them
    // out.
    DEVICE_ACCESS_CONTROL = 3,
    DEVICE_ACCESS_EXCLUSIVE = 4,
    DEVICE_ACCESS_CUSTOM_ID = 1000,
};
using DEVICE_ACCESS_FLAGS = std::int32_t;

// What a device reports for DEVICE_INFO_ACCESS_STATUS. It is a snapshot: another application may
// take the device before IFOpenDevice is called, so that call's result still has to be checked.
enum DEVICE_ACCESS_STATUS_LIST : std::int32_t {
    DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    DEVICE_ACCESS_STATUS_READWRITE = 1,
    DEVICE_ACCESS_STATUS_READONLY = 2,
    DEVICE_ACCESS_STATUS_NOACCESS = 3,
    DEVICE_ACCESS_STATUS_BUSY = 4,
    DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
    DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
    DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000,
};
using DEVICE_ACCESS_STATUS = std::int32_t;

// IFGetDeviceInfo asks these by id, without opening the device, and DevGetInfo by handle.
enum DEVICE_INFO_CMD_LIST : std::int32_t {
    DEVICE_INFO_ID = 0,
    DEVICE_INFO_VENDOR = 1,
    DEVICE_INFO_MODEL = 2,
    DEVICE_INFO_TLTYPE = 3,
    DEVICE_INFO_DISPLAYNAME = 4,
    DEVICE_INFO_ACCESS_STATUS = 5,        ///< int32_t
    DEVICE_INFO_USER_DEFINED_NAME = 6,    ///< text
    // The extensions have DEVICE_INFO_SERIALNUMBER as well, which differs by one underscore but
    // has the id 1014.
    DEVICE_INFO_SERIAL_NUMBER = 7,        ///< text
    DEVICE_INFO_VERSION = 8,              ///< text
    // Converts ticks to time: at 125000000 Hz, 1250 ticks are 10000 ns.
    DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,  ///< uint64_t in Hz
    DEVICE_INFO_CUSTOM_ID = 1000,
};
using DEVICE_INFO_CMD = std::int32_t;

// The default lets the buffer being filled finish first; KILL stops at once.
enum ACQ_STOP_FLAGS_LIST : std::int32_t {
    ACQ_STOP_FLAGS_DEFAULT = 0,
    ACQ_STOP_FLAGS_KILL = 1,
    ACQ_STOP_FLAGS_CUSTOM_ID = 1000,
};
using ACQ_STOP_FLAGS = std::int32_t;

enum ACQ_START_FLAGS_LIST : std::int32_t {
    ACQ_START_FLAGS_DEFAULT = 0,
    ACQ_START_FLAGS_CUSTOM_ID = 1000,
};
using ACQ_START_FLAGS = std::int32_t;

// Moves buffers between the input pool, from which the producer takes buffers to fill, and the
// output queue, in which filled ones wait for the application.
enum ACQ_QUEUE_TYPE_LIST : std::int32_t {
    // Hands over queued buffers although they may hold no image, so check their state before using
    // the data.
    ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
    // Drops the waiting deliveries, but the buffers stay announced and can be queued again.
    ACQ_QUEUE_OUTPUT_DISCARD = 1,
    // Includes buffers still waiting in the output queue, so their images are lost.
    ACQ_QUEUE_ALL_TO_INPUT = 2,
    // Unlike ALL_TO_INPUT, leaves the waiting deliveries alone.
    ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
    // Empties both queues, the usual step before buffers are revoked.
    ACQ_QUEUE_ALL_DISCARD = 4,
    ACQ_QUEUE_CUSTOM_ID = 1000,
};
using ACQ_QUEUE_TYPE = std::int32_t;

enum STREAM_INFO_CMD_LIST : std::int32_t {
    STREAM_INFO_ID = 0,                   ///< text
    STREAM_INFO_NUM_DELIVERED = 1,        ///< uint64_t
    // Counts frames lost because no buffer was queued. A rising number means that buffers are
    // given back too slowly or are too few.
    STREAM_INFO_NUM_UNDERRUN = 2,         ///< uint64_t
    STREAM_INFO_NUM_ANNOUNCED = 3,        ///< size_t
    STREAM_INFO_NUM_QUEUED = 4,           ///< size_t
    STREAM_INFO_NUM_AWAIT_DELIVERY = 5,   ///< size_t
    STREAM_INFO_NUM_STARTED = 6,          ///< uint64_t
    STREAM_INFO_PAYLOAD_SIZE = 7,         ///< size_t
    STREAM_INFO_IS_GRABBING = 8,          ///< bool8_t
    // If true, size the buffers by STREAM_INFO_PAYLOAD_SIZE; otherwise the payload size comes from
    // the remote device's own features.
    STREAM_INFO_DEFINES_PAYLOADSIZE = 9,  ///< bool8_t
    STREAM_INFO_TLTYPE = 10,              ///< text
    STREAM_INFO_NUM_CHUNKS_MAX = 11,      ///< size_t
    // Acquisition needs at least this many announced buffers.
    STREAM_INFO_NUM_ANNOUNCE_MIN = 12,    ///< size_t
    STREAM_INFO_BUF_ALIGNMENT = 13,       ///< size_t
    STREAM_INFO_CUSTOM_ID = 1000,
};
using STREAM_INFO_CMD = std::int32_t;

// The types differ between neighbouring ids, and the size_t ones vary with the platform, so a
// caller should size its variable by the type noted beside the id.
enum BUFFER_INFO_CMD_LIST : std::int32_t {
    BUFFER_INFO_BASE = 0,                         ///< pointer
    BUFFER_INFO_SIZE = 1,                         ///< size_t
    BUFFER_INFO_USER_PTR = 2,                     ///< pointer
    // In ticks of the device's clock, while BUFFER_INFO_TIMESTAMP_NS is in nanoseconds.
    BUFFER_INFO_TIMESTAMP = 3,                    ///< uint64_t
    BUFFER_INFO_NEW_DATA = 4,                     ///< bool8_t
    BUFFER_INFO_IS_QUEUED = 5,                    ///< bool8_t
    BUFFER_INFO_IS_ACQUIRING = 6,                 ///< bool8_t
    // Part of the data is missing. Such a buffer is delivered like a good one, so test this before
    // using the image.
    BUFFER_INFO_IS_INCOMPLETE = 7,                ///< bool8_t
    BUFFER_INFO_TLTYPE = 8,                       ///< text
    BUFFER_INFO_SIZE_FILLED = 9,                  ///< size_t
    BUFFER_INFO_WIDTH = 10,                       ///< size_t
    BUFFER_INFO_HEIGHT = 11,                      ///< size_t
    BUFFER_INFO_XOFFSET = 12,                     ///< size_t
    BUFFER_INFO_YOFFSET = 13,                     ///< size_t
    // Bytes added at the end of a line, so they belong to the line pitch: 1022 one-byte pixels
    // with a padding of 2 make lines of 1024 bytes.
    BUFFER_INFO_XPADDING = 14,                    ///< size_t
    BUFFER_INFO_YPADDING = 15,                    ///< size_t
    BUFFER_INFO_FRAMEID = 16,                     ///< uint64_t
    BUFFER_INFO_IMAGEPRESENT = 17,                ///< bool8_t
    // Counted from BUFFER_INFO_BASE; the image need not start at the first byte.
    BUFFER_INFO_IMAGEOFFSET = 18,                 ///< size_t
    BUFFER_INFO_PAYLOADTYPE = 19,                 ///< size_t
    BUFFER_INFO_PIXELFORMAT = 20,                 ///< uint64_t
    // Says which list of codes BUFFER_INFO_PIXELFORMAT comes from. The same number can stand for
    // different formats in two lists, so read both.
    BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,       ///< uint64_t
    // May be smaller than BUFFER_INFO_HEIGHT when a camera ends a frame early, as with triggered
    // line scanning.
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,       ///< size_t
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,  ///< size_t
    BUFFER_INFO_CHUNKLAYOUTID = 24,               ///< uint64_t
    BUFFER_INFO_FILENAME = 25,                    ///< text
    BUFFER_INFO_PIXEL_ENDIANNESS = 26,            ///< int32_t, a PIXELENDIANNESS
    // If 1200 bytes are sent to a buffer of 1000, this is 1200, BUFFER_INFO_SIZE is 1000 and
    // BUFFER_INFO_DATA_LARGER_THAN_BUFFER is true.
    BUFFER_INFO_DATA_SIZE = 27,                   ///< size_t: what was sent, even when it did not fit
    BUFFER_INFO_TIMESTAMP_NS = 28,                ///< uint64_t
    BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,     ///< bool8_t
    BUFFER_INFO_CONTAINS_CHUNKDATA = 30,          ///< bool8_t
    BUFFER_INFO_CUSTOM_ID = 1000,
};
using BUFFER_INFO_CMD = std::int32_t;

enum PAYLOADTYPE_INFO_ID_LIST : std::int32_t {
    PAYLOAD_TYPE_UNKNOWN = 0,
    PAYLOAD_TYPE_IMAGE = 1,
    PAYLOAD_TYPE_RAW_DATA = 2,
    PAYLOAD_TYPE_FILE = 3,
    PAYLOAD_TYPE_CHUNK_DATA = 4,
    PAYLOAD_TYPE_JPEG = 5,
    PAYLOAD_TYPE_JPEG2000 = 6,
    PAYLOAD_TYPE_H264 = 7,
    PAYLOAD_TYPE_CHUNK_ONLY = 8,
    PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
    // The buffer holds several parts, which DSGetNumBufferParts counts and DSGetBufferPartInfo
    // describes one by one.
    PAYLOAD_TYPE_MULTI_PART = 10,
    PAYLOAD_TYPE_CUSTOM_ID = 1000,
};
using PAYLOADTYPE_INFO_ID = std::int32_t;

enum PIXELFORMAT_NAMESPACE_ID_LIST : std::int32_t {
    PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
    PIXELFORMAT_NAMESPACE_GEV = 1,
    PIXELFORMAT_NAMESPACE_IIDC = 2,
    PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
    PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
    PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000,
};
using PIXELFORMAT_NAMESPACE_ID = std::int32_t;

enum PIXELENDIANNESS_LIST : std::int32_t {
    PIXELENDIANNESS_UNKNOWN = 0,
    PIXELENDIANNESS_LITTLE = 1,
    PIXELENDIANNESS_BIG = 2,
};
using PIXELENDIANNESS = std::int32_t;

// Numbered independently of BUFFER_INFO_CMD: the width is 5 here and 10 there, and there is no id
// for vertical padding.
enum BUFFER_PART_INFO_CMD_LIST : std::int32_t {
    BUFFER_PART_INFO_BASE = 0,                    ///< pointer
    BUFFER_PART_INFO_DATA_SIZE = 1,               ///< size_t
    BUFFER_PART_INFO_DATA_TYPE = 2,               ///< size_t, a PARTDATATYPE_ID
    BUFFER_PART_INFO_DATA_FORMAT = 3,             ///< uint64_t
    BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,   ///< uint64_t, a PIXELFORMAT_NAMESPACE_ID
    BUFFER_PART_INFO_WIDTH = 5,                   ///< size_t
    BUFFER_PART_INFO_HEIGHT = 6,                  ///< size_t
    BUFFER_PART_INFO_XOFFSET = 7,                 ///< size_t
    BUFFER_PART_INFO_YOFFSET = 8,                 ///< size_t
    BUFFER_PART_INFO_XPADDING = 9,                ///< size_t
    BUFFER_PART_INFO_SOURCE_ID = 10,              ///< uint64_t
    BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,  ///< size_t
    BUFFER_PART_INFO_CUSTOM_ID = 1000,
};
using BUFFER_PART_INFO_CMD = std::int32_t;

// A planar type marks a part that holds one plane of an image, so the other planes have to be
// gathered from further parts of the same buffer.
enum PARTDATATYPE_ID_LIST : std::int32_t {
    PART_DATATYPE_UNKNOWN = 0,
    PART_DATATYPE_2D_IMAGE = 1,
    PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
    PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
    PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
    PART_DATATYPE_3D_IMAGE = 5,
    PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
    PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
    PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
    PART_DATATYPE_CONFIDENCE_MAP = 9,
    PART_DATATYPE_CUSTOM_ID = 1000,
};
using PARTDATATYPE_ID = std::int32_t;

enum PORT_INFO_CMD_LIST : std::int32_t {
    PORT_INFO_ID = 0,
    PORT_INFO_VENDOR = 1,
    PORT_INFO_MODEL = 2,
    PORT_INFO_TLTYPE = 3,
    PORT_INFO_MODULE = 4,
    PORT_INFO_LITTLE_ENDIAN = 5,
    PORT_INFO_BIG_ENDIAN = 6,
    PORT_INFO_ACCESS_READ = 7,
    PORT_INFO_ACCESS_WRITE = 8,
    PORT_INFO_ACCESS_NA = 9,
    PORT_INFO_ACCESS_NI = 10,
    PORT_INFO_VERSION = 11,
    PORT_INFO_PORTNAME = 12,
    PORT_INFO_CUSTOM_ID = 1000,
};
using PORT_INFO_CMD = std::int32_t;

// Queried by index through GCGetPortURLInfo, since a port can offer several description files.
enum URL_INFO_CMD_LIST : std::int32_t {
    URL_INFO_URL = 0,
    URL_INFO_SCHEMA_VER_MAJOR = 1,
    URL_INFO_SCHEMA_VER_MINOR = 2,
    URL_INFO_FILE_VER_MAJOR = 3,
    URL_INFO_FILE_VER_MINOR = 4,
    URL_INFO_FILE_VER_SUBMINOR = 5,
    URL_INFO_FILE_SHA1_HASH = 6,         ///< 20 bytes
    // With URL_SCHEME_LOCAL the file lies in the port's own registers: read the number of bytes
    // given by URL_INFO_FILE_SIZE from this address with GCReadPort.
    URL_INFO_FILE_REGISTER_ADDRESS = 7,  ///< uint64_t
    URL_INFO_FILE_SIZE = 8,              ///< uint64_t
    URL_INFO_SCHEME = 9,                 ///< int32_t, a URL_SCHEME_ID
    URL_INFO_FILENAME = 10,              ///< text
    URL_INFO_CUSTOM_ID = 1000,
};
using URL_INFO_CMD = std::int32_t;

enum URL_SCHEME_ID_LIST : std::int32_t {
    URL_SCHEME_LOCAL = 0,
    URL_SCHEME_HTTP = 1,
    URL_SCHEME_FILE = 2,
    URL_SCHEME_CUSTOM_ID = 1000,
};
using URL_SCHEME_ID = std::int32_t;

enum EVENT_TYPE_LIST : std::int32_t {
    EVENT_ERROR = 0,
    EVENT_NEW_BUFFER = 1,
    EVENT_FEATURE_INVALIDATE = 2,
    EVENT_FEATURE_CHANGE = 3,
    EVENT_REMOTE_DEVICE = 4,
    // Equal to the name above, so a switch cannot have a case for both.
    EVENT_FEATURE_DEVEVENT = EVENT_REMOTE_DEVICE,  ///< its older name
    EVENT_MODULE = 5,
    EVENT_CUSTOM_ID = 1000,
};
using EVENT_TYPE = std::int32_t;

enum EVENT_INFO_CMD_LIST : std::int32_t {
    EVENT_EVENT_TYPE = 0,          ///< int32_t
    EVENT_NUM_IN_QUEUE = 1,        ///< size_t
    EVENT_NUM_FIRED = 2,           ///< uint64_t
    // The largest event to expect, and so the size of a buffer that suits repeated EventGetData
    // calls.
    EVENT_SIZE_MAX = 3,            ///< size_t
    EVENT_INFO_DATA_SIZE_MAX = 4,  ///< size_t
    EVENT_INFO_CUSTOM_ID = 1000,
};
using EVENT_INFO_CMD = std::int32_t;

// Picks values out of the bytes that EventGetData delivered, so that a consumer need not know
// their layout.
enum EVENT_DATA_INFO_CMD_LIST : std::int32_t {
    EVENT_DATA_ID = 0,
    EVENT_DATA_VALUE = 1,
    EVENT_DATA_NUMID = 2,
    EVENT_DATA_CUSTOM_ID = 1000,
};
using EVENT_DATA_INFO_CMD = std::int32_t;

/// What EventGetData delivers for EVENT_NEW_BUFFER.
struct EVENT_NEW_BUFFER_DATA {
    // The same handle that announcing the buffer returned; pass it to DSQueueBuffer when the data
    // has been used.
    BUFFER_HANDLE BufferHandle;
    // The pointer given when the buffer was announced, handed back so that the application finds
    // its own object without a search.
    void* pUserPointer;
};

// One access of a stacked call. The caller owns the memory at pBuffer, which must hold Size bytes
// until the call returns.
struct PORT_REGISTER_STACK_ENTRY {
    std::uint64_t Address;
    void* pBuffer;
    std::size_t Size;
};

struct SINGLE_CHUNK_DATA {
    std::uint64_t ChunkID;
    // Counted from the base of the buffer, not from the previous chunk.
    std::ptrdiff_t ChunkOffset;
    std::size_t ChunkLength;
};

// A consumer loads these at run time; `decltype(&GCInitLib)` is the type of its pointer to one.
#pragma GCC visibility push(default)
extern "C" {

GC_ERROR GCGetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size);
// The last error is kept per thread, so ask on the thread whose call failed and before it makes
// another.
GC_ERROR GCGetLastError(GC_ERROR* code, char* text, std::size_t* size);
// Comes before the other modules are used and is paired with GCCloseLib.
GC_ERROR GCInitLib();
GC_ERROR GCCloseLib();

// On entry *size is the number of bytes wanted, and on return the number transferred.
GC_ERROR GCReadPort(PORT_HANDLE port, std::uint64_t address, void* buffer, std::size_t* size);
GC_ERROR GCWritePort(PORT_HANDLE port, std::uint64_t address, const void* buffer, std::size_t* size);
GC_ERROR GCGetPortURL(PORT_HANDLE port, char* text, std::size_t* size);
GC_ERROR GCGetPortInfo(PORT_HANDLE port, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size);

GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type, EVENT_HANDLE* event);
// Takes the source and the type, not the event handle. That handle must not be used afterwards.
GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type);
// Blocks for up to timeoutMs, or without limit for GENTL_INFINITE, until EventKill ends the wait.
GC_ERROR EventGetData(EVENT_HANDLE event, void* buffer, std::size_t* size, std::uint64_t timeoutMs);
GC_ERROR EventGetDataInfo(EVENT_HANDLE event, const void* data, std::size_t dataSize, EVENT_DATA_INFO_CMD command,
                          INFO_DATATYPE* type, void* buffer, std::size_t* size);
GC_ERROR EventGetInfo(EVENT_HANDLE event, EVENT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size);
GC_ERROR EventFlush(EVENT_HANDLE event);
GC_ERROR EventKill(EVENT_HANDLE event);

GC_ERROR TLOpen(TL_HANDLE* system);
GC_ERROR TLClose(TL_HANDLE system);
GC_ERROR TLGetInfo(TL_HANDLE system, TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size);
GC_ERROR TLGetNumInterfaces(TL_HANDLE system, std::uint32_t* count);
// Indices run from 0 to the count less one. They refer to the list made by the last
// TLUpdateInterfaceList, so update first, then count, then ask for the ids.
GC_ERROR TLGetInterfaceID(TL_HANDLE system, std::uint32_t index, char* text, std::size_t* size);
GC_ERROR TLGetInterfaceInfo(TL_HANDLE system, const char* interfaceId, INTERFACE_INFO_CMD command, INFO_DATATYPE* type,
                            void* buffer, std::size_t* size);
GC_ERROR TLOpenInterface(TL_HANDLE system, const char* interfaceId, IF_HANDLE* interface);
GC_ERROR TLUpdateInterfaceList(TL_HANDLE system, bool8_t* changed, std::uint64_t timeoutMs);

GC_ERROR IFClose(IF_HANDLE interface);
GC_ERROR IFGetInfo(IF_HANDLE interface, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                   std::size_t* size);
GC_ERROR IFGetNumDevices(IF_HANDLE interface, std::uint32_t* count);
GC_ERROR IFGetDeviceID(IF_HANDLE interface, std::uint32_t index, char* text, std::size_t* size);
// Searches for devices anew. IFGetNumDevices and IFGetDeviceID answer from the list it leaves, so
// earlier indices may then mean other devices.
GC_ERROR IFUpdateDeviceList(IF_HANDLE interface, bool8_t* changed, std::uint64_t timeoutMs);
GC_ERROR IFGetDeviceInfo(IF_HANDLE interface, const char* deviceId, DEVICE_INFO_CMD command, INFO_DATATYPE* type,
                         void* buffer, std::size_t* size);
GC_ERROR IFOpenDevice(IF_HANDLE interface, const char* deviceId, DEVICE_ACCESS_FLAGS access, DEV_HANDLE* device);

// Gives the port of the camera itself. The device handle can also serve as a port, but it then
// reaches the producer's own device module.
GC_ERROR DevGetPort(DEV_HANDLE device, PORT_HANDLE* remotePort);
GC_ERROR DevGetNumDataStreams(DEV_HANDLE device, std::uint32_t* count);
GC_ERROR DevGetDataStreamID(DEV_HANDLE device, std::uint32_t index, char* text, std::size_t* size);
GC_ERROR DevOpenDataStream(DEV_HANDLE device, const char* streamId, DS_HANDLE* stream);
GC_ERROR DevGetInfo(DEV_HANDLE device, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size);
GC_ERROR DevClose(DEV_HANDLE device);

// The memory stays the caller's and must remain valid until DSRevokeBuffer. Announcing does not
// queue it, so a DSQueueBuffer call has to follow.
GC_ERROR DSAnnounceBuffer(DS_HANDLE stream, void* memory, std::size_t size, void* userPointer, BUFFER_HANDLE* buffer);
// Here the producer owns the memory and frees it when the buffer is revoked, so pointers into it
// end there.
GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE stream, std::size_t size, void* userPointer, BUFFER_HANDLE* buffer);
GC_ERROR DSFlushQueue(DS_HANDLE stream, ACQ_QUEUE_TYPE operation);
// A frameCount of GENTL_INFINITE runs until DSStopAcquisition.
GC_ERROR DSStartAcquisition(DS_HANDLE stream, ACQ_START_FLAGS flags, std::uint64_t frameCount);
GC_ERROR DSStopAcquisition(DS_HANDLE stream, ACQ_STOP_FLAGS flags);
GC_ERROR DSGetInfo(DS_HANDLE stream, STREAM_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size);
GC_ERROR DSGetBufferID(DS_HANDLE stream, std::uint32_t index, BUFFER_HANDLE* buffer);
GC_ERROR DSClose(DS_HANDLE stream);
// Returns the pointers given at the announcement, so the caller can free what it allocated.
GC_ERROR DSRevokeBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer, void** memory, void** userPointer);
GC_ERROR DSQueueBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer);
GC_ERROR DSGetBufferInfo(DS_HANDLE stream, BUFFER_HANDLE handle, BUFFER_INFO_CMD command, INFO_DATATYPE* type,
                         void* buffer, std::size_t* size);

// Since GenTL 1.1.
GC_ERROR GCGetNumPortURLs(PORT_HANDLE port, std::uint32_t* count);
GC_ERROR GCGetPortURLInfo(PORT_HANDLE port, std::uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type,
                          void* buffer, std::size_t* size);
// Makes several accesses in one call. On entry *count is the number of entries, and on return the
// number that succeeded, which shows where a failed call stopped.
GC_ERROR GCReadPortStacked(PORT_HANDLE port, PORT_REGISTER_STACK_ENTRY* entries, std::size_t* count);
GC_ERROR GCWritePortStacked(PORT_HANDLE port, PORT_REGISTER_STACK_ENTRY* entries, std::size_t* count);

// Since GenTL 1.3.
GC_ERROR DSGetBufferChunkData(DS_HANDLE stream, BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, std::size_t* count);

// Since GenTL 1.4.
GC_ERROR IFGetParentTL(IF_HANDLE interface, TL_HANDLE* system);
// Leads back to the handle of the parent; it opens nothing, so there is nothing extra to close.
GC_ERROR DevGetParentIF(DEV_HANDLE device, IF_HANDLE* interface);
GC_ERROR DSGetParentDev(DS_HANDLE stream, DEV_HANDLE* device);

// Since GenTL 1.5.
GC_ERROR DSGetNumBufferParts(DS_HANDLE stream, BUFFER_HANDLE buffer, std::uint32_t* count);
GC_ERROR DSGetBufferPartInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, std::uint32_t partIndex,
                             BUFFER_PART_INFO_CMD command, INFO_DATATYPE* type, void* value, std::size_t* size);

}  // extern "C"
#pragma GCC visibility pop

}  // namespace GenICam::Client
