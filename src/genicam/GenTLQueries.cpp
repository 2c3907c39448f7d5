/*
 * Puts questions to the GenTL producer and turns the answers into plain texts and numbers. The
 * text getters build a `Call`, which holds what a log line needs, and let its `Text` run the
 * producer's function through `QueryGenTLText`, once for the size and once for the content.
 * `GetPortURL` prefers the indexed list of GenTL 1.1 and falls back to the single older call when
 * that list comes out empty. Nothing is kept between calls.
 */
#include "genicam/GenTLQueries.h"

#include "genicam/GenTLNames.h"

namespace kq {
namespace {

using namespace GenTL;

/// Who asks, and the call with the arguments that stand before the type, the buffer and the size.
struct Call {
    const LogMsgWriter& logger;
    const char* function;
    int line;
    // Left open on purpose: `Check` adds the type, buffer and size and closes the parenthesis, so
    // a head "IFGetInfo( 0x10, X" is logged as "IFGetInfo( 0x10, X, 0, 0, 0x7f00 )" when the size
    // was asked for.
    std::string head;

    // Hands the result through unchanged, so that it can wrap a call inside an expression.
    GC_ERROR Check(GC_ERROR result, const void* pBuffer, const size_t* pSize) const {
        if (result != GC_ERR_SUCCESS) {
            logger.logError("%s(%d): ERROR during call to %s, 0, %s, %p ): %s.\n", function, line, head.c_str(),
                            pBuffer != nullptr ? FormatString("%p", pBuffer).c_str() : "0",
                            static_cast<const void*>(pSize), GCErrorToString(result).c_str());
        }
        return result;
    }

