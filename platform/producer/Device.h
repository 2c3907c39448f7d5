#pragma once

#include <set>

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
    /// Holds a stream's place while it is being made, so that it is opened only once.
    class OpeningStream {
    public:
        OpeningStream(Device& device, const std::string& id);
        OpeningStream(const OpeningStream&) = delete;
        OpeningStream& operator=(const OpeningStream&) = delete;
        ~OpeningStream();
        void Opened(const std::shared_ptr<Object>& stream) const;

    private:
        Device& m_device;
        const std::string m_id;
    };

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

    std::mutex m_childrenLock;  // guards the three below; a stream is made outside it, which takes round trips
    Handle m_remotePort = nullptr;
    std::map<std::string, std::weak_ptr<Object>> m_streams;
    std::set<std::string> m_opening;  // the streams being made
};

}  // namespace kq::producer
