// The exported functions. Each turns handles into objects and exceptions into codes, and does nothing else.

#include <cstdio>
#include <utility>

#include "producer/Device.h"
#include "producer/System.h"
#include "producer/stream/Stream.h"

namespace kq::producer {
namespace {

/// Plain data: a thread-local object with a destructor would keep the library from being unloaded.
struct LastError {
    GC_ERROR code = GC_ERR_SUCCESS;
    char text[256] = "no error";
};

thread_local LastError g_lastError;
std::atomic<bool> g_initialised = false;

GC_ERROR Fail(GC_ERROR code, const char* text) {
    g_lastError.code = code;
    std::snprintf(g_lastError.text, sizeof(g_lastError.text), "%s", text);
    return code;
}

template <typename Body>
GC_ERROR Guard(const Body& body) {
    try {
        body();
        return GC_ERR_SUCCESS;
    } catch (const Error& error) {
        return Fail(error.Code(), error.what());
    } catch (const std::system_error& error) {
        return Fail(GC_ERR_IO, error.what());
    } catch (const std::exception& error) {
        return Fail(GC_ERR_ERROR, error.what());
    } catch (...) {  // a C caller cannot take an exception of any kind
        return Fail(GC_ERR_ERROR, "an unknown failure");
    }
}

template <typename Body>
GC_ERROR Call(const Body& body) {
    return g_initialised ? Guard(body) : Fail(GC_ERR_NOT_INITIALIZED, "GCInitLib has not been called");
}

template <typename T>
std::shared_ptr<T> Find(Handle handle) {
    return HandleTable::Instance().Find<T>(handle);
}

/// Gets a handle from a module, but only when there is a place to put it.
template <typename Parent, typename Opener>
void Open(Handle parent, Handle* result, const Opener& open) {
    const auto module = Find<Parent>(parent);
    Required(result);
    *result = open(*module);
}

/// Tells the module through which an open T was opened.
template <typename T>
void TellParent(Handle handle, Handle* parent) {
    Find<T>(handle);
    *Required(parent) = HandleTable::Instance().ParentOf(handle);
}

template <typename T>
void Close(Handle handle) {
    HandleTable::Instance().Close(Find<T>(handle)->GetHandle());
}

Handle OpenSystem() {
    static std::mutex lock;
    static std::weak_ptr<Object> current;
    const std::lock_guard opening(lock);
    RequireClosed(current, "the system");
    const auto system = std::make_shared<System>();
    current = system;
    return HandleTable::Instance().Add(system, nullptr);
}

template <typename T>
void TellIfAsked(T value, T* place) {
    if (place != nullptr) {
        *place = value;
    }
}

void TellCount(const std::vector<std::string>& list, std::uint32_t* count) {
    *Required(count) = static_cast<std::uint32_t>(list.size());
}

/// Runs a query whose answer is told through `size`, which holds the caller's room. Until there is an answer the size
/// says 0, so that a query that fails does not claim to have delivered anything.
template <typename Query>
auto Asked(std::size_t* size, const Query& query) {
    const std::size_t room = std::exchange(*Required(size), 0);
    auto answer = query();
    *size = room;
    return answer;
}

/// A query's answer, or a failure that says that it delivered nothing.
template <typename Query>
void Answer(const Query& query, INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    Asked(size, query).CopyTo(type, buffer, size);
}

void TellChunks(const std::vector<gev::Chunk>& found, SINGLE_CHUNK_DATA* chunks, std::size_t* count) {
    const std::size_t room = std::exchange(*Required(count), found.size());
    if (chunks == nullptr) {
        return;
    }
    RequireRoom(room, found.size());
    for (const gev::Chunk& chunk : found) {
        *chunks++ = {chunk.id, static_cast<std::ptrdiff_t>(chunk.offset), chunk.size};
    }
}

os::ByteView BytesAt(const void* data, std::size_t size) {
    return {static_cast<const std::uint8_t*>(Required(data)), size};
}

/// Leaves in `size` the bytes at the front of the buffer that hold the port's, also when it fails.
void ReadPort(Port& port, std::uint64_t address, void* buffer, std::size_t& size) {
    const std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(Required(buffer)), size);
    size = 0;
    port.Read(address, bytes, size);
}

/// Leaves in `size` the bytes that the port is known to have taken, also when it fails.
void WritePort(Port& port, std::uint64_t address, const void* buffer, std::size_t& size) {
    const os::ByteView bytes = BytesAt(buffer, size);
    size = 0;
    port.Write(address, bytes, size);
}

/// Leaves in `count` the number of entries that succeeded.
template <typename Transfer>
void TransferStack(Port& port, const PORT_REGISTER_STACK_ENTRY* entries, std::size_t& count, Transfer transfer) {
    for (const auto& entry : std::span(Required(entries), std::exchange(count, 0))) {
        std::size_t size = entry.Size;
        transfer(port, entry.Address, entry.pBuffer, size);
        ++count;
    }
}

}  // namespace
}  // namespace kq::producer

