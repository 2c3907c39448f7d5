/*
 * Answers the queries for facts about a port and about the locations of its description.
 * GetPortInfo() draws on the traits fixed at construction, while GetUrlInfo() fetches the derived
 * class's list through Urls() and works on one entry of it. An answer leaves as an Info of the
 * type that fits the command; a fact that a location does not name, or an unknown command, ends in
 * an exception.
 */
#include "producer/Port.h"

#include <cstdio>

namespace kq::producer {
namespace {

/// The major or minor schema version that a location names after its path.
Info SchemaVersion(const std::string& url, URL_INFO_CMD command) {
    const char* query = strcasestr(url.c_str(), "?SchemaVersion=");
    int major = 0;
    int minor = 0;
    // The scan skips to the first equals sign and needs both numbers: "?SchemaVersion=1.1.0" gives
    // 1 and 1 and leaves the rest unread, while "?SchemaVersion=1" fills only one and throws.
    if (query == nullptr || std::sscanf(query, "%*[^=]=%4d.%4d", &major, &minor) != 2) {
        throw Error(GC_ERR_NOT_AVAILABLE, "the location names no schema version");
    }
    return Info::Int32(command == URL_INFO_SCHEMA_VER_MAJOR ? major : minor);
}

}  // namespace

Info Port::GetPortInfo(PORT_INFO_CMD command) const {
    switch (command) {
    case PORT_INFO_ID:
        return Info::Text(m_traits.id);
    case PORT_INFO_VENDOR:
        return Info::Text(m_traits.vendor);
    case PORT_INFO_MODEL:
        return Info::Text(m_traits.model);
    case PORT_INFO_TLTYPE:
        return Info::Text(TLTypeGEVName);
    case PORT_INFO_MODULE:
        return Info::Text(m_traits.module);
    case PORT_INFO_LITTLE_ENDIAN:
        return Info::Bool(m_traits.order == std::endian::little);
    case PORT_INFO_BIG_ENDIAN:
        return Info::Bool(m_traits.order == std::endian::big);
    case PORT_INFO_ACCESS_READ:
        return Info::Bool(true);
    case PORT_INFO_ACCESS_WRITE:
        return Info::Bool(m_traits.writable);
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI:
        return Info::Bool(false);
    case PORT_INFO_VERSION:
        return Info::Text(m_traits.version);
    case PORT_INFO_PORTNAME:
        return Info::Text(m_traits.name);
    default:
        ThrowUnknownCommand(command);
    }
}

Info Port::GetUrlInfo(std::uint32_t index, URL_INFO_CMD command) {
    // The list is fetched anew for each query, before the command is looked at, so a failure to
    // read it outranks an unknown command.
    const std::string url = ElementAt(Urls(), index);
    switch (command) {
    case URL_INFO_URL:
        return Info::Text(url);
    case URL_INFO_SCHEMA_VER_MAJOR:
    case URL_INFO_SCHEMA_VER_MINOR:
        return SchemaVersion(url, command);
    case URL_INFO_FILE_VER_MAJOR:
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR:
        throw Error(GC_ERR_NOT_AVAILABLE, "the location names no file version");
    default:
        ThrowUnknownCommand(command);
    }
}

}  // namespace kq::producer
