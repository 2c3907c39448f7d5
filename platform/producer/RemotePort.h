#pragma once

#include "producer/Port.h"
#include "producer/control/Discovery.h"
#include "producer/control/Session.h"

namespace kq::producer {

/// A camera's registers as bytes at any address and of any length. Any thread may call anything.
/// A write that covers a word in part keeps the camera's other bytes of it, read in the same turn of the control
/// channel as the write, so that no other writer's bytes are lost. Of a read or write that fails, the bytes of the
/// commands that the camera answered count as delivered or taken; a command that it refused or did not answer, as not.
class RemotePort : public Port {
public:
    RemotePort(std::shared_ptr<Session> session, const DeviceRecord& record);

    void Read(std::uint64_t address, std::span<std::uint8_t> bytes, std::size_t& delivered) override;
    void Write(std::uint64_t address, os::ByteView bytes, std::size_t& taken) override;
    std::vector<std::string> Urls() override;

private:
    std::string ReadUrl(std::uint32_t address);

    const std::shared_ptr<Session> m_session;
};

}  // namespace kq::producer