using namespace kq::producer;

namespace GenICam::Client {

// The library

GC_ERROR GCInitLib() {
    return Guard([] {
        if (g_initialised.exchange(true)) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "the library is already initialised");
        }
    });
}

GC_ERROR GCCloseLib() {
    return Call([&] {
        HandleTable::Instance().CloseChildren(nullptr);
        g_initialised = false;
    });
}

GC_ERROR GCGetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    return Call([&] { Answer([&] { return ProducerInfo(command); }, type, buffer, size); });
}

GC_ERROR GCGetLastError(GC_ERROR* code, char* text, std::size_t* size) {
    // Asking must not replace the error that is asked for.
    const LastError last = g_lastError;
    const GC_ERROR result = Guard([&] {
        *Required(code) = last.code;
        Info::Text(last.text).CopyTo(nullptr, text, size);
    });
    g_lastError = last;
    return result;
}

// Ports

GC_ERROR GCReadPort(PORT_HANDLE port, std::uint64_t address, void* buffer, std::size_t* size) {
    return Call([&] { ReadPort(*Find<Port>(port), address, buffer, *Required(size)); });
}

GC_ERROR GCWritePort(PORT_HANDLE port, std::uint64_t address, const void* buffer, std::size_t* size) {
    return Call([&] { WritePort(*Find<Port>(port), address, buffer, *Required(size)); });
}

GC_ERROR GCReadPortStacked(PORT_HANDLE port, PORT_REGISTER_STACK_ENTRY* entries, std::size_t* count) {
    return Call([&] { TransferStack(*Find<Port>(port), entries, *Required(count), ReadPort); });
}

GC_ERROR GCWritePortStacked(PORT_HANDLE port, PORT_REGISTER_STACK_ENTRY* entries, std::size_t* count) {
    return Call([&] { TransferStack(*Find<Port>(port), entries, *Required(count), WritePort); });
}

GC_ERROR GCGetPortInfo(PORT_HANDLE port, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Port>(port)->GetPortInfo(command); }, type, buffer, size); });
}

GC_ERROR GCGetPortURL(PORT_HANDLE port, char* text, std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Port>(port)->GetUrlInfo(0, URL_INFO_URL); }, nullptr, text, size); });
}

GC_ERROR GCGetNumPortURLs(PORT_HANDLE port, std::uint32_t* count) {
    return Call([&] { TellCount(Find<Port>(port)->Urls(), count); });
}

GC_ERROR GCGetPortURLInfo(PORT_HANDLE port, std::uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type,
                          void* buffer, std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Port>(port)->GetUrlInfo(index, command); }, type, buffer, size); });
}

// Events

GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type, EVENT_HANDLE* event) {
    return Call([&] { Open<Module>(source, event, [&](Module& module) { return module.RegisterEvent(type); }); });
}

GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type) {
    return Call([&] { Find<Module>(source)->UnregisterEvent(type); });
}

GC_ERROR EventGetData(EVENT_HANDLE event, void* buffer, std::size_t* size, std::uint64_t timeoutMs) {
    GC_ERROR outcome = GC_ERR_SUCCESS;
    const GC_ERROR result =
        Call([&] { outcome = Find<Event>(event)->Wait(Required(buffer), *Required(size), DeadlineAfter(timeoutMs)); });
    return outcome == GC_ERR_SUCCESS ? result : Fail(outcome, "no event arrived");
}

GC_ERROR EventGetDataInfo(EVENT_HANDLE event, const void* data, std::size_t dataSize, EVENT_DATA_INFO_CMD command,
                          INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Find<Event>(event)->GetDataInfo(BytesAt(data, dataSize), command); }, type, buffer, size);
    });
}

GC_ERROR EventGetInfo(EVENT_HANDLE event, EVENT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                      std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Event>(event)->GetInfo(command); }, type, buffer, size); });
}

GC_ERROR EventFlush(EVENT_HANDLE event) {
    return Call([&] { Find<Event>(event)->Flush(); });
}

GC_ERROR EventKill(EVENT_HANDLE event) {
    return Call([&] { Find<Event>(event)->Kill(); });
}

// The system

GC_ERROR TLOpen(TL_HANDLE* system) {
    return Call([&] {
        Required(system);
        *system = OpenSystem();
    });
}

GC_ERROR TLClose(TL_HANDLE system) {
    return Call([&] { Close<System>(system); });
}

