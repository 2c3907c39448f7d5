#pragma once

#include "os/NetworkAdapters.h"
#include "producer/Module.h"

namespace kq::producer {

Info ProducerInfo(TL_INFO_CMD command);

/// The root module: the list of interfaces, which changes only when it is updated. An interface that is not listed can
/// still be opened by its id. Any thread may call anything.
class System : public Module {
public:
    System();

    /// True when interfaces have come or gone since the last update.
    bool UpdateInterfaceList();
    std::vector<std::string> InterfaceIds() const;
    Info GetInterfaceInfo(const std::string& id, INTERFACE_INFO_CMD command) const;
    Handle OpenInterface(const std::string& id);

private:
    mutable std::mutex m_lock;
    std::map<std::string, os::NetworkAdapter> m_interfaces;
    std::map<std::string, std::weak_ptr<Object>> m_opened;
};

}  // namespace kq::producer
