#pragma once

#include <map>

#include "kqcamsim/Config.h"

namespace kq::sim {

enum class Access { ReadOnly, ReadWrite };

/// Where a feature lies in the camera's memory, and what it may hold. All values are big-endian.
struct Feature {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t size = gev::kWordSize;
    Access access = Access::ReadOnly;
    std::uint32_t count = 1;   ///< one value for each value of its selector
    std::uint32_t stride = 0;  ///< between those; 0: they lie side by side
    bool isFloat = false;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::map<std::string, std::int64_t> choices;  ///< of an enumeration
    std::string lockedBy;                         ///< a feature that forbids writing this one while it is not 0
};

/// A camera's address space. The host reaches it by address, the camera itself by the names of the features.
/// The device's lock guards it. An unknown name throws std::out_of_range, except where the answer can say "none".
class RegisterFile {
public:
    /// Answers gev::Status::Success to let the write happen.
    using Check = std::function<gev::Status(const RegisterWrite&)>;
    using Reaction = std::function<void(const RegisterWrite&)>;

    /// Adds a feature, with zeroed memory unless another one already lies at its address.
    void Define(Feature feature);
    bool Has(const std::string& name) const { return m_features.contains(name); }
    const Feature& Find(const std::string& name) const;
    /// A feature without a selector has the same value for every index.
    std::uint32_t AddressOf(const std::string& name, std::uint32_t index = 0) const;

    // Hooks for the host's accesses. A feature may have several, which run in the order of their installation.
    void OnRead(const std::string& name, std::function<void()> refresh);
    void BeforeWrite(const std::string& name, Check check);
    void OnWrite(const std::string& name, Reaction reaction);

    // The camera's own accesses: unchecked, and without hooks.
    std::span<std::uint8_t> Memory(const std::string& name, std::uint32_t index = 0);
    std::int64_t Get(const std::string& name, std::uint32_t index = 0) const;
    /// Also reads an integer.
    double GetFloat(const std::string& name, std::uint32_t index = 0) const;
    std::string GetText(const std::string& name, std::uint32_t index = 0) const;
    void Set(const std::string& name, std::int64_t value, std::uint32_t index = 0);
    void SetFloat(const std::string& name, double value, std::uint32_t index = 0);
    void SetText(const std::string& name, std::string_view text, std::uint32_t index = 0);
    /// Sets it for every value of its selector.
    void Fill(const std::string& name, double value);
    /// The value of an enumeration's entry.
    std::optional<std::int64_t> ValueOf(const std::string& name, const std::string& choice) const;
    bool Is(const std::string& name, const std::string& choice, std::uint32_t index = 0) const;
    std::uint32_t Word(std::uint32_t address) const;
    void SetWord(std::uint32_t address, std::uint32_t value);

    // The host's accesses.
    gev::Status Read(std::uint32_t address, std::span<std::uint8_t> bytes);
    /// `admit` sees each part of the write last before it happens, and may refuse it.
    gev::Status Write(std::uint32_t address, os::ByteView bytes, const Check& admit);

private:
    struct Hooks {
        std::vector<std::function<void()>> refreshes;
        std::vector<Check> checks;
        std::vector<Reaction> reactions;
    };
    struct Cell {
        std::string feature;  // the first that was defined here
        std::uint32_t index = 0;
        Bytes bytes;
    };
    using Cells = std::map<std::uint32_t, Cell>;

    Cells::iterator CellAround(std::uint32_t address);
    os::ByteView BytesOf(const std::string& name, std::uint32_t index) const;
    Hooks& HooksOf(const std::string& name);
    gev::Status WritePart(Cell& cell, std::size_t offset, const RegisterWrite& write, const Check& admit);
    gev::Status Validate(const Feature& feature, const RegisterWrite& write) const;

    std::map<std::string, Feature> m_features;
    std::map<std::string, Hooks> m_hooks;
    Cells m_cells;
};

}  // namespace kq::sim