GC_ERROR TLGetInfo(TL_HANDLE system, TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    return Call([&] {
        Find<System>(system);
        Answer([&] { return ProducerInfo(command); }, type, buffer, size);
    });
}

GC_ERROR TLUpdateInterfaceList(TL_HANDLE system, bool8_t* changed, std::uint64_t /*timeoutMs*/) {
    return Call([&] { TellIfAsked<bool8_t>(Find<System>(system)->UpdateInterfaceList(), changed); });
}

GC_ERROR TLGetNumInterfaces(TL_HANDLE system, std::uint32_t* count) {
    return Call([&] { TellCount(Find<System>(system)->InterfaceIds(), count); });
}

GC_ERROR TLGetInterfaceID(TL_HANDLE system, std::uint32_t index, char* text, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Info::Text(ElementAt(Find<System>(system)->InterfaceIds(), index)); }, nullptr, text, size);
    });
}

GC_ERROR TLGetInterfaceInfo(TL_HANDLE system, const char* interfaceId, INTERFACE_INFO_CMD command, INFO_DATATYPE* type,
                            void* buffer, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Find<System>(system)->GetInterfaceInfo(Required(interfaceId), command); }, type, buffer,
               size);
    });
}

GC_ERROR TLOpenInterface(TL_HANDLE system, const char* interfaceId, IF_HANDLE* interface) {
    return Call([&] {
        Open<System>(system, interface, [&](System& parent) { return parent.OpenInterface(Required(interfaceId)); });
    });
}

// Interfaces

GC_ERROR IFClose(IF_HANDLE interface) {
    return Call([&] { Close<Interface>(interface); });
}

GC_ERROR IFGetParentTL(IF_HANDLE interface, TL_HANDLE* system) {
    return Call([&] { TellParent<Interface>(interface, system); });
}

GC_ERROR IFGetInfo(IF_HANDLE interface, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                   std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Interface>(interface)->GetInfo(command); }, type, buffer, size); });
}

GC_ERROR IFUpdateDeviceList(IF_HANDLE interface, bool8_t* changed, std::uint64_t timeoutMs) {
    return Call(
        [&] { TellIfAsked<bool8_t>(Find<Interface>(interface)->UpdateDeviceList(DeadlineAfter(timeoutMs)), changed); });
}

GC_ERROR IFGetNumDevices(IF_HANDLE interface, std::uint32_t* count) {
    return Call([&] { TellCount(Find<Interface>(interface)->DeviceIds(), count); });
}

GC_ERROR IFGetDeviceID(IF_HANDLE interface, std::uint32_t index, char* text, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Info::Text(ElementAt(Find<Interface>(interface)->DeviceIds(), index)); }, nullptr, text,
               size);
    });
}

GC_ERROR IFGetDeviceInfo(IF_HANDLE interface, const char* deviceId, DEVICE_INFO_CMD command, INFO_DATATYPE* type,
                         void* buffer, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Find<Interface>(interface)->GetDeviceInfo(Required(deviceId), command); }, type, buffer,
               size);
    });
}

GC_ERROR TLIKQ_IFSetDeviceInfo(IF_HANDLE interface, const char* deviceId, DEVICE_INFO_CMD command,
                               INFO_DATATYPE* /*type*/, const void* buffer, std::size_t* size) {
    return Call(
        [&] { Find<Interface>(interface)->SetDeviceInfo(Required(deviceId), command, buffer, *Required(size)); });
}

GC_ERROR IFOpenDevice(IF_HANDLE interface, const char* deviceId, DEVICE_ACCESS_FLAGS access, DEV_HANDLE* device) {
    return Call([&] {
        Open<Interface>(interface, device,
                        [&](Interface& parent) { return parent.OpenDevice(Required(deviceId), access); });
    });
}

// Devices

GC_ERROR DevClose(DEV_HANDLE device) {
    return Call([&] { Close<Device>(device); });
}

GC_ERROR DevGetParentIF(DEV_HANDLE device, IF_HANDLE* interface) {
    return Call([&] { TellParent<Device>(device, interface); });
}

GC_ERROR DevGetInfo(DEV_HANDLE device, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Device>(device)->GetInfo(command); }, type, buffer, size); });
}

GC_ERROR TLIKQ_DevSetParam(DEV_HANDLE device, DEVICE_INFO_CMD command, const void* buffer, std::size_t size) {
    return Call([&] { Find<Device>(device)->SetParameter(command, buffer, size); });
}

GC_ERROR DevGetPort(DEV_HANDLE device, PORT_HANDLE* remotePort) {
    return Call([&] { Open<Device>(device, remotePort, [](Device& parent) { return parent.GetRemotePort(); }); });
}

GC_ERROR DevGetNumDataStreams(DEV_HANDLE device, std::uint32_t* count) {
    return Call([&] { TellCount(Find<Device>(device)->StreamIds(), count); });
}

