#pragma once

#include <vector>

#include "os/ByteCursor.h"
#include "producer/Handles.h"
#include "producer/Info.h"

namespace kq::producer {

constexpr char kProducerVendor[] = "kq";
constexpr char kProducerModel[] = "kqTLIClientGigE";
constexpr char kProducerVersion[] = KQ_PRODUCER_VERSION;

struct PortTraits {
    std::string id;
    std::string module;  ///< the standard's name for this kind of module
    std::string name;    ///< of the port node in the description
    std::string vendor = kProducerVendor;
    std::string model = kProducerModel;
    std::string version = kProducerVersion;
    std::endian order = std::endian::little;
    bool writable = true;
};

/// Registers, and the locations of the file that describes them.
class Port : public Object {
public:
    explicit Port(PortTraits traits) : m_traits(std::move(traits)) {}

    /// `delivered` counts, from 0, the bytes at the front of `bytes` that hold the port's, and stands where a failure
    /// leaves it.
    virtual void Read(std::uint64_t address, std::span<std::uint8_t> bytes, std::size_t& delivered) = 0;
    /// `taken` counts, from 0, the bytes that are known to have been written, and stands where a failure leaves it.
    virtual void Write(std::uint64_t address, os::ByteView bytes, std::size_t& taken) = 0;
    virtual std::vector<std::string> Urls() = 0;

    const PortTraits& Traits() const { return m_traits; }
    Info GetPortInfo(PORT_INFO_CMD command) const;
    Info GetUrlInfo(std::uint32_t index, URL_INFO_CMD command);

private:
    const PortTraits m_traits;
};

}  // namespace kq::producer
