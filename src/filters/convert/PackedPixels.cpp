/*
 * Packs and unpacks pixels that do not fill whole bytes or words: 12-bit pixels, two in three
 * bytes, and three 10-bit fields in a 32-bit word. WalkMono12Run cuts a row of 12-bit pixels into
 * whole groups and stray halves, and the row functions supply the work for both. The functions for
 * whole images spread rows over threads where no two rows write the same byte. The Status routines
 * handle one strip in a plain loop and check their planes before touching a pixel.
 */
#include "filters/convert/PackedPixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "filters/convert/Routines.h"
#include "primitives/Dispatch.h"
#include "primitives/Parallel.h"

namespace kq {
namespace {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using prim::Pair;
using prim::VectorLoop;

// Mono12Packed_V2 keeps two pixels in a group of three bytes: the first one's upper eight bits, the low nibbles of both
// (the first one's above), and the second one's upper eight bits.
constexpr int kGroupBytes = 3;
constexpr int kNibble = 4;
constexpr unsigned kLowNibble = 0x0F, kHighNibble = 0xF0;

/// Walks `count` pixels of a run from pixel `first` on. Whole groups go to groups(bytes, x, number, scratch rows) in
/// portions that fit those rows, and a pixel whose partner lies outside to single(its group, whether it is second, x).
template <class Bytes, class Groups, class Single>
void WalkMono12Run(Bytes* run, std::size_t first, int count, Groups groups, Single single) {
    // Pixel numbers count from the start of the run, not of the row: pixel 5 lies in group 2,
    // which starts at byte 6.
    const auto groupOf = [=](int x) { return run + (first + x) / 2 * kGroupBytes; };
    int x = 0;
    // An odd first pixel is the second half of a group begun by the row before. Taking it alone
    // makes first + x even, as the loop over whole groups needs. With first = 5 and count = 4,
    // pixel 5 goes alone, 6 and 7 as group 3, and 8 alone as the first half of group 4.
    if (first % 2 != 0 && count > 0) {
        single(groupOf(0), true, x++);
    }
    prim::RunBuffer<Byte> buffer;
    while (count - x >= 2) {
        const int number = std::min((count - x) / 2, buffer.kPixels);
        groups(groupOf(x), x, number, prim::ChannelRows<Byte>{buffer.rows[0], buffer.rows[1], buffer.rows[2]});
        x += 2 * number;
    }
    if (x < count) {
        single(groupOf(x), false, x);
    }
}

// The bytes AB C3 12 hold the pixels 0xABC and 0x123: this one is 0xAB0 | 0xC, its partner 0x120 |
// 0x3.
Word FirstOfGroup(Byte upper, Byte nibbles) {
    return static_cast<Word>(upper << kNibble | nibbles >> kNibble);
}

Word SecondOfGroup(Byte upper, Byte nibbles) {
    return static_cast<Word>(upper << kNibble | (nibbles & kLowNibble));
}

void UnpackMono12Row(const Byte* run, std::size_t first, Word* row, int count) {
    const auto groups = [row](const Byte* bytes, int x, int number, const prim::ChannelRows<Byte>& parts) {
        // Splitting the groups into three rows of bytes first lets the loop below read each part
        // from consecutive places.
        prim::SplitRow(bytes, kGroupBytes, parts, number);
        VectorLoop(number, [parts, out = row + x](int group) {
            out[2 * group] = FirstOfGroup(parts[0][group], parts[1][group]);
            out[2 * group + 1] = SecondOfGroup(parts[2][group], parts[1][group]);
        });
    };
    WalkMono12Run(run, first, count, groups, [row](const Byte* group, bool second, int x) {
        row[x] = second ? SecondOfGroup(group[2], group[1]) : FirstOfGroup(group[0], group[1]);
    });
}

void PackMono12Row(const Word* row, Byte* run, std::size_t first, int count) {
    const auto groups = [row](Byte* bytes, int x, int number, const prim::ChannelRows<Byte>& parts) {
        VectorLoop(number, [parts, in = row + x](int group) {
            const auto [a, b] = Pair<Word>::Load(in + 2 * group);
            parts[0][group] = static_cast<Byte>(a >> kNibble);
            // The cast drops all but the low nibble of a: 0xABC gives 0xABC0, of which C0 remains,
            // and 0x123 adds its 3.
            parts[1][group] = static_cast<Byte>(a << kNibble | (b & kLowNibble));
            parts[2][group] = static_cast<Byte>(b >> kNibble);
        });
        prim::MergeRow(parts, kGroupBytes, bytes, number);
    };
    WalkMono12Run(run, first, count, groups, [row](Byte* group, bool second, int x) {
        group[second ? 2 : 0] = static_cast<Byte>(row[x] >> kNibble);
        // The other nibble belongs to a neighbour, perhaps one the previous row has written
        // already, and must survive. Writing 0x457 as second pixel over a middle byte C3 leaves
        // C7, with 45 in the last byte.
        group[1] = static_cast<Byte>(second ? (group[1] & kHighNibble) | (row[x] & kLowNibble)
                                            : (group[1] & kLowNibble) | row[x] << kNibble);
    });
}

/// Eight groups fill three 64-bit words. These are the middle bytes in each, in the order of memory.
constexpr int kGroupsPerBlock = 8;
// The middle bytes of eight groups are bytes 1, 4, 7, 10, 13, 16, 19 and 22 of the block. That
// makes bytes 1, 4, 7 of the first word, 2, 5 of the second and 0, 3, 6 of the third.
constexpr std::array<std::uint64_t, kGroupBytes> kMiddleBytes = {0xFF0000FF0000FF00, 0x0000FF0000FF0000,
                                                                 0x00FF0000FF0000FF};
constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0F;
// The masks select bytes by their address only if the lowest byte of a word comes first in memory.
static_assert(std::endian::native == std::endian::little);

/// Exchanges the halves of the middle bytes of groups [first, end) of a run.
void SwapMiddleNibbles(Byte* run, std::size_t first, std::size_t end) {
    // 21 groups make 2 blocks, and the loop at the end takes the other 5 one at a time.
    const auto blocks = static_cast<int>((end - first) / kGroupsPerBlock);
    VectorLoop(blocks, [start = run + first * kGroupBytes](int block) {
        for (int part = 0; part < kGroupBytes; ++part) {
            Byte* bytes = start + (block * kGroupBytes + part) * sizeof(std::uint64_t);
            std::uint64_t word = 0;
            // A block may begin at any address, so the words are copied in and out rather than
            // accessed through a cast pointer.
            std::memcpy(&word, bytes, sizeof word);
            const std::uint64_t middle = word & kMiddleBytes[part];
            // Shifting the whole word pushes nibbles into neighbouring bytes; the two nibble masks
            // remove them, so that C3 becomes 3C and the outer bytes of each group keep their
            // values.
            word =
                (word & ~kMiddleBytes[part]) | (middle >> kNibble & kLowNibbles) | (middle << kNibble & ~kLowNibbles);
            std::memcpy(bytes, &word, sizeof word);
        }
    });
    for (std::size_t group = first + std::size_t(blocks) * kGroupsPerBlock; group < end; ++group) {
        Byte& nibbles = run[group * kGroupBytes + 1];
        nibbles = static_cast<Byte>(nibbles >> kNibble | nibbles << kNibble);
    }
}

// BGR101010Packed_V2 keeps three fields in a 32-bit word.
constexpr int kFieldBits = 10;
constexpr unsigned kFieldMax = (1U << kFieldBits) - 1;

/// The bits that a field has more than a sample.
template <class T>
constexpr int kExtraFieldBits = sizeof(T) == 1 ? kFieldBits - 8 : 0;

}  // namespace

void UnpackMono12Packed_V2Lines(const Byte* packed, int packedWidth, prim::Plane<Word> destination, prim::Size size) {
    prim::ParallelRows(size.height, 2 * sizeof(Word) * size.width, [&](prim::RowBand band) {
        for (int y = band.begin; y < band.end; ++y) {
            // The row starts at a multiple of the packed width, while only size.width pixels are
            // taken from it. With a packed width of 5, row 1 starts at pixel 5, in the middle of a
            // group; sharing that group is harmless, as the run is only read.
            UnpackMono12Row(packed, std::size_t(y) * packedWidth, destination.Row(y), size.width);
        }
    });
}

void CameraMono12PackedToMono12Packed_V2(Byte* data, prim::Size size, std::size_t linePitch) {
    const auto width = static_cast<std::size_t>(size.width);
    if (linePitch == 0) {
        // A group goes with the line of its first pixel, so that no two threads touch one byte.
        const auto groupsBefore = [width](int line) { return (std::size_t(line) * width + 1) / 2; };
        prim::ParallelRows(size.height, kGroupBytes * width / 2, [&](prim::RowBand band) {
            SwapMiddleNibbles(data, groupsBefore(band.begin), groupsBefore(band.end));
        });
        return;
    }
    // Each line moves to its place in the run, which never lies beyond where the line is, and is read before that.
    std::vector<Word> line(width);
    for (int y = 0; y < size.height; ++y) {
        Byte* source = data + std::size_t(y) * linePitch;
        // UnpackMono12Row expects the first pixel's nibble on top, so the swap has to come before
        // it.
        SwapMiddleNibbles(source, 0, (width + 1) / 2);
        UnpackMono12Row(source, 0, line.data(), size.width);
        PackMono12Row(line.data(), data, std::size_t(y) * width, size.width);
    }
}

// The cast keeps the remainder modulo 65536, so 70000 becomes 4464.
void ShiftMono32ToMono16(prim::Plane<std::uint32_t> source, prim::Plane<Word> destination, prim::Size size) {
    prim::ParallelRows(size.height, (sizeof(std::uint32_t) + sizeof(Word)) * size.width, [&](prim::RowBand band) {
        for (int y = band.begin; y < band.end; ++y) {
            VectorLoop(size.width,
                       [in = source.Row(y), out = destination.Row(y)](int x) { out[x] = static_cast<Word>(in[x]); });
        }
    });
}

namespace convert {

Status UnpackMono12Packed_V2(const Strip& source, const Strip& destination) {
    const auto [width, height] = source.size;
    // A failed check keeps the loop from starting, and its status is returned with the destination
    // untouched.
    const Status status = prim::CheckAll(source.size, source.planes[0], destination.Samples<Word>());
    for (int y = 0; status == Status::Ok && y < height; ++y) {
        // The data pointer stands for the start of the run; the strip's place in it comes from
        // firstPixel, as a strip may begin in the middle of a group.
        UnpackMono12Row(source.planes[0].data, source.firstPixel + std::size_t(y) * width,
                        destination.Samples<Word>().Row(y), width);
    }
    return status;
}

Status PackMono12Packed_V2(const Strip& source, const Strip& destination) {
    const auto [width, height] = source.size;
    const Status status = prim::CheckAll(source.size, source.Samples<Word>(), destination.planes[0]);
    for (int y = 0; status == Status::Ok && y < height; ++y) {
        // With an odd width, neighbouring rows write to a common byte, so strips that meet in a
        // group must not be packed at the same time.
        PackMono12Row(source.Samples<Word>().Row(y), destination.planes[0].data,
                      destination.firstPixel + std::size_t(y) * width, width);
    }
    return status;
}

template <class T>
Status PackBGR101010(const Strip& source, const Strip& destination) {
    const auto samples = source.Samples<T>();
    // A grey source is offered as three equal planes, so that one loop serves both kinds.
    const auto colours =
        source.Channels<T>().count == 1 ? prim::Channels<T>::Planar({samples, samples, samples}) : source.Channels<T>();
    const auto words = destination.Samples<std::uint32_t>();
    const Status status = prim::CheckAll(source.size, colours, words);
    if (status == Status::Ok) {
        prim::RunBuffer<T> buffer;
        prim::ForEachRun(source.size, [&](prim::Run run) {
            VectorLoop(run.count, [rgb = ReadRun(colours, run, buffer), out = words.Row(run.y) + run.x](int x) {
                const auto field = [x](const T* row) {
                    // Bytes are scaled by 4, so 255 becomes 1020. Words are taken as they are, and
                    // the limit of 1023 keeps a larger one from spilling into the next field.
                    return std::min<unsigned>(row[x] << kExtraFieldBits<T>, kFieldMax);
                };
                out[x] = field(rgb[0]) << 2 * kFieldBits | field(rgb[1]) << kFieldBits | field(rgb[2]);
            });
        });
    }
    return status;
}

template <class T>
Status UnpackBGR101010(const Strip& source, const Strip& destination) {
    const auto words = source.Samples<std::uint32_t>();
    const auto colours = destination.Channels<T>();
    const Status status = prim::CheckAll(source.size, words, colours);
    if (status == Status::Ok) {
        prim::RunBuffer<T> buffer;
        prim::ForEachRun(source.size, [&](prim::Run run) {
            const auto rgb = PlaceRun(colours, run, buffer);
            VectorLoop(run.count, [rgb, in = words.Row(run.y) + run.x](int x) {
                const auto field = [word = in[x]](int index) {
                    // For bytes the lowest two bits of a field are dropped, so 1023 becomes 255;
                    // words keep all ten.
                    return static_cast<T>((word >> index * kFieldBits & kFieldMax) >> kExtraFieldBits<T>);
                };
                rgb[0][x] = field(0);
                rgb[1][x] = field(1);
                rgb[2][x] = field(2);
            });
            WriteRun(colours, run, rgb);
        });
    }
    return status;
}

// Both sample types are instantiated here because the definitions are not visible to other
// sources.
template Status PackBGR101010<Byte>(const Strip&, const Strip&);
template Status PackBGR101010<Word>(const Strip&, const Strip&);
template Status UnpackBGR101010<Byte>(const Strip&, const Strip&);
template Status UnpackBGR101010<Word>(const Strip&, const Strip&);

}  // namespace convert
}  // namespace kq
