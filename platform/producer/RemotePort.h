#pragma once

#include "producer/Port.h"
#include "producer/control/Discovery.h"
#include "producer/control/Session.h"

namespace kq::producer {

/// A camera's registers as bytes at any address and of any length. Any thread may call anything.
class RemotePort : public Port {
public:
    RemotePort(std::shared_ptr<Session> session, const DeviceRecord& record);

    void Read(std::uint64_t address, std::span<std::uint8_t> bytes) override;
    void Write(std::uint64_t address, os::ByteView bytes) override;
    std::vector<std::string> Urls() override;

private:
    void ReadWords(std::uint32_t address, std::span<std::uint8_t> words);
    void WriteWords(std::uint32_t address, os::ByteView words);
    std::string ReadUrl(std::uint32_t address);

    const std::shared_ptr<Session> m_session;
};

}  // namespace kq::producer
