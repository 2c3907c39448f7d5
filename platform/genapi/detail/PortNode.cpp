/*
 * Gives registers one way to reach their bytes, whether these lie behind a connected IPort or in
 * attached data; the IPort goes first if both are there. Load settles the kind and id, then enters
 * the port in the map. Registers leave their caches with Fill, and WriteBytes invalidates those
 * that overlap before it passes the bytes on.
 */
#include "genapi/detail/PortNode.h"

#include <algorithm>

#include "genapi/detail/Element.h"
#include "genapi/detail/NodeMap.h"

namespace GenApi::detail {
namespace {

Operand HexId(std::string_view text) {
    const auto id = ParseUnsigned(WithoutHexPrefix(text), 16);
    if (!id) {
        throw GenICam::PropertyException("'" + gcstring(text) + "' is not a hexadecimal id");
    }
    return Operand(*id);
}

}  // namespace

void PortNode::Load(const Element& element) {
    Node::Load(element);
    m_isMarkedSwapped = element.Text("SwapEndianess") == "Yes";
    if (element.Find("EventID")) {
        m_kind = Kind::Event;
        m_id = HexId(element.Text("EventID"));
    } else {
        m_id = element.Find("ChunkID") ? HexId(element.Text("ChunkID")) : element.Reference("pChunkID");
        m_kind = m_id ? Kind::Chunk : Kind::Device;
    }
    // Comes last because AddPort files the port by its kind.
    Map().AddPort(*this);
}

EAccessMode PortNode::InheritedAccess() const {
    if (m_pPort) {
        return m_pPort->GetAccessMode();
    }
    return m_data ? RO : NA;
}

bool PortNode::SwapsBytes() const {
    // While the device has not stated its order, the optional is empty and differs from big, so
    // the mark applies.
    return m_isMarkedSwapped && Map().DeviceByteOrder() != std::endian::big;
}

void PortNode::Connect(IPort* pPort) {
    m_pPort = pPort;
    Invalidate();
}

void PortNode::Attach(Bytes data, bool copy) {
    if (copy) {
        m_copy.assign(data.begin(), data.end());
    }
    // Without a copy, the caller's bytes must stay alive until the port is detached.
    m_data = copy ? Bytes(m_copy) : data;
    m_isBorrowed = !copy;
    Invalidate();
}

void PortNode::Detach() {
    if (m_data) {
        m_data.reset();
        Invalidate();
    }
}

void PortNode::DetachIfBorrowed() {
    if (m_isBorrowed) {
        Detach();
    }
}

void PortNode::ReadBytes(int64_t address, std::span<uint8_t> bytes, const Node& reader) {
    if (m_pPort) {
        m_pPort->Read(bytes.data(), address, std::ssize(bytes));
    } else {
        const Bytes data = m_data.value_or(Bytes());
        const int64_t offset = address < 0 ? address + std::ssize(data) : address;  // negative: from the end
        // Of 16 bytes, address -4 means offset 12, where 4 bytes fit and 5 do not. Subtracting the
        // length keeps the comparison free of overflow.
        if (offset < 0 || offset > std::ssize(data) - std::ssize(bytes)) {
            reader.Fail<GenICam::RuntimeException>("lies outside the " + std::to_string(data.size()) + " bytes of '" +
                                                   GetName() + "'");
        }
        std::ranges::copy(data.subspan(offset, bytes.size()), bytes.begin());
    }
    if (SwapsBytes()) {
        std::ranges::reverse(bytes);
    }
}

void PortNode::WriteBytes(int64_t address, Bytes bytes) {
    if (!m_pPort) {
        Fail<GenICam::AccessException>("not writable");
    }
    const auto first = static_cast<uint64_t>(address);
    for (const Cache* pCache : m_caches) {
        if (pCache->isValid &&
            (pCache->address - first < bytes.size() || first - pCache->address < pCache->bytes.size())) {
            pCache->pOwner->Invalidate();
        }
    }
    // Lives outside the block because `bytes` may point into it until the write is done.
    std::vector<uint8_t> swapped;
    if (SwapsBytes()) {
        swapped.assign(bytes.rbegin(), bytes.rend());
        bytes = swapped;
    }
    m_pPort->Write(bytes.data(), address, std::ssize(bytes));
}

void PortNode::Fill(Cache& cache, Node& owner, int64_t address, Bytes bytes) {
    if (m_kind != Kind::Device) {
        return;
    }
    if (!cache.pOwner) {
        // The port keeps this pointer, so a cache must not move afterwards. Setting pOwner
        // prevents a second entry.
        m_caches.push_back(&cache);
        cache.pOwner = &owner;
    }
    cache.address = static_cast<uint64_t>(address);
    cache.bytes.assign(bytes.begin(), bytes.end());
    cache.isValid = true;
}

}  // namespace GenApi::detail