    // The producer's function must take its type pointer, buffer and size last, after `arguments`.
    // The type is passed as null. A failure is logged once, since `QueryGenTLText` stops at the
    // first call that fails.
    template <typename Query, typename... Arguments>
    std::string Text(Query query, Arguments... arguments) const {
        return QueryGenTLText([&](char* pBuffer, size_t* pSize) {
            return Check(query(arguments..., nullptr, pBuffer, pSize), pBuffer, pSize);
        });
    }
};

std::string Head(const char* name, void* handle, const std::string& command) {
    return FormatString("%s( %p, %s", name, handle, command.c_str());
}

std::string UrlInfoHead(PORT_HANDLE hPort, uint32_t index, URL_INFO_CMD command) {
    return Head("GCGetPortURLInfo", hPort, std::to_string(index) + ", " + UrlInfoCmdToString(command));
}

// Builds the queries that follow one URL. Schema 1.1 and file 2.3.4 give
// "?SchemaVersion=1.1.0?FileVersion=2.3.4". A negative major number means that there was no
// answer: the schema then counts as 1.0.0, and the file version is left out.
std::string VersionQueries(const LogMsgWriter& logger, PORT_HANDLE hPort, uint32_t index) {
    const auto number = [&](URL_INFO_CMD command) { return GetPortURLIntInfo(logger, hPort, index, command); };
    const int32_t schema = number(URL_INFO_SCHEMA_VER_MAJOR);
    std::string queries = schema >= 0
                              ? FormatString("?SchemaVersion=%d.%d.0", schema, number(URL_INFO_SCHEMA_VER_MINOR))
                              : "?SchemaVersion=1.0.0";
    if (const int32_t file = number(URL_INFO_FILE_VER_MAJOR); file >= 0) {
        const int32_t minor = number(URL_INFO_FILE_VER_MINOR);
        queries += FormatString("?FileVersion=%d.%d.%d", file, minor, number(URL_INFO_FILE_VER_SUBMINOR));
    }
    return queries;
}

GC_ERROR CheckUrlCall(const LogMsgWriter& logger, int line, GC_ERROR result, const char* call) {
    if (result != GC_ERR_SUCCESS) {
        logger.logError("%s(%d): ERROR while calling %s: %s.\n", "kq::GetPortURL", line, call,
                        GCErrorToString(result).c_str());
    }
    return result;
}

/// GenTL 1.1's way. Empty when the producer has to be asked in the older one.
std::string ListedLocations(const LogMsgWriter& logger, PORT_HANDLE hPort) {
    uint32_t count = 0;
    if (CheckUrlCall(logger, __LINE__, Producer().pGCGetNumPortURLs_(hPort, &count),
                     "GCGetNumPortURLs( hPort, ref numURLs )") != GC_ERR_SUCCESS) {
        return {};
    }
    std::string locations;
    for (uint32_t index = 0; index < count; ++index) {
        const std::string url = GetPortURLStringInfo(logger, hPort, index, URL_INFO_URL);
        // One URL without an answer discards the whole list, so that `GetPortURL` asks in the
        // older way instead of returning part of it.
        if (url.empty()) {
            return {};
        }
        // The zero has to be added as a character; as the literal "\0" it would count as an empty
        // text and add nothing.
        locations += url + VersionQueries(logger, hPort, index) + '\0';
    }
    // A second zero closes the list: A and B become "A\0B\0\0", each with its queries. With no
    // URLs the text must stay empty, as a lone zero would pass for a location in `GetPortURL` and
    // prevent the fallback.
    return count == 0 ? locations : locations + '\0';
}

}  // namespace

std::string QueryGenTLText(const std::function<GC_ERROR(char*, size_t*)>& query) {
    size_t size = 0;
    if (query(nullptr, &size) != GC_ERR_SUCCESS || size == 0) {
        return {};
    }
    std::string text(size, '\0');
    // The size may count the terminator and unused bytes behind it, so the text is cut at the
    // first zero: six bytes "abc\0\0\0" give "abc". Without a zero the whole buffer is kept.
    return query(text.data(), &size) == GC_ERR_SUCCESS ? text.substr(0, text.find('\0')) : std::string();
}

int32_t GetPortURLIntInfo(const LogMsgWriter& logger, PORT_HANDLE hPort, uint32_t index, URL_INFO_CMD command) {
    int32_t value = 0;
    size_t size = sizeof(value);
    const GC_ERROR result = Producer().pGCGetPortURLInfo_(hPort, index, command, nullptr, &value, &size);
    // These two codes only say that the producer does not tell this number. They give -1 like
    // other failures but are not logged.
    if (result != GC_ERR_NOT_AVAILABLE && result != GC_ERR_NOT_IMPLEMENTED) {
        Call{logger, "kq::GetPortURLIntInfo", __LINE__, UrlInfoHead(hPort, index, command)}.Check(result, &value,
                                                                                                  &size);
    }
    return result == GC_ERR_SUCCESS ? value : -1;
}

std::string GetPortURLStringInfo(const LogMsgWriter& logger, PORT_HANDLE hPort, uint32_t index, URL_INFO_CMD command) {
    const Call call{logger, "kq::GetPortURLStringInfo", __LINE__, UrlInfoHead(hPort, index, command)};
    return call.Text(Producer().pGCGetPortURLInfo_, hPort, index, command);
}

std::string GetInterfaceStringInfo(const LogMsgWriter& logger, IF_HANDLE hInterface, INTERFACE_INFO_CMD command) {
    const Call call{logger, "kq::GetInterfaceStringInfo", __LINE__,
                    Head("IFGetInfo", hInterface, InterfaceInfoCmdToString(command))};
    return call.Text(Producer().pIFGetInfo_, hInterface, command);
}

std::string GetDeviceStringInfo(const LogMsgWriter& logger, IF_HANDLE hInterface, const std::string& deviceID,
                                DEVICE_INFO_CMD command) {
    const Call call{logger, "kq::GetDeviceStringInfo", __LINE__,
                    Head("IFGetDeviceInfo", hInterface, deviceID + ", " + DeviceInfoCmdToString(command))};
    // The pointer stays valid through both producer calls, because `Text` finishes before
    // `deviceID` can end.
    return call.Text(Producer().pIFGetDeviceInfo_, hInterface, deviceID.c_str(), command);
}

std::string GetDeviceStringInfo(const LogMsgWriter& logger, DEV_HANDLE hDev, DEVICE_INFO_CMD command) {
    const Call call{logger, "kq::GetDeviceStringInfo", __LINE__,
                    Head("DevGetInfo", hDev, DeviceInfoCmdToString(command))};
    return call.Text(Producer().pDevGetInfo_, hDev, command);
}

std::string GetPortStringInfo(const LogMsgWriter& logger, PORT_HANDLE hPort, PORT_INFO_CMD command) {
    const Call call{logger, "kq::GetPortStringInfo", __LINE__,
                    Head("GCGetPortInfo", hPort, PortInfoCmdToString(command))};
    return call.Text(Producer().pGCGetPortInfo_, hPort, command);
}

GC_ERROR GetPortURL(const LogMsgWriter& logger, PORT_HANDLE hPort, std::string& locations) {
    // Overwrites what the caller passed in, so `locations` is empty after a failure.
    locations = Producer().IsVersionAtLeast(1, 1) ? ListedLocations(logger, hPort) : std::string();
    if (!locations.empty()) {
        return GC_ERR_SUCCESS;
    }
    size_t size = 0;
    GC_ERROR result = CheckUrlCall(logger, __LINE__, Producer().pGCGetPortURL_(hPort, nullptr, &size),
                                   "GCGetPortURL( hPort, 0, ref stringSize )");
    if (result != GC_ERR_SUCCESS) {
        return result;
    }
    std::string text(size, '\0');
    result = CheckUrlCall(logger, __LINE__, Producer().pGCGetPortURL_(hPort, text.data(), &size),
                          "GCGetPortURL( hPort, pStringBuffer.get(), ref stringSize )");
    if (result == GC_ERR_SUCCESS) {
        // Cut by the size that the second call left behind, not at the first zero as in
        // `QueryGenTLText`, so zeros between locations survive.
        locations = text.substr(0, size);
    }
    return result;
}

}  // namespace kq
