#pragma once

#include "os/NetworkAdapters.h"
#include "producer/control/ControlChannel.h"

namespace kq::producer {

/// What a camera answered to a discovery, and where.
struct DeviceRecord {
    std::string id;  ///< the same at every address and on every interface
    gev::DeviceIdentity identity;
    Route route;
    std::string adapterName;
};

/// An interface's id is its hardware address.
std::string InterfaceId(const os::NetworkAdapter& adapter);

/// The adapters of one interface. There are several where virtual adapters share the address of a real one.
std::vector<os::NetworkAdapter> AdaptersOf(const std::string& interfaceId);

/// Broadcasts from every address of the adapters and collects the answers, ordered by id, until the deadline.
/// A `wanted` camera is also asked at its last address, and its answer ends the wait.
std::vector<DeviceRecord> Discover(const std::vector<os::NetworkAdapter>& adapters, os::Deadline deadline,
                                   const DeviceRecord* wanted = nullptr);

/// Asks only the address at which the camera was last seen, from the local address that reached it then: its answer,
/// or nothing when no answer came from there by the deadline, or only another camera's.
std::optional<DeviceRecord> AskWhereLastSeen(const std::vector<os::NetworkAdapter>& adapters, const DeviceRecord& last,
                                             os::Deadline deadline);

}  // namespace kq::producer
