#pragma once

#include "producer/Module.h"
#include "producer/control/Discovery.h"
#include "producer/control/Session.h"

namespace kq::producer {

Info InterfaceInfo(const os::NetworkAdapter& adapter, INTERFACE_INFO_CMD command);

/// One network interface and the cameras on it. The list of devices changes only when it is updated; a camera that is
/// not listed can still be opened by its id. Any thread may call anything; the lock is never held while the network
/// is asked.
class Interface : public Module, public std::enable_shared_from_this<Interface> {
public:
    explicit Interface(const os::NetworkAdapter& adapter);

    Info GetInfo(INTERFACE_INFO_CMD command) const { return InterfaceInfo(Adapter(), command); }

    /// True when cameras have come or gone since the last update.
    bool UpdateDeviceList(Deadline deadline);
    std::vector<std::string> DeviceIds() const;
    Info GetDeviceInfo(const std::string& id, DEVICE_INFO_CMD command);
    void SetDeviceInfo(const std::string& id, DEVICE_INFO_CMD command, const void* value, std::size_t size);
    Handle OpenDevice(const std::string& id, DEVICE_ACCESS_FLAGS access);

    /// Looks for a camera, which may have moved to another address since it was last seen, without changing the list.
    /// It is asked where it was last seen; only when it does not answer there as itself is it searched for by
    /// broadcast, up to that many times.
    std::optional<Route> Locate(const std::string& id, int searches = 1);

private:
    /// Outlives the camera's place in the list, so that it can be opened as soon as it is back.
    struct KnownDevice {
        DeviceRecord record;
        AccessRequest access;
    };

    std::vector<FeatureCategory> Features();
    os::NetworkAdapter Adapter() const;
    KnownDevice& Known(const std::string& id);  // under the lock
    KnownDevice CopyOfKnown(const std::string& id);
    /// Of a camera not seen yet, only the id is known.
    DeviceRecord LastRecordOf(const std::string& id) const;
    std::size_t LastIndex() const;  // under the lock
    DeviceRecord Selected() const;

    mutable std::mutex m_lock;
    os::NetworkAdapter m_adapter;
    std::map<std::string, KnownDevice> m_known;
    std::vector<std::string> m_listed;
    std::size_t m_selector = 0;
};

}  // namespace kq::producer
