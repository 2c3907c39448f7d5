#pragma once

#include "genapi/detail/Node.h"
#include "os/ByteCursor.h"

namespace GenApi::detail {

using Bytes = kq::os::ByteView;

/// The address space of registers: a device behind an IPort, or the bytes of a chunk or an event.
class PortNode final : public Node {
public:
    enum class Kind { Device, Chunk, Event };

    /// What one register remembers of the port.
    struct Cache {
        Node* pOwner = nullptr;  // set once the port knows of this cache
        uint64_t address = 0;
        std::vector<uint8_t> bytes;
        bool isValid = false;
    };

    using Node::Node;

    void Load(const Element& element) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
    Kind GetKind() const { return m_kind; }

    void Connect(IPort* pPort);

    /// Whether this is the port of that chunk or event.
    bool Serves(uint64_t id) const { return m_id.IsReadable() && static_cast<uint64_t>(m_id.Read().Int()) == id; }
    void Attach(Bytes data, bool copy);
    void Detach();
    void DetachIfBorrowed();

    /// `reader` is named when the bytes are not there.
    void ReadBytes(int64_t address, std::span<uint8_t> bytes, const Node& reader);
    /// Invalidates the registers that have cached any of these bytes: descriptions often lay several over one word
    /// without saying so.
    void WriteBytes(int64_t address, Bytes bytes);
    void Fill(Cache& cache, Node& owner, int64_t address, Bytes bytes);

private:
    EAccessMode InheritedAccess() const override;
    /// The one rule for turning bytes around between a register and the port, for device, chunk and event ports
    /// alike: as the port's SwapEndianess says, unless the device has said that it is big-endian. Such a device
    /// keeps each register in the order of the register's own Endianess, and the port hands over its bytes as they
    /// lie in the device, so turning them would undo what is right.
    bool SwapsBytes() const;

    Kind m_kind = Kind::Device;
    Operand m_id;
    bool m_isMarkedSwapped = false;  // SwapEndianess, kept as the description says it

    IPort* m_pPort = nullptr;
    std::vector<Cache*> m_caches;
    std::optional<Bytes> m_data;
    std::vector<uint8_t> m_copy;
    bool m_isBorrowed = false;
};

}  // namespace GenApi::detail
