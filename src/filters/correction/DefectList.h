#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "os/ByteCursor.h"

namespace kq {

struct Defect {
    int x = 0;
    int y = 0;

    bool operator==(const Defect&) const = default;
};

/// Packs 12-bit values into 32-bit words, from the least significant bit on.
class CBitAlign {
public:
    static constexpr int kValueBits = 12;

    /// Takes the low bits of each value. The last word is never full.
    static std::vector<uint32_t> Pack(std::span<const int> values);
    /// Up to `count` values, as far as all of their bits are there.
    static std::vector<int> Unpack(std::span<const uint32_t> words, size_t count);
};

/// The content of "DefectiveFilterParameter". Defects whose position needs more than 12 bits are left out.
std::vector<uint8_t> BuildDefectRecord(std::span<const Defect> defects);
/// Nothing for a record that is empty or damaged.
std::optional<std::vector<Defect>> ParseDefectRecord(os::ByteView record);

/// A sensor's defective pixels, in the order in which they were found. Any thread may use it.
class DefectList {
public:
    /// Answers use(entries), called under the list's lock: it must not touch a property.
    template <class Function>
    auto With(const Function& use) {
        const std::lock_guard lock(m_lock);
        return use(m_entries);
    }

    void Replace(std::vector<Defect> entries) {
        With([&entries](std::vector<Defect>& mine) { mine.swap(entries); });
    }

    size_t Size() {
        return With([](const std::vector<Defect>& entries) { return entries.size(); });
    }

private:
    std::mutex m_lock;
    std::vector<Defect> m_entries;
};

}  // namespace kq
