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
        size = count;
        address = static_cast<std::uint32_t>(first - lead);
        words.resize(count == 0 ? 0 : gev::RoundUpToWord(lead + count));
    }

    /// Whether a word, given by its offset in `words`, holds bytes on either side of the range.
    bool IsEdge(std::size_t word) const { return word < lead || word + kWordSize > lead + size; }
    bool Covers(std::size_t byte) const { return byte >= lead && byte < lead + size; }
    /// The bytes of the range in the first `words` bytes.
    std::size_t Within(std::size_t prefix) const { return std::min(size, prefix > lead ? prefix - lead : 0); }

    std::uint32_t address = 0;
    std::size_t lead = 0;  ///< the bytes of the first word that lie before the range
    std::size_t size = 0;
    gev::Bytes words;
};

/// One command, in one turn with the reads of the words at its ends that the range covers only in part: the bytes
/// beside the range keep the camera's values, even where another thread writes them meanwhile.
void WritePiece(ControlChannel& control, WordRange& range, std::size_t offset, std::size_t size, bool byRegister) {
    ControlChannel::Sequence sequence = control.Begin();
    const auto keepCameraBytes = [&](std::size_t word) {
        if (!range.IsEdge(word)) {
            return;
        }
        std::array<std::uint8_t, kWordSize> camera{};
        os::ByteWriter(camera, gev::kWireOrder).U32(sequence.ReadRegister(range.address + word));
        for (std::size_t i = 0; i < kWordSize; ++i) {
            if (!range.Covers(word + i)) {
                range.words[word + i] = camera[i];
            }
        }
    };
    keepCameraBytes(offset);
    if (size > kWordSize) {  // a piece of one word has one edge word, read once
        keepCameraBytes(offset + size - kWordSize);
    }
    const auto next = static_cast<std::uint32_t>(range.address + offset);
    const os::ByteView part(&range.words[offset], size);
    if (byRegister) {
        sequence.WriteRegister(next, os::ByteReader(part, gev::kWireOrder).U32());
    } else {
        sequence.WriteMemory(next, part);
    }
}

/// Reads whole words, one command at a time, and tells after each command how many of them have arrived.
template <typename Arrived>
void ReadWords(ControlChannel& control, std::uint32_t address, std::span<std::uint8_t> words, const Arrived& arrived) {
    if (words.size() == kWordSize) {
        os::ByteWriter(words, gev::kWireOrder).U32(control.ReadRegister(address));
        arrived(words.size());
        return;
    }
    for (std::size_t done = 0; done < words.size(); done += kTransferSize) {
        const std::span<std::uint8_t> part = words.subspan(done, std::min(kTransferSize, words.size() - done));
        control.ReadMemory(address + done, part);
        arrived(done + part.size());
    }
}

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

void RemotePort::Read(std::uint64_t address, std::span<std::uint8_t> bytes, std::size_t& delivered) {
    WordRange range(address, bytes.size());
    // Each command's bytes are handed over as they arrive, so that a later command's failure leaves them counted.
    ReadWords(m_session->Control(), range.address, range.words, [&](std::size_t arrived) {
        const std::size_t before = delivered;
        delivered = range.Within(arrived);
        std::copy_n(&range.words[range.lead + before], delivered - before, bytes.subspan(before).begin());
    });
}

void RemotePort::Write(std::uint64_t address, os::ByteView bytes, std::size_t& taken) {
    if (!m_session->IsController()) {
        throw Error(GC_ERR_ACCESS_DENIED, "the camera was opened read-only");
    }
    WordRange range(address, bytes.size());
    if (bytes.empty()) {
        return;
    }
    std::ranges::copy(bytes, &range.words[range.lead]);
    const bool byRegister = range.words.size() == kWordSize || !m_session->Offers(gev::CapabilityBit::WriteMemory);
    const std::size_t piece = byRegister ? kWordSize : kTransferSize;
    for (std::size_t done = 0; done < range.words.size(); done += piece) {
        WritePiece(m_session->Control(), range, done, std::min(piece, range.words.size() - done), byRegister);
        taken = range.Within(done + piece);
    }

    if (range.address <= gev::Bootstrap::HeartbeatTimeout &&
        gev::Bootstrap::HeartbeatTimeout - range.address < range.words.size()) {
        m_session->RefreshHeartbeatTimeout();
    }
}

std::string RemotePort::ReadUrl(std::uint32_t address) {
    std::array<std::uint8_t, gev::kUrlSize> field{};
    ReadWords(m_session->Control(), address, field, [](std::size_t /*arrived*/) {});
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
