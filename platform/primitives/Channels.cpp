#include "primitives/Channels.h"

#include <algorithm>
#include <limits>

namespace kq::prim {
namespace {

constexpr int kChroma = 1;

template <class T>
ChannelRows<T> ChromaPlaneRows(const Channels<T>& image, Run run) {
    return {image.planes[1].Row(run.y) + run.x / 2, image.planes[2].Row(run.y) + run.x / 2};
}

/// The channels that have a whole plane to themselves come first.
template <class T>
int WholePlanes(const Channels<T>& image) {
    return image.step > 1 ? 0 : image.splitChroma ? 1 : image.count;
}

template <class T>
ChannelRows<T> ByPosition(const Channels<T>& image, const ChannelRows<T>& rows) {
    ChannelRows<T> ordered{};
    for (int channel = 0; channel < image.count; ++channel) {
        ordered[image.positions[channel]] = rows[channel];
    }
    return ordered;
}

}  // namespace

template <class T>
Channels<T> Channels<T>::Packed(Plane<T> pixels, int step, std::initializer_list<int> positions) {
    Channels image{.count = static_cast<int>(positions.size()), .step = step, .planes = {pixels}};
    std::ranges::copy(positions, image.positions.begin());
    return image;
}

template <class T>
Channels<T> Channels<T>::Planar(std::initializer_list<Plane<T>> planes) {
    Channels image{.count = static_cast<int>(planes.size())};
    std::ranges::copy(planes, image.planes.begin());
    return image;
}

template <class T>
Channels<T> Channels<T>::Planar422(Plane<T> y, Plane<T> u, Plane<T> v) {
    return {.count = 2, .planes = {y, u, v}, .splitChroma = true};
}

template <class T>
Status Channels<T>::Check(Size size) const {
    Status status = planes[0].Check(size, step);
    for (int plane = 1; status == Status::Ok && plane < WholePlanes(*this); ++plane) {
        status = planes[plane].Check(size);
    }
    if (status == Status::Ok && splitChroma && size.width > 1) {
        status = CheckAll({size.width / 2, size.height}, planes[1], planes[2]);
    }
    return status;
}

template <class T>
ChannelRows<T> PlaceRun(const Channels<T>& image, Run run, RunBuffer<T>& buffer) {
    ChannelRows<T> rows{};
    for (int channel = 0; channel < image.count; ++channel) {
        rows[channel] = channel < WholePlanes(image) ? image.planes[channel].Row(run.y) + run.x
                        : image.step > 1             ? buffer.rows[image.positions[channel]]
                                                     : buffer.rows[channel];
    }
    return rows;
}

template <class T>
ChannelRows<T> ReadRun(const Channels<T>& image, Run run, RunBuffer<T>& buffer) {
    const ChannelRows<T> rows = PlaceRun(image, run, buffer);
    if (image.step > 1) {
        SplitRow(image.planes[0].Row(run.y) + run.x * image.step, image.step,
                 {buffer.rows[0], buffer.rows[1], buffer.rows[2], buffer.rows[3]}, run.count);
    } else if (image.splitChroma) {
        T* chroma = rows[kChroma];
        MergeRow(ChromaPlaneRows(image, run), 2, chroma, run.count / 2);
        if (run.count % 2 != 0) {
            constexpr T kNeutral = std::numeric_limits<T>::max() / 2 + 1;
            chroma[run.count - 1] = run.count > 1 ? chroma[run.count - 3] : kNeutral;
        }
    }
    return rows;
}

template <class T>
void WriteRun(const Channels<T>& image, Run run, const ChannelRows<T>& rows) {
    for (int channel = 0; channel < WholePlanes(image); ++channel) {
        if (T* row = image.planes[channel].Row(run.y) + run.x; row != rows[channel]) {
            std::copy_n(rows[channel], run.count, row);
        }
    }
    if (image.step > 1) {
        MergeRow(ByPosition(image, rows), image.step, image.planes[0].Row(run.y) + run.x * image.step, run.count);
    } else if (image.splitChroma) {
        SplitRow(rows[kChroma], 2, ChromaPlaneRows(image, run), run.count / 2);
    }
}

template <class T>
Status CopyChannels(const Channels<T>& source, const Channels<T>& destination, Size size) {
    const Status status = CheckAll(size, source, destination);
    if (status == Status::Ok) {
        RunBuffer<T> buffer;
        ForEachRun(size, [&](Run run) { WriteRun(destination, run, ReadRun(source, run, buffer)); });
    }
    return status;
}

#define KQ_INSTANTIATE(T)                                                     \
    template struct Channels<T>;                                              \
    template ChannelRows<T> PlaceRun(const Channels<T>&, Run, RunBuffer<T>&); \
    template ChannelRows<T> ReadRun(const Channels<T>&, Run, RunBuffer<T>&);  \
    template void WriteRun(const Channels<T>&, Run, const ChannelRows<T>&);   \
    template Status CopyChannels(const Channels<T>&, const Channels<T>&, Size);
KQ_INSTANTIATE(std::uint8_t)
KQ_INSTANTIATE(std::uint16_t)

}  // namespace kq::prim
