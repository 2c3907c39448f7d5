// What tests of node maps need: registers in memory, and descriptions that are short to write.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "genapi/GenApi.h"

namespace kq::test {

/// 64 KiB of registers. Accesses outside them throw std::out_of_range.
class MemoryPort : public GenApi::IPort {
public:
    struct Access {
        int64_t address;
        std::vector<uint8_t> bytes;
        bool operator==(const Access&) const = default;
    };

    GenApi::EAccessMode GetAccessMode() const override { return accessMode; }

    // Calls `beforeRead` ahead of the copy, so a test can change the registers that this very read
    // then returns. The read is counted even when its range turns out to lie outside the memory.
    void Read(void* pBuffer, int64_t address, int64_t length) override {
        ++reads;
        if (beforeRead) {
            beforeRead(address);
        }
        std::copy_n(At(address, length), length, static_cast<uint8_t*>(pBuffer));
    }

    // Stores the bytes before it logs them, so a write outside the memory throws without reaching
    // `writes`, and `afterWrite` already sees the new contents.
    void Write(const void* pBuffer, int64_t address, int64_t length) override {
        const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
        std::copy_n(pBytes, length, At(address, length));
        writes.push_back({address, {pBytes, pBytes + length}});
        if (afterWrite) {
            afterWrite(address);
        }
    }

    /// The big-endian word at `address`.
    uint32_t Word(int64_t address) {
        const uint8_t* p = At(address, 4);
        // The first byte is widened to unsigned, as a value of 0x80 or more would otherwise be
        // shifted into the sign bit of an int.
        return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }

    void SetWord(int64_t address, uint32_t value) {
        // Goes from the last byte to the first, taking the lowest eight bits each time: 0x12345678
        // puts 0x78 at address + 3 and 0x12 at address.
        for (int i = 3; i >= 0; --i, value >>= 8) {
            *At(address + i, 1) = static_cast<uint8_t>(value);
        }
    }

    // Checks the last byte as well as the first, so a range that only begins inside throws too: 4
    // bytes at 0xFFFE would end at 0x10001. A negative address becomes a huge index and throws as
    // well.
    uint8_t* At(int64_t address, int64_t length) {
        std::ignore = m_memory.at(address + length - 1);
        return &m_memory.at(address);
    }

    GenApi::EAccessMode accessMode = GenApi::RW;
    std::atomic<int> reads = 0;
    std::vector<Access> writes;
    std::function<void(int64_t address)> beforeRead;
    std::function<void(int64_t address)> afterWrite;

private:
    std::vector<uint8_t> m_memory = std::vector<uint8_t>(0x10000);
};

/// A whole description: these nodes and the port "Device".
inline std::string Description(const std::string& nodes) {
    return "<?xml version='1.0' encoding='utf-8'?><RegisterDescription VendorName='Acme' ModelName='Eye' "
           "MajorVersion='3' MinorVersion='1' SubMinorVersion='4'>" +
           nodes + "<Port Name='Device'/></RegisterDescription>";
}

// `text` goes in unescaped, so it may hold nested elements, but a literal < or & has to be escaped
// by the caller.
inline std::string Tag(const std::string& tag, const std::string& text) {
    return "<" + tag + ">" + text + "</" + tag + ">";
}

inline std::string NodeXml(const std::string& type, const std::string& name, const std::string& children) {
    return "<" + type + " Name='" + name + "'>" + children + "</" + type + ">";
}

/// A writable big-endian register on "Device". Children in `extra` take the place of those defaults.
inline std::string RegisterXml(const std::string& name, int64_t address, const std::string& extra = "",
                               const std::string& type = "IntReg") {
    return NodeXml(type, name,
                   extra + Tag("Address", std::to_string(address)) +
                       "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
                       "<Endianess>BigEndian</Endianess>");
}

/// Enumeration entries with the values 0, 1, 2 and so on.
inline std::string EntriesXml(const std::vector<std::string>& names) {
    std::string xml;
    for (size_t i = 0; i < names.size(); ++i) {
        xml += NodeXml("EnumEntry", names[i], Tag("Value", std::to_string(i)));
    }
    return xml;
}

inline std::string CategoryXml(const std::string& name, const std::vector<std::string>& features) {
    std::string xml;
    for (const std::string& feature : features) {
        xml += Tag("pFeature", feature);
    }
    return NodeXml("Category", name, xml);
}

}  // namespace kq::test
