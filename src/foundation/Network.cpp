#include "foundation/Network.h"

#include <charconv>

#include "foundation/Strings.h"

namespace kq {

uint64_t MACFromString(std::string_view text) {
    constexpr size_t kByteCount = 6;
    const auto pieces = SplitString(text, ":");
    if (pieces.size() != kByteCount) {
        return 0;
    }
    uint64_t mac = 0;
    for (const std::string& piece : pieces) {
        uint8_t byte = 0;
        const char* end = piece.data() + piece.size();
        if (const auto read = std::from_chars(piece.data(), end, byte, 16); read.ec != std::errc() || read.ptr != end) {
            return 0;
        }
        mac = mac << 8 | byte;
    }
    return mac;
}

}  // namespace kq
