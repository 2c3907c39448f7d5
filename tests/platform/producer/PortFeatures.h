#pragma once

#include "genapi/GenApi.h"
#include "gentl/GenTL.h"

namespace kq::test {

/// The producer's port functions: linked, or looked up by name.
struct PortFunctions {
    decltype(&GenICam::Client::GCReadPort) read = nullptr;
    decltype(&GenICam::Client::GCWritePort) write = nullptr;
    decltype(&GenICam::Client::GCGetPortURLInfo) urlInfo = nullptr;
    decltype(&GenICam::Client::GCGetPortInfo) portInfo = nullptr;
};

/// The node map of a port, loaded from the port's first location. Throws when the port refuses an access.
class PortFeatures : GenApi::IPort {
public:
    PortFeatures(GenICam::Client::PORT_HANDLE port, const PortFunctions& functions);

    GenApi::INodeMap* Map() const { return &*m_map; }
    GenApi::INode* Node(const char* name) const { return m_map->GetNode(name); }
    std::int64_t Integer(const char* name) const { return GenApi::CIntegerPtr(Node(name))->GetValue(); }
    std::string Text(const char* name) const { return GenApi::CValuePtr(Node(name))->ToString(); }
    void Set(const char* name, const std::string& value) const { GenApi::CValuePtr(Node(name))->FromString(value); }
    void Execute(const char* name) const { GenApi::CCommandPtr(Node(name))->Execute(); }

private:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, std::int64_t address, std::int64_t length) override;
    void Write(const void* buffer, std::int64_t address, std::int64_t length) override;
    /// A text that the port tells about itself.
    std::string Ask(std::function<GenICam::Client::GC_ERROR(void* buffer, std::size_t* size)> query) const;

    GenICam::Client::PORT_HANDLE m_port;
    PortFunctions m_functions;
    GenApi::CNodeMapRef m_map;
};

}  // namespace kq::test
