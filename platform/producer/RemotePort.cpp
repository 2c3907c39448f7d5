#include "producer/RemotePort.h"

#include "gev/Bootstrap.h"

namespace kq::producer {
namespace {

using gev::kWordSize;

/// A little less than the protocol allows, so that a long transfer keeps the alignment of its start.
constexpr std::size_t kTransferSize = 512;
static_assert(kTransferSize <= gev::kLargestMemoryTransfer);

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
/// Bits 32 to 47 all set: some makers' descriptions address camera memory so, and mean the 32 bits below.
constexpr std::uint64_t kHighOnes = 0xFFFF;

std::uint64_t CameraAddress(std::uint64_t address) {
    return address / kAddressSpace == kHighOnes ? address % kAddressSpace : address;
}

/// The whole words that cover a range of bytes.
struct WordRange {
    WordRange(std::uint64_t described, std::size_t count) {
        const std::uint64_t first = CameraAddress(described);
        if (first >= kAddressSpace || count > kAddressSpace - first) {
            throw Error(GC_ERR_INVALID_ADDRESS, "a camera's addresses have 32 bits");
        }
        lead = first % kWordSize;
        address = static_cast<std::uint32_t>(first - lead);
        words.resize(count == 0 ? 0 : gev::RoundUpToWord(lead + count));
    }

    std::uint32_t address = 0;
    std::size_t lead = 0;  ///< the bytes of the first word that lie before the range
    gev::Bytes words;
};

}  // namespace

RemotePort::RemotePort(std::shared_ptr<Session> session, const DeviceRecord& record)
    : Port({.id = record.id,
            .module = "Device",
            .name = "Device",
            .vendor = record.identity.manufacturer,
            .model = record.identity.model,
            .version = record.identity.version,
            .order = gev::kWireOrder,
            .writable = session->IsController()}),
      m_session(std::move(session)) {}

void RemotePort::Read(std::uint64_t address, std::span<std::uint8_t> bytes) {
    WordRange range(address, bytes.size());
    if (!bytes.empty()) {
        ReadWords(range.address, range.words);
        std::copy_n(&range.words[range.lead], bytes.size(), bytes.begin());
    }
}

void RemotePort::Write(std::uint64_t address, os::ByteView bytes) {
    if (!m_session->IsController()) {
        throw Error(GC_ERR_ACCESS_DENIED, "the camera was opened read-only");
    }
    WordRange range(address, bytes.size());
    if (bytes.empty()) {
        return;
    }
    // The bytes that share a word with either end keep their values.
    const std::span words(range.words);
    if (range.lead != 0) {
        ReadWords(range.address, words.first(kWordSize));
    }
    if (range.lead + bytes.size() != words.size()) {
        ReadWords(static_cast<std::uint32_t>(range.address + words.size() - kWordSize), words.last(kWordSize));
    }
    std::ranges::copy(bytes, &words[range.lead]);
    WriteWords(range.address, words);

    if (range.address <= gev::Bootstrap::HeartbeatTimeout &&
        gev::Bootstrap::HeartbeatTimeout - range.address < words.size()) {
        m_session->RefreshHeartbeatTimeout();
    }
}

void RemotePort::ReadWords(std::uint32_t address, std::span<std::uint8_t> words) {
    ControlChannel& control = m_session->Control();
    if (words.size() == kWordSize) {
        os::ByteWriter(words, gev::kWireOrder).U32(control.ReadRegister(address));
        return;
    }
    for (std::size_t done = 0; done < words.size(); done += kTransferSize) {
        control.ReadMemory(address + done, words.subspan(done, std::min(kTransferSize, words.size() - done)));
    }
}

void RemotePort::WriteWords(std::uint32_t address, os::ByteView words) {
    ControlChannel& control = m_session->Control();
    const bool byRegister = words.size() == kWordSize || !m_session->Offers(gev::CapabilityBit::WriteMemory);
    for (os::ByteReader reader(words, gev::kWireOrder); reader.Remaining() > 0;) {
        const auto next = static_cast<std::uint32_t>(address + reader.Position());
        if (byRegister) {
            control.WriteRegister(next, reader.U32());
        } else {
            control.WriteMemory(next, reader.Bytes(std::min(kTransferSize, reader.Remaining())));
        }
    }
}

std::string RemotePort::ReadUrl(std::uint32_t address) {
    std::array<std::uint8_t, gev::kUrlSize> field{};
    ReadWords(address, field);
    return os::ByteReader(field, gev::kWireOrder).Text(field.size());
}

std::vector<std::string> RemotePort::Urls() {
    std::vector<std::string> urls{ReadUrl(gev::Bootstrap::FirstUrl)};
    try {
        urls.push_back(ReadUrl(gev::Bootstrap::SecondUrl));
    } catch (const Error& error) {
        if (error.Code() == GC_ERR_TIMEOUT) {  // a mere refusal means that there is no second location
            throw;
        }
    }
    std::erase(urls, "");
    return urls;
}

}  // namespace kq::producer
