#pragma once

#include <initializer_list>

#include "primitives/Interleave.h"
#include "primitives/Plane.h"

namespace kq::prim {

/// Says where the channels of an image lie, so that one primitive serves every layout and sample order.
///
/// A YUV 4:2:2 image has two channels, luma and chroma; the chroma is U in even columns and V in odd ones.
template <class T>
struct Channels {
    int count = 0;
    int step = 1;                                 ///< samples in a packed pixel; 1 for planes
    std::array<Plane<T>, kMaxChannels> planes{};  ///< packed pixels use the first only
    std::array<int, kMaxChannels> positions{};    ///< of each channel within a packed pixel
    bool splitChroma = false;                     ///< U and V lie in planes 1 and 2, of half the width

    /// Samples at a position that is not named are never written: B, G, R, x as red, green, blue is step 4, {2, 1, 0}.
    static Channels Packed(Plane<T> pixels, int step, std::initializer_list<int> positions);
    static Channels Planar(std::initializer_list<Plane<T>> planes);

    /// At an odd width the last pixel has no chroma: it reads the preceding U, or the neutral value if there is none.
    static Channels Planar422(Plane<T> y, Plane<T> u, Plane<T> v);

    Status Check(Size size) const;
};

/// Neighbouring pixels of one row. In a 4:2:2 image, x is even.
struct Run {
    int x = 0;
    int y = 0;
    int count = 0;
};

/// Room for a run as one row per channel, small enough to stay in the first-level cache.
template <class T>
struct RunBuffer {
    static constexpr int kPixels = 1024;
    static constexpr int kSpare = 64;

    alignas(64) T rows[kMaxChannels][kPixels + kSpare];
};

/// The rows that hold a run's channels: in the image where it is planar, else copied into the buffer.
template <class T>
ChannelRows<T> ReadRun(const Channels<T>& image, Run run, RunBuffer<T>& buffer);

/// The rows in which to compute a run that WriteRun() will store: in the image where it is planar, else in the buffer.
template <class T>
ChannelRows<T> PlaceRun(const Channels<T>& image, Run run, RunBuffer<T>& buffer);

/// Stores one row per channel; the run may have any length.
template <class T>
void WriteRun(const Channels<T>& image, Run run, const ChannelRows<T>& rows);

/// Calls function(run) for runs that fit a RunBuffer and cover the region. No 4:2:2 pair is cut, and an odd last pixel
/// stays with the pair before it.
template <class Function>
void ForEachRun(Size size, Function function) {
    constexpr int kPixels = RunBuffer<std::uint8_t>::kPixels;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0, count = 0; x < size.width; x += count) {
            count = size.width - x <= kPixels + 1 ? size.width - x : kPixels;
            function(Run{x, y, count});
        }
    }
}

/// Calls kernel(source rows, destination rows, count) for the whole region, so that a kernel sees one plain row per
/// channel whatever the layouts are. Source and destination may be the same pixels.
template <class From, class To, class Kernel>
Status TransformPixels(const Channels<From>& source, const Channels<To>& destination, Size size, Kernel kernel) {
    const Status status = CheckAll(size, source, destination);
    if (status == Status::Ok) {
        RunBuffer<From> in;
        RunBuffer<To> out;
        ForEachRun(size, [&](Run run) {
            const ChannelRows<To> results = PlaceRun(destination, run, out);
            kernel(ReadRun(source, run, in), results, run.count);
            WriteRun(destination, run, results);
        });
    }
    return status;
}

/// Fills each channel of the destination from the same channel of the source: packs, unpacks, reorders, extracts and
/// spreads. Packed pixels may be reordered in place.
template <class T>
Status CopyChannels(const Channels<T>& source, const Channels<T>& destination, Size size);

}  // namespace kq::prim
