#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kq::os {

using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Reads fields from bytes that came from outside, and cannot step past their end.
/// A read that does not fit answers zero or nothing and fails the reader for good, so a parser reads all of its fields
/// and asks Ok() once.
class ByteReader {
public:
    ByteReader(ByteView bytes, std::endian order) : m_bytes(bytes), m_order(order) {}

    bool Ok() const { return m_ok; }
    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_bytes.size() - m_position; }

    /// An unsigned number of 1 to 8 bytes.
    std::uint64_t Unsigned(std::size_t width) {
        const ByteView field = Bytes(width);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < field.size(); ++i) {
            value = value << 8 | field[m_order == std::endian::big ? i : width - 1 - i];
        }
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() { return Unsigned(8); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    double F64() { return std::bit_cast<double>(U64()); }

    ByteView Bytes(std::size_t count) {
        if (count > Remaining()) {
            m_ok = false;
            m_position = m_bytes.size();
            return {};
        }
        m_position += count;
        return m_bytes.subspan(m_position - count, count);
    }
    ByteView Rest() { return Bytes(Remaining()); }
    void Skip(std::size_t count) { Bytes(count); }

    /// The text in a field of fixed width: up to its first zero byte, or all of it.
    std::string Text(std::size_t width) {
        const ByteView field = Bytes(width);
        return {field.begin(), std::find(field.begin(), field.end(), 0)};
    }

private:
    ByteView m_bytes;
    std::endian m_order;
    std::size_t m_position = 0;
    bool m_ok = true;
};

/// Writes fields, either into a fixed space or at the end of a vector.
/// A write that does not fit a fixed space writes nothing and fails the writer for good.
class ByteWriter {
public:
    ByteWriter(std::span<std::uint8_t> space, std::endian order) : m_space(space), m_order(order) {}
    ByteWriter(std::vector<std::uint8_t>& growing, std::endian order) : m_growing(&growing), m_order(order) {}

    bool Ok() const { return m_ok; }
    /// The number of bytes written.
    std::size_t Position() const { return m_position; }

    /// The low 1 to 8 bytes of a number.
    ByteWriter& Unsigned(std::uint64_t value, std::size_t width) {
        const auto field = Claim(width);
        for (std::size_t i = 0; i < field.size(); ++i, value >>= 8) {
            field[m_order == std::endian::big ? width - 1 - i : i] = static_cast<std::uint8_t>(value);
        }
        return *this;
    }
    ByteWriter& U8(std::uint8_t value) { return Unsigned(value, 1); }
    ByteWriter& U16(std::uint16_t value) { return Unsigned(value, 2); }
    ByteWriter& U32(std::uint32_t value) { return Unsigned(value, 4); }
    ByteWriter& U64(std::uint64_t value) { return Unsigned(value, 8); }
    ByteWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    ByteWriter& F32(float value) { return U32(std::bit_cast<std::uint32_t>(value)); }
    ByteWriter& F64(double value) { return U64(std::bit_cast<std::uint64_t>(value)); }

    ByteWriter& Bytes(ByteView bytes) { return Padded(bytes, bytes.size()); }
    ByteWriter& Zeros(std::size_t count) { return Padded({}, count); }
    /// A text in a field of fixed width: cut to it, or filled up with zero bytes.
    ByteWriter& Text(std::string_view text, std::size_t width) { return Padded(AsBytes(text), width); }

private:
    ByteWriter& Padded(ByteView bytes, std::size_t width) {
        const auto field = Claim(width);
        const auto end = std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
        std::fill(end, field.end(), 0);
        return *this;
    }

    std::span<std::uint8_t> Claim(std::size_t count) {
        if (m_growing != nullptr) {
            m_growing->resize(m_growing->size() + count);
            m_position += count;
            return std::span(*m_growing).last(count);
        }
        if (!m_ok || count > m_space.size() - m_position) {
            m_ok = false;
            return {};
        }
        m_position += count;
        return m_space.subspan(m_position - count, count);
    }

    std::span<std::uint8_t> m_space;
    std::vector<std::uint8_t>* m_growing = nullptr;
    std::endian m_order;
    std::size_t m_position = 0;
    bool m_ok = true;
};

}  // namespace kq::os
