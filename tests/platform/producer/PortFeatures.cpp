#include "platform/producer/PortFeatures.h"

#include <cstdio>
#include <stdexcept>

namespace kq::test {

using namespace GenICam::Client;

namespace {

void Check(GC_ERROR result, const char* what) {
    if (result != GC_ERR_SUCCESS) {
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(result));
    }
}

}  // namespace

PortFeatures::PortFeatures(PORT_HANDLE port, const PortFunctions& functions) : m_port(port), m_functions(functions) {
    const std::string url = Ask([&](void* buffer, std::size_t* size) {
        return m_functions.urlInfo(port, 0, URL_INFO_URL, nullptr, buffer, size);
    });
    unsigned address = 0;
    unsigned size = 0;
    if (std::sscanf(url.c_str(), "%*[Ll]ocal:%*[^.].xml;%x;%x", &address, &size) != 2 || address == 0) {
        throw std::runtime_error("unusable location " + url);
    }
    std::string text(size, '\0');
    Read(text.data(), address, size);
    m_map->LoadXMLFromString(text);
    const std::string name = Ask([&](void* buffer, std::size_t* length) {
        return m_functions.portInfo(port, PORT_INFO_PORTNAME, nullptr, buffer, length);
    });
    if (!m_map->Connect(this, name)) {
        throw std::runtime_error("the description has no port " + name);
    }
}

std::string PortFeatures::Ask(std::function<GC_ERROR(void* buffer, std::size_t* size)> query) const {
    std::size_t size = 0;
    Check(query(nullptr, &size), "asking for the size");
    std::string text(size, '\0');
    Check(query(text.data(), &size), "asking for the text");
    text.resize(size - 1);
    return text;
}

void PortFeatures::Read(void* buffer, std::int64_t address, std::int64_t length) {
    auto size = static_cast<std::size_t>(length);
    Check(m_functions.read(m_port, address, buffer, &size), "reading the port");
}

void PortFeatures::Write(const void* buffer, std::int64_t address, std::int64_t length) {
    auto size = static_cast<std::size_t>(length);
    Check(m_functions.write(m_port, address, buffer, &size), "writing the port");
}

}  // namespace kq::test
