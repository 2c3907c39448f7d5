#pragma once

#include "producer/Interface.h"

namespace kq::producer {

/// An open camera. Any thread may call anything.
class Device : public Module {
public:
    Device(std::shared_ptr<Interface> interface, const DeviceRecord& record, const AccessRequest& access);

    Info GetInfo(DEVICE_INFO_CMD command);
    void SetParameter(DEVICE_INFO_CMD command, const void* value, std::size_t size);

    /// The port of the camera's own registers.
    Handle GetRemotePort();
    const std::vector<std::string>& StreamIds() const { return m_streamIds; }
    Handle OpenStream(const std::string& id);

private:
    void OnClosing() override { m_session->Control().Abort(); }
    void OnClose() override { m_session->Close(); }
    std::vector<FeatureCategory> Features() const;
    DEVICE_ACCESS_STATUS AccessStatus();

    const std::shared_ptr<Interface> m_interface;
    const DeviceRecord m_record;
    const AccessRequest m_access;
    const std::shared_ptr<Session> m_session;
    std::vector<std::string> m_streamIds;
    std::uint64_t m_ticksPerSecond = 0;  ///< of the camera's clock; 0 when it does not tell
    std::atomic<bool> m_negotiatePacketSize = true;

    std::mutex m_childrenLock;
    Handle m_remotePort = nullptr;
    std::map<std::string, std::weak_ptr<Object>> m_streams;
};

}  // namespace kq::producer
