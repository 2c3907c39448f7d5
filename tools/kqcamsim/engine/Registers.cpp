/*
 * Keeps a camera's registers as a sorted map of cells, each a run of bytes at an address, beside a
 * map of feature descriptions and one of hooks. A feature has to be defined before hooks can be
 * installed on it. The camera's own calls turn a name and an index into an address and touch the
 * cell directly. The host's accesses start from an address instead and are cut at cell boundaries;
 * reads run refreshes before copying out, writes run checks before and reactions after copying in.
 */
#include "kqcamsim/engine/Registers.h"

#include <stdexcept>

namespace kq::sim {
namespace {

using gev::Status;

/// A word is signed, as the descriptions declare it for every feature that can be negative.
std::int64_t DecodeInteger(os::ByteView bytes) {
    os::ByteReader reader(bytes, gev::kWireOrder);
    // Anything shorter than eight bytes is read as a signed 32-bit word, so FF FF FF FF gives -1.
    // Word() reads the same bytes unsigned.
    return bytes.size() >= sizeof(std::int64_t) ? static_cast<std::int64_t>(reader.U64()) : reader.I32();
}

double DecodeFloat(os::ByteView bytes) {
    os::ByteReader reader(bytes, gev::kWireOrder);
    return bytes.size() >= sizeof(double) ? reader.F64() : reader.F32();
}

}  // namespace

std::int64_t RegisterWrite::Integer() const {
    return DecodeInteger(bytes);
}

double RegisterWrite::Float() const {
    return DecodeFloat(bytes);
}

void RegisterFile::Define(Feature feature) {
    if (feature.stride == 0) {
        feature.stride = feature.size;
    }
    for (std::uint32_t index = 0; index < feature.count; ++index) {
        // An address already taken keeps its cell, so a second feature there shares the first
        // one's bytes and hooks. Address 0x100, size 4 and count 3 give cells at 0x100, 0x104 and
        // 0x108.
        m_cells.try_emplace(feature.address + index * feature.stride, Cell{feature.name, index, Bytes(feature.size)});
    }
    m_features[feature.name] = feature;
}

const Feature& RegisterFile::Find(const std::string& name) const {
    const auto feature = m_features.find(name);
    if (feature == m_features.end()) {
        throw std::out_of_range("the camera has no feature " + name);
    }
    return feature->second;
}

std::uint32_t RegisterFile::AddressOf(const std::string& name, std::uint32_t index) const {
    const Feature& feature = Find(name);
    if (feature.count > 1 && index >= feature.count) {
        throw std::out_of_range(name + " has no index " + std::to_string(index));
    }
    return feature.address + (feature.count > 1 ? index * feature.stride : 0);
}

RegisterFile::Hooks& RegisterFile::HooksOf(const std::string& name) {
    // Goes through the cell to the name that was defined first at this address, because Read() and
    // WritePart() look hooks up by that name. A hook installed through a second name is thus still
    // found.
    return m_hooks[m_cells.at(AddressOf(name)).feature];
}

void RegisterFile::OnRead(const std::string& name, std::function<void()> refresh) {
    HooksOf(name).refreshes.push_back(std::move(refresh));
}

void RegisterFile::BeforeWrite(const std::string& name, Check check) {
    HooksOf(name).checks.push_back(std::move(check));
}

void RegisterFile::OnWrite(const std::string& name, Reaction reaction) {
    HooksOf(name).reactions.push_back(std::move(reaction));
}

// The span stays usable as long as the register file lives, since the map does not move its cells
// and no method removes or resizes one.
std::span<std::uint8_t> RegisterFile::Memory(const std::string& name, std::uint32_t index) {
    return m_cells.at(AddressOf(name, index)).bytes;
}

os::ByteView RegisterFile::BytesOf(const std::string& name, std::uint32_t index) const {
    return m_cells.at(AddressOf(name, index)).bytes;
}

std::int64_t RegisterFile::Get(const std::string& name, std::uint32_t index) const {
    const os::ByteView bytes = BytesOf(name, index);
    // A float is cut towards zero: 2.9 gives 2.
    return Find(name).isFloat ? static_cast<std::int64_t>(DecodeFloat(bytes)) : DecodeInteger(bytes);
}

double RegisterFile::GetFloat(const std::string& name, std::uint32_t index) const {
    return Find(name).isFloat ? DecodeFloat(BytesOf(name, index)) : static_cast<double>(Get(name, index));
}

std::string RegisterFile::GetText(const std::string& name, std::uint32_t index) const {
    const os::ByteView bytes = BytesOf(name, index);
    return os::ByteReader(bytes, gev::kWireOrder).Text(bytes.size());
}

void RegisterFile::Set(const std::string& name, std::int64_t value, std::uint32_t index) {
    // Set() and SetFloat() hand over to each other only for the kind they do not store, so the
    // calls cannot go in circles.
    if (Find(name).isFloat) {
        SetFloat(name, static_cast<double>(value), index);
        return;
    }
    const auto memory = Memory(name, index);
    os::ByteWriter(memory, gev::kWireOrder).Unsigned(value, std::min(memory.size(), sizeof(value)));
}

void RegisterFile::SetFloat(const std::string& name, double value, std::uint32_t index) {
    if (!Find(name).isFloat) {
        Set(name, static_cast<std::int64_t>(value), index);
    } else if (Find(name).size == sizeof(double)) {
        os::ByteWriter(Memory(name, index), gev::kWireOrder).F64(value);
    } else {
        os::ByteWriter(Memory(name, index), gev::kWireOrder).F32(static_cast<float>(value));
    }
}

void RegisterFile::SetText(const std::string& name, std::string_view text, std::uint32_t index) {
    const auto memory = Memory(name, index);
    os::ByteWriter(memory, gev::kWireOrder).Text(text, memory.size());
}

void RegisterFile::Fill(const std::string& name, double value) {
    for (std::uint32_t index = 0; index < Find(name).count; ++index) {
        SetFloat(name, value, index);
    }
}

std::optional<std::int64_t> RegisterFile::ValueOf(const std::string& name, const std::string& choice) const {
    // An unknown feature gives nullopt just like an unknown choice, so Is() answers false where
    // Get() would throw.
    if (!Has(name) || !Find(name).choices.contains(choice)) {
        return std::nullopt;
    }
    return Find(name).choices.at(choice);
}

bool RegisterFile::Is(const std::string& name, const std::string& choice, std::uint32_t index) const {
    const auto value = ValueOf(name, choice);
    return value && *value == Get(name, index);
}

std::uint32_t RegisterFile::Word(std::uint32_t address) const {
    // The address has to be the start of a cell; at() throws for one further inside.
    return os::ByteReader(m_cells.at(address).bytes, gev::kWireOrder).U32();
}

void RegisterFile::SetWord(std::uint32_t address, std::uint32_t value) {
    os::ByteWriter(std::span(m_cells.at(address).bytes), gev::kWireOrder).U32(value);
}

RegisterFile::Cells::iterator RegisterFile::CellAround(std::uint32_t address) {
    // This is the first cell that starts after the address, so only the one before it can hold the
    // address. With a four-byte cell at 0x100, 0x102 lies 2 bytes in and is found, while 0x104
    // lies 4 bytes in and is not.
    auto cell = m_cells.upper_bound(address);
    if (cell == m_cells.begin()) {
        return m_cells.end();
    }
    --cell;
    return address - cell->first < cell->second.bytes.size() ? cell : m_cells.end();
}

Status RegisterFile::Read(std::uint32_t address, std::span<std::uint8_t> bytes) {
    for (os::ByteWriter writer(bytes, gev::kWireOrder); writer.Position() < bytes.size();) {
        const auto next = static_cast<std::uint32_t>(address + writer.Position());
        const std::size_t wanted = bytes.size() - writer.Position();
        const auto cell = CellAround(next);
        if (cell != m_cells.end()) {
            // Refreshes run before the copy, so that it takes what they have just stored.
            for (const auto& refresh : m_hooks[cell->second.feature].refreshes) {
                refresh();
            }
            const auto rest = os::ByteView(cell->second.bytes).subspan(next - cell->first);
            writer.Bytes(rest.first(std::min(wanted, rest.size())));
        } else if (next < gev::Bootstrap::End && bytes.size() > gev::kWordSize) {
            writer.Zeros(1);  // a block read may span the reserved gaps between the bootstrap registers
        } else {
            return Status::InvalidAddress;
        }
    }
    return Status::Success;
}

Status RegisterFile::Write(std::uint32_t address, os::ByteView bytes, const Check& admit) {
    for (os::ByteReader reader(bytes, gev::kWireOrder); reader.Remaining() > 0;) {
        const auto next = static_cast<std::uint32_t>(address + reader.Position());
        const auto position = CellAround(next);
        // Unlike in Read(), no gap is tolerated. Parts written before this point stay written.
        if (position == m_cells.end()) {
            return Status::InvalidAddress;
        }
        Cell& cell = position->second;
        const std::size_t offset = next - position->first;
        // Cut at the end of the cell, so that hooks see one feature and index at a time. Eight
        // bytes over two four-byte cells become two writes of four.
        const os::ByteView part = reader.Bytes(std::min(reader.Remaining(), cell.bytes.size() - offset));
        const RegisterWrite write{next, cell.feature, cell.index, {part.begin(), part.end()}};
        if (const Status status = WritePart(cell, offset, write, admit); status != Status::Success) {
            return status;
        }
    }
    return Status::Success;
}

Status RegisterFile::WritePart(Cell& cell, std::size_t offset, const RegisterWrite& write, const Check& admit) {
    const Hooks& hooks = m_hooks[cell.feature];
    // The first refusal is the answer, as later checks are skipped once the status is not Success.
    // The feature's own rules come first, then the installed checks, then `admit`.
    Status status = Validate(Find(cell.feature), write);
    for (const Check& check : hooks.checks) {
        status = status == Status::Success ? check(write) : status;
    }
    status = status == Status::Success ? admit(write) : status;
    if (status == Status::Success) {
        // Reactions run after the copy and so find the new value in memory. They must not install
        // another reaction on the same feature, as that could move the list under the loop.
        std::ranges::copy(write.bytes, &cell.bytes[offset]);
        for (const Reaction& react : hooks.reactions) {
            react(write);
        }
    }
    return status;
}

Status RegisterFile::Validate(const Feature& feature, const RegisterWrite& write) const {
    // Tested before the value, so a protected feature answers WriteProtect even to a value out of
    // range. A lock feature that is not defined locks nothing.
    if (feature.access == Access::ReadOnly || (Has(feature.lockedBy) && Get(feature.lockedBy) != 0)) {
        return Status::WriteProtect;
    }
    if (write.bytes.size() != feature.size) {
        return Status::Success;  // a part of a value cannot be judged
    }
    const double value = feature.isFloat ? write.Float() : static_cast<double>(write.Integer());
    const bool isChoice =
        std::ranges::any_of(feature.choices, [&](const auto& choice) { return choice.second == write.Integer(); });
    const bool isInRange =
        (!feature.minimum || value >= *feature.minimum) && (!feature.maximum || value <= *feature.maximum);
    // Range and choices must both be met. With a minimum of 1, a maximum of 10 and no choices, 10
    // passes and 11 is an InvalidParameter.
    return isInRange && (isChoice || feature.choices.empty()) ? Status::Success : Status::InvalidParameter;
}

}  // namespace kq::sim
