#pragma once

#include "os/NetworkAdapters.h"
#include "producer/Module.h"

namespace kq::producer {

Info ProducerInfo(TL_INFO_CMD command);

/// The root module: the list of interfaces, which changes only when it is updated. Any thread may call anything.
class System : public Module {
public:
    System();

    /// True when interfaces have come or gone since the last update.
    bool UpdateInterfaceList();
    std::vector<std::string> InterfaceIds() const;
    Info GetInterfaceInfo(const std::string& id, INTERFACE_INFO_CMD command) const;
    Handle OpenInterface(const std::string& id);

private:
    struct Entry {
        os::NetworkAdapter adapter;
        std::weak_ptr<Object> module;
    };

    mutable std::mutex m_lock;
    std::map<std::string, Entry> m_interfaces;
};

}  // namespace kq::producer
