/*
 * Computes where the samples of an image's channels lie, and feeds checks with test images.
 * ChannelsOf asks SampleOrder for the memory order that goes with the format's name; an empty
 * order means that offsets and pitches come from the layout's planes. The views returned keep a
 * pointer to the caller's bytes, which must outlive them.
 */
#include "src/filters/ChannelModel.h"

#include <cstring>

namespace kq::test {
namespace {

/// The samples of a pixel, or of a 4:2:2 pair, in memory: a digit is a channel. Empty for planes.
std::string_view SampleOrder(TBufferPixelFormat format) {
    const std::string_view name = CImageLayout2D::GetPixelFormatAsString_Stripped(format);
    // The first matching prefix wins, so "RGBx" must stand before "RGB", and "YUV444_UYV" before
    // "YUV444".
    constexpr std::pair<std::string_view, std::string_view> kOrders[] = {
        {"RGBx", "210x"},        {"RGB", "210"},     {"BGR", "012"},   {"YUV444_UYV", "102"},
        {"YUV422_UYVY", "1020"}, {"YUV422", "0102"}, {"YUV444", "012"}};
    for (const auto& [start, order] : kOrders) {
        if (name.starts_with(start) && !name.ends_with("Planar")) {
            return order;
        }
    }
    return {};
}

}  // namespace

int ChannelView::Get(int x, int y) const {
    // Starts at zero because memcpy fills just the low sampleBytes of the int, on a little-endian
    // machine.
    int value = 0;
    std::memcpy(&value, &bytes->at(first + y * linePitch + x * pixelPitch), sampleBytes);
    return value;
}

void ChannelView::Set(int x, int y, int value) const {
    std::memcpy(&bytes->at(first + y * linePitch + x * pixelPitch), &value, sampleBytes);
}

std::vector<ChannelView> ChannelsOf(const CImageLayout2D& layout, Bytes& bytes) {
    const PixelFormatInfo& info = layout.GetFormatInfo();
    const std::string_view order = SampleOrder(info.format);
    const int sample = (info.bitDepth + 7) / 8;
    std::vector<ChannelView> channels;
    for (int channel = 0; channel < info.ChannelCount(); ++channel) {
        ChannelView view{&bytes, 0, sample, layout.GetLinePitch(), sample, {layout.GetWidth(), layout.GetHeight()}};
        if (order.empty()) {
            view.first = layout.GetChannelOffset(channel);
            view.linePitch = layout.GetLinePitch(channel);
            view.size.width /= info.arrangement == Arrangement::Planar422 && channel > 0 ? 2 : 1;
        } else {
            // For 16-bit "RGB", channel 0 is the digit at index 2 of "210", so it starts at byte 4
            // of a 6-byte pixel.
            view.first = sample * static_cast<int>(order.find(static_cast<char>('0' + channel)));
            view.pixelPitch = sample * static_cast<int>(order.size());
        }
        // The order spans two pixels with two Y samples, so Y steps half as far. At width 5, U
        // gets (5 + 1) / 2 = 3 samples and V gets 5 / 2 = 2.
        if (info.arrangement == Arrangement::Interleaved422) {
            view.pixelPitch /= channel == 0 ? 2 : 1;
            view.size.width = channel == 0 ? view.size.width : (view.size.width + 2 - channel) / 2;
        }
        channels.push_back(view);
    }
    return channels;
}

void ForEachImage(const CFltBase& worker, const std::function<void(TestImage&)>& check) {
    constexpr prim::Size kLongRows{1101, 3};  // longer than the runs that kernels work in
    std::vector<prim::Size> sizes(std::begin(kAwkwardSizes), std::end(kAwkwardSizes));
    sizes.push_back(kLongRows);
    constexpr prim::Size kUnpadded{203, 5};  // whose rows a kernel may take for one
    sizes.push_back(kUnpadded);
    ForEachVariant([&] {
        for (const TBufferPixelFormat format : worker.GetAcceptedFormats()) {
            for (const prim::Size size : sizes) {
                SCOPED_TRACE(testing::Message() << CImageLayout2D::GetPixelFormatAsString(format) << ' ' << size.width
                                                << 'x' << size.height);
                TestImage image(format, size, size == kUnpadded ? 0 : 6);
                check(image);
                // One failing image ends this variant's run, which keeps the log short.
                if (testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    });
}

}  // namespace kq::test