GC_ERROR DevGetDataStreamID(DEV_HANDLE device, std::uint32_t index, char* text, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Info::Text(ElementAt(Find<Device>(device)->StreamIds(), index)); }, nullptr, text, size);
    });
}

GC_ERROR DevOpenDataStream(DEV_HANDLE device, const char* streamId, DS_HANDLE* stream) {
    return Call(
        [&] { Open<Device>(device, stream, [&](Device& parent) { return parent.OpenStream(Required(streamId)); }); });
}

// Streams

GC_ERROR DSClose(DS_HANDLE stream) {
    return Call([&] { Close<Stream>(stream); });
}

GC_ERROR DSGetParentDev(DS_HANDLE stream, DEV_HANDLE* device) {
    return Call([&] { TellParent<Stream>(stream, device); });
}

GC_ERROR DSGetInfo(DS_HANDLE stream, STREAM_INFO_CMD command, INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    return Call([&] { Answer([&] { return Find<Stream>(stream)->GetInfo(command); }, type, buffer, size); });
}

GC_ERROR DSAnnounceBuffer(DS_HANDLE stream, void* memory, std::size_t size, void* userPointer, BUFFER_HANDLE* buffer) {
    return Call([&] {
        Open<Stream>(stream, buffer,
                     [&](Stream& parent) { return parent.Announce(Required(memory), size, userPointer); });
    });
}

GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE stream, std::size_t size, void* userPointer, BUFFER_HANDLE* buffer) {
    return Call([&] {
        Open<Stream>(stream, buffer, [&](Stream& parent) { return parent.Announce(nullptr, size, userPointer); });
    });
}

GC_ERROR DSGetBufferID(DS_HANDLE stream, std::uint32_t index, BUFFER_HANDLE* buffer) {
    return Call([&] { Open<Stream>(stream, buffer, [&](Stream& parent) { return parent.BufferAt(index); }); });
}

GC_ERROR DSRevokeBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer, void** memory, void** userPointer) {
    return Call([&] {
        const Buffer revoked = Find<Stream>(stream)->Revoke(buffer);
        TellIfAsked<void*>(revoked.ownMemory ? nullptr : revoked.memory.data(), memory);
        TellIfAsked(revoked.userPointer, userPointer);
    });
}

GC_ERROR DSQueueBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer) {
    return Call([&] { Find<Stream>(stream)->Queue(buffer, kq::os::kNoDeadline); });
}

GC_ERROR TLIKQ_DSQueueBufferEx(DS_HANDLE stream, BUFFER_HANDLE buffer, std::uint32_t timeoutMs) {
    return Call(
        [&] { Find<Stream>(stream)->Queue(buffer, DeadlineAfter(timeoutMs == 0 ? GENTL_INFINITE : timeoutMs)); });
}

GC_ERROR DSFlushQueue(DS_HANDLE stream, ACQ_QUEUE_TYPE operation) {
    return Call([&] { Find<Stream>(stream)->Flush(operation); });
}

GC_ERROR DSStartAcquisition(DS_HANDLE stream, ACQ_START_FLAGS /*flags*/, std::uint64_t frameCount) {
    return Call([&] { Find<Stream>(stream)->Start(frameCount); });
}

GC_ERROR DSStopAcquisition(DS_HANDLE stream, ACQ_STOP_FLAGS flags) {
    return Call([&] { Find<Stream>(stream)->Stop(flags); });
}

GC_ERROR DSGetBufferInfo(DS_HANDLE stream, BUFFER_HANDLE handle, BUFFER_INFO_CMD command, INFO_DATATYPE* type,
                         void* buffer, std::size_t* size) {
    return Call(
        [&] { Answer([&] { return Find<Stream>(stream)->GetBufferInfo(handle, command); }, type, buffer, size); });
}

GC_ERROR DSGetNumBufferParts(DS_HANDLE stream, BUFFER_HANDLE buffer, std::uint32_t* count) {
    return Call([&] { *Required(count) = Find<Stream>(stream)->GetPartCount(buffer); });
}

GC_ERROR DSGetBufferPartInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, std::uint32_t partIndex,
                             BUFFER_PART_INFO_CMD command, INFO_DATATYPE* type, void* value, std::size_t* size) {
    return Call([&] {
        Answer([&] { return Find<Stream>(stream)->GetPartInfo(buffer, partIndex, command); }, type, value, size);
    });
}

GC_ERROR DSGetBufferChunkData(DS_HANDLE stream, BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, std::size_t* count) {
    return Call(
        [&] { TellChunks(Asked(count, [&] { return Find<Stream>(stream)->GetChunks(buffer); }), chunks, count); });
}

}  // namespace GenICam::Client
