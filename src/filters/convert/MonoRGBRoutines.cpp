/*
 * Holds the conversions between grey depths, between channel orders, and between grey and colour,
 * each run on one strip. They work out shifts and channel layouts and leave the pixel loops to the
 * primitives, whose status they return. A shift out of range raises an error instead. Several of
 * them rewrite their source on the way, so a caller must not count on its pixels afterwards.
 */
#include <algorithm>

#include "chain/image/FltBase.h"
#include "filters/convert/Routines.h"
#include "foundation/Strings.h"
#include "primitives/Colour.h"
#include "primitives/Samples.h"

namespace kq::convert {
namespace {

using Byte = std::uint8_t;
using Word = std::uint16_t;

constexpr int kMaxShift = 8;
constexpr int kInvalidShiftStatus = -1;

// The parameter is unsigned, so a negative difference of depths arrives as a huge number and is
// refused by the one comparison.
void CheckShift(const char* routine, unsigned shift) {
    if (shift > kMaxShift) {
        CFltBase::RaiseIPPError(routine, kInvalidShiftStatus,
                                FormatString("Invalid shift value: %u, valid range: 0 ... %d", shift, kMaxShift));
    }
}

}  // namespace

Status Mono16ToMono8(const Strip& source, const Strip& destination, unsigned shift) {
    CheckShift("kq::CFltFormatConvert::Mono16ToMono8", shift);
    // Scales the source in its own memory first, then narrows it: a 12-bit 2736 is shifted by -4
    // to 171, which fits a byte. If the shift fails, nothing is narrowed.
    const Status status = Mono16ToMono16(source, -static_cast<int>(shift));
    return status != Status::Ok
               ? status
               : prim::Narrow(source.Samples<Word>(), destination.Samples<Byte>(), source.SampleSize());
}

Status Mono8ToMono16(const Strip& source, const Strip& destination, unsigned shift) {
    CheckShift("kq::CFltFormatConvert::Mono8ToMono16", shift);
    return prim::Widen(source.Samples<Byte>(), destination.Samples<Word>(), source.SampleSize(),
                       static_cast<int>(shift));
}

// Negative shifts lower the depth and positive ones raise it. The range is checked here too, since
// ChangeDepth calls this directly.
Status Mono16ToMono16(const Strip& image, int shift) {
    if (shift < -kMaxShift || shift > kMaxShift) {
        CFltBase::RaiseIPPError(
            "kq::CFltFormatConvert::Mono16ToMono16", kInvalidShiftStatus,
            FormatString(": Invalid shift value: %d, valid range: %d ... %d", shift, -kMaxShift, kMaxShift));
    }
    return prim::Shift(image.Samples<Word>(), image.Samples<Word>(), image.SampleSize(), shift);
}

Status ChangeDepth(const Strip& source, const Strip& destination) {
    const int from = source.BitDepth();
    const int to = destination.BitDepth();
    if (from == 8) {
        return Mono8ToMono16(source, destination, to - from);
    }
    // Between two depths above 8 the destination is not touched: the samples are shifted where
    // they are, so this case works only in place. From 10 to 14 bits the shift is +4 and turns
    // 1023 into 16368.
    return to == 8 ? Mono16ToMono8(source, destination, from - to) : Mono16ToMono16(source, to - from);
}

template <class T>
Status CopyChannels(const Strip& source, const Strip& destination) {
    return prim::CopyChannels(source.Channels<T>(), destination.Channels<T>(), source.size);
}

Status CopyChannelsWithX(const Strip& source, const Strip& destination) {
    return prim::CopyChannels(source.ChannelsWithX(), destination.ChannelsWithX(), source.size);
}

template <class T>
Status SpreadGrey(const Strip& source, const Strip& destination) {
    const auto grey = source.Samples<T>();
    auto colours = destination.Channels<T>();
    // Covers the filler sample as well: a packed layout with 3 channels and a step of 4 gets a
    // count of 4, so its fourth sample also becomes grey. That is why four grey planes are
    // offered.
    colours.count = std::max(colours.count, colours.step);
    return prim::CopyChannels(prim::Channels<T>::Planar({grey, grey, grey, grey}), colours, source.size);
}

// Reorders packed pixels within the image and describes the new order in channels. With positions
// {2, 1, 0}, a pixel stored as 10, 20, 30 becomes 30, 20, 10. Planar images, and those with red in
// front, stay as they are.
Status PutRedFirst(const Strip& image, prim::Channels<Byte>& channels) {
    const auto before = image.Channels<Byte>();
    channels = before;
    if (before.step == 1 || before.positions[0] == 0) {
        return Status::Ok;
    }
    channels.positions = {0, 1, 2};
    return prim::CopyChannels(before, channels, image.size);
}

template <class T>
Status RGBToGrey(const Strip& source, const Strip& destination) {
    auto colours = source.Channels<T>();
    if constexpr (sizeof(T) == 1) {
        // Only bytes are reordered; words go to the primitive with the positions they have.
        if (const Status status = PutRedFirst(source, colours); status != Status::Ok) {
            return status;
        }
    }
    return prim::RGBToGray(colours, destination.Samples<T>(), source.size);
}

// Hands over the bare samples without channel positions, so the order of the bytes is fixed by the
// primitive.
Status RGBx888PackedToMono8(const Strip& source, const Strip& destination) {
    return prim::BGRxToRGBxAndGray(source.Samples<Byte>(), destination.Samples<Byte>(), source.size);
}

#define KQ_INSTANTIATE(T)                                        \
    template Status CopyChannels<T>(const Strip&, const Strip&); \
    template Status SpreadGrey<T>(const Strip&, const Strip&);   \
    template Status RGBToGrey<T>(const Strip&, const Strip&);
// The templates are defined in this file alone, so other sources can link only to the sample types
// instantiated here.
KQ_INSTANTIATE(Byte)
KQ_INSTANTIATE(Word)

}  // namespace kq::convert
