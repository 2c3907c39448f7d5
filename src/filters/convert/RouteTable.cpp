/*
 * Decides how one pixel format is turned into another, from a single ordered table. A format is
 * one bit, a group of related formats is a mask, and a rule joins a mask of sources to a mask of
 * destinations. FindWay() takes the first rule that fits and gives back either a routine or a
 * format to pass through. In the second case the caller has to ask again for both halves, source
 * to middle and middle to destination. Because the first match counts, special rules stand before
 * general ones, and moving a rule can change the resulting pixels.
 */
#include "filters/convert/RouteTable.h"

#include <algorithm>

#include "filters/convert/Routines.h"

namespace kq::convert {
namespace {

using Byte = std::uint8_t;
using Word = std::uint16_t;

/// A set of formats, one bit for each.
using Formats = std::uint32_t;

// Gives the empty set for ibpfRaw and for values outside the enumeration, so such a format matches
// no rule and is not convertible. A format named in the constants below needs a number under 32: a
// wider shift is not a constant expression and would not compile.
constexpr Formats Only(TBufferPixelFormat format) {
    return format > ibpfRaw && format < ibpfLAST ? Formats{1} << format : 0;
}

// Each depth keeps its own bit because the direction of a shift depends on the pair: Mono10 to
// Mono12 meets a left-shift rule, while Mono12 to Mono10 falls through to the right shift from
// kDeepMono to kDeepMono.
constexpr Formats kMono8 = Only(ibpfMono8), kMono10 = Only(ibpfMono10), kMono12 = Only(ibpfMono12);
constexpr Formats kMono14 = Only(ibpfMono14), kMono16 = Only(ibpfMono16);
constexpr Formats kDeepMono = kMono10 | kMono12 | kMono14 | kMono16;
// Kept out of kDeepMono, whose formats give each sample 16 bits of its own. Every way into or out
// of the packed form touches Mono12: Mono8, for instance, is widened to Mono12 first and packed
// last.
constexpr Formats kMono12Packed = Only(ibpfMono12Packed_V2);
// BGR888 has no rule for a change of depth, so it reaches the deep RGB formats, and is reached
// from them, by way of RGB888.
constexpr Formats kRGB = Only(ibpfRGB888Packed), kBGR = Only(ibpfBGR888Packed);
// On the way from packed RGBx to YUV or deep RGB, the x byte is dropped first by passing through
// RGB888.
constexpr Formats kRGBx = Only(ibpfRGBx888Packed), kRGBxPlanar = Only(ibpfRGBx888Planar);
// Separate bits let each depth turn to grey at that same depth. RGB12 to Mono8 goes through
// Mono12, so the colours are merged before the low bits are lost.
constexpr Formats kRGB10 = Only(ibpfRGB101010Packed), kRGB12 = Only(ibpfRGB121212Packed);
constexpr Formats kRGB14 = Only(ibpfRGB141414Packed), kRGB16 = Only(ibpfRGB161616Packed);
constexpr Formats kDeepRGB = kRGB10 | kRGB12 | kRGB14 | kRGB16;
// The samples of a pixel share bytes here, so a shift over 16-bit samples cannot change the depth.
// That is why it stays out of kDeepRGB and reaches deep destinations through RGB10.
constexpr Formats kBGR101010 = Only(ibpfBGR101010Packed_V2);
// YUYV is the hub of the pair: UYVY is flipped to it before it goes on to grey, RGB or the planar
// form.
constexpr Formats kYUYV = Only(ibpfYUV422Packed), kUYVY = Only(ibpfYUV422_UYVYPacked), k422 = kYUYV | kUYVY;
constexpr Formats kYUYV10 = Only(ibpfYUV422_10Packed), kUYVY10 = Only(ibpfYUV422_UYVY_10Packed);
constexpr Formats kDeep422 = kYUYV10 | kUYVY10;
// The first plane is luma with one byte for each pixel, so it can already be read as a Mono8
// image; KeepPixels() relies on this.
constexpr Formats k422Planar = Only(ibpfYUV422Planar);
// RGB888 reaches the UYV order in three steps: to BGR888, to YUV444, and last an exchange of Y and
// U.
constexpr Formats kYUV = Only(ibpfYUV444Packed), kUYV = Only(ibpfYUV444_UYVPacked), k444 = kYUV | kUYV;
constexpr Formats kYUV10 = Only(ibpfYUV444_10Packed), kUYV10 = Only(ibpfYUV444_UYV_10Packed);
constexpr Formats kDeep444 = kYUV10 | kUYV10;
// A format added here needs a fitting rule to and from every other member, since FindWay() counts
// on finding one.
constexpr Formats kAny = kMono8 | kDeepMono | kMono12Packed | kRGB | kBGR | kRGBx | kRGBxPlanar | kDeepRGB |
                         kBGR101010 | k422 | kDeep422 | k422Planar | k444 | kDeep444;

// Serves planar 4:2:2 to Mono8, where only the format changes. The rule still needs a function,
// because FindWay() takes a null `run` to mean a format to pass through.
Status KeepPixels(const Strip&, const Strip&) {
    return Status::Ok;
}

constexpr bool kInPlace = true;

// ChangeDepth() reads both depths from the strips, so one entry serves mono, RGB and YUV alike, at
// whatever depth the rule allows.
constexpr Routine kWiden{"Mono8ToMono16", ChangeDepth, "ippiConvert_8u16u_C1R"};
// Not marked in place, although it shifts the source before saturating: the result has bytes
// instead of 16-bit samples and goes to the destination.
constexpr Routine kNarrow{"Mono16ToMono8", ChangeDepth, "ippiRShiftC_16u_C1IR"};
// Can stay in place because the samples fill 16 bits before and after.
constexpr Routine kShiftLeft{"Mono16ToMono16", ChangeDepth, "ippiLShiftC_16u_C1IR", kInPlace};
// Runs the same function as kShiftLeft and differs only in the primitive that error texts name.
// Its rules follow those for the left shift, so what is left for them is a loss of bits, such as
// Mono14 to Mono12.
constexpr Routine kShiftRight{"Mono16ToMono16", ChangeDepth, "ippiRShiftC_16u_C1IR", kInPlace};

/// Holds from any format of one set to any of the other. It names either a routine or a format to pass through.
struct Rule {
    Formats from;
    Formats to;
    // Via() leaves this empty, and its null `run` tells the two kinds of rule apart.
    Routine routine;
    // Stays ibpfRaw beside a routine. No convertible format equals that, so the tests on `via` in
    // FindWay() never turn down a rule with a routine.
    TBufferPixelFormat via = ibpfRaw;
};

constexpr Rule Via(Formats from, Formats to, TBufferPixelFormat via) {
    return {from, to, {}, via};
}

// The first rule that fits counts; one that would pass through the source or the destination itself does not fit.
// The choice of way decides the pixels: where deep data drops to 8 bits, and whether an odd row's end is flipped.
// clang-format off
constexpr Rule kRules[] = {
    {kMono12Packed, kMono12, {"UnpackMono12Packed_V2", UnpackMono12Packed_V2}},
    {kMono12, kMono12Packed, {"PackMono12Packed_V2", PackMono12Packed_V2}},
    Via(kMono12Packed, kAny, ibpfMono12),
    Via(kAny, kMono12Packed, ibpfMono12),

    // The same samples at another depth.
    {kMono8, kDeepMono, kWiden},  {kDeepMono, kMono8, kNarrow},
    {kRGB, kDeepRGB, kWiden},     {kDeepRGB, kRGB, kNarrow},
    {kYUYV, kYUYV10, kWiden},     {kYUYV10, kYUYV, kNarrow},
    {kUYVY, kUYVY10, kWiden},     {kUYVY10, kUYVY, kNarrow},
    {kYUV, kYUV10, kWiden},       {kYUV10, kYUV, kNarrow},
    {kUYV, kUYV10, kWiden},       {kUYV10, kUYV, kNarrow},
    {kMono10, kDeepMono, kShiftLeft},           {kRGB10, kDeepRGB, kShiftLeft},
    {kMono12, kMono14 | kMono16, kShiftLeft},   {kRGB12, kRGB14 | kRGB16, kShiftLeft},
    {kMono14, kMono16, kShiftLeft},             {kRGB14, kRGB16, kShiftLeft},
    {kDeepMono, kDeepMono, kShiftRight},        {kDeepRGB, kDeepRGB, kShiftRight},

    {kMono8, kRGBx, {"Mono8ToRGBx888Packed", SpreadGrey<Byte>, "ippiCopy_8u_P4C4R"}},
    {kMono8, kRGB | kBGR, {"Mono8ToRGB888Packed", SpreadGrey<Byte>, "ippiCopy_8u_P3C3R"}},
    {kMono8, kRGBxPlanar, {"Mono8ToRGBx888Planar", SpreadGrey<Byte>, "ippiCopy_8u_C1R"}},
    {kMono8, kBGR101010, {"Mono8ToBGR101010Packed_V2", PackBGR101010<Byte>}},
    {kMono8, kYUYV, {"Mono8ToYUV422Packed", GreyToYUV<Byte>, "ippiYCbCr422_8u_P3C2R"}},
    {kMono8, k422Planar, {"Mono8ToYUV422Planar", GreyToYUV<Byte>, "ippiCopy_8u_C1R"}},
    {kMono8, k444, {"Mono8ToYUV444Packed", GreyToYUV<Byte>, "ippiCopy_8u_C1C3R"}},

    Via(kDeepMono, kRGB10 | kBGR101010 | kDeep422 | kDeep444, ibpfMono10),
    Via(kDeepMono, kRGB12, ibpfMono12),
    Via(kDeepMono, kRGB14, ibpfMono14),
    Via(kDeepMono, kRGB16, ibpfMono16),
    {kDeepMono, kDeepRGB, {"Mono16ToRGB16Packed", SpreadGrey<Word>, "ippiCopy_16u_P3C3R"}},
    {kMono10 | kRGB10, kBGR101010, {"RGB16PackedToBGR101010Packed_V2", PackBGR101010<Word>}},
    {kMono10, kDeep422, {"Mono16ToYUV422_10Packed", GreyToYUV<Word>}},
    {kMono10, kDeep444, {"Mono16ToYUV444Packed", GreyToYUV<Word>, "ippiCopy_16u_C1C3R"}},
    Via(kDeepMono, kAny, ibpfMono8),

    {kRGBx | kRGB | kBGR, kBGR101010, {"RGB8PackedToBGR101010Packed_V2", PackBGR101010<Byte>}},
    {kRGBx, kMono8, {"RGBx888PackedToMono8", RGBx888PackedToMono8, "ippiSwapChannels_8u_C4IR"}},
    {kRGBx, kRGB, {"RGBx888PackedToRGB888Packed", CopyChannels<Byte>, "ippiCopy_8u_AC4C3R"}},
    {kRGBx, kRGBxPlanar, {"RGBx888PackedToRGBx888Planar", CopyChannelsWithX, "ippiCopy_8u_C4P4R"}},
    Via(kRGBx, kDeepMono, ibpfMono8),
    Via(kRGBx, kAny, ibpfRGB888Packed),

    {kRGB | kBGR, kMono8, {"RGBPackedToMonoNoAlpha", RGBToGrey<Byte>, "ippiSwapChannels_8u_C3IR"}},
    {kRGB | kBGR, kRGB | kBGR, {"RGB888PackedToBGR888Packed", CopyChannels<Byte>, "ippiSwapChannels_8u_C3IR", kInPlace}},
    {kRGB, kRGBx, {"RGB888PackedToRGBx888Packed", CopyChannels<Byte>, "ippiCopy_8u_C3AC4R"}},
    {kRGB, kRGBxPlanar, {"RGB888PackedToRGBx888Planar", CopyChannels<Byte>, "ippiCopy_8u_C3P3R"}},
    {kRGB, kYUYV, {"RGB888PackedToYUV422Packed", RGBToYUV422, "ippiSwapChannels_8u_C3IR"}},
    {kRGB, k422Planar, {"RGB888PackedToYUV422Planar", RGBToYUV422, "ippiSwapChannels_8u_C3IR"}},
    Via(kRGB | kRGBxPlanar, kYUV, ibpfBGR888Packed),
    {kBGR, kRGBxPlanar, {"BGR888PackedToRGBx888Planar", CopyChannels<Byte>, "ippiCopy_8u_C3P3R"}},
    {kBGR, kYUYV, {"BGR888PackedToYUV422Packed", RGBToYUV422, "ippiRGBToYUV422_8u_C3C2R"}},
    {kBGR, k422Planar, {"BGR888PackedToYUV422Planar", RGBToYUV422, "ippiRGBToYUV422_8u_C3P3R"}},
    {kBGR, kYUV, {"BGR888PackedToYUV444Packed", RGBToYUV444, "ippiRGBToYUV_8u_C3R"}},

    {kRGBxPlanar, kRGBx, {"RGBx888PlanarToRGBx888Packed", CopyChannelsWithX, "ippiCopy_8u_P4C4R"}},
    {kRGBxPlanar, kRGB, {"RGBx888PlanarToRGB888Packed", CopyChannels<Byte>, "ippiCopy_8u_P3C3R"}},
    {kRGBxPlanar, kBGR, {"RGBx888PlanarToBGR888Packed", CopyChannels<Byte>, "ippiCopy_8u_P3C3R"}},
    {kRGBxPlanar, k422Planar, {"RGBx888PlanarToYUV422Planar", RGBToYUV422, "ippiRGBToYUV422_8u_P3R"}},
    Via(kRGBxPlanar, kMono8 | kYUYV, ibpfRGB888Packed),

    Via(kRGB10, kMono8 | kDeepMono, ibpfMono10),
    Via(kRGB12, kMono8 | kDeepMono, ibpfMono12),
    Via(kRGB14, kMono8 | kDeepMono, ibpfMono14),
    Via(kRGB16, kMono8 | kDeepMono, ibpfMono16),
    {kDeepRGB, kDeepMono, {"RGBPackedToMonoNoAlpha", RGBToGrey<Word>, "ippiSwapChannels_16u_C3R"}},
    {kRGB10, kDeep444, {"TransformPacked16", RGB16ToYUV444}},
    Via(kDeepRGB, kBGR101010 | kDeep444, ibpfRGB101010Packed),
    Via(kDeepRGB, kAny, ibpfRGB888Packed),

    {kBGR101010, kRGB, {"BGR101010Packed_V2ToRGB8Packed", UnpackBGR101010<Byte>}},
    {kBGR101010, kRGB10, {"BGR101010Packed_V2ToRGB16Packed", UnpackBGR101010<Word>}},
    Via(kBGR101010, kMono8, ibpfRGB888Packed),
    Via(kBGR101010, kAny, ibpfRGB101010Packed),

    {k422Planar, kMono8, {"SetLayoutPixelFormat", KeepPixels, nullptr, kInPlace}},
    {k422Planar, kRGBx, {"YUV422PlanarToRGBx888Packed", YUV422ToRGB, "ippiYUV422ToRGB_8u_P3AC4R"}},
    {k422Planar, kRGB, {"YUV422PlanarToRGB888Packed", YUV422ToRGB, "ippiYUV422ToRGB_8u_P3C3R"}},
    {k422Planar, kBGR, {"YUV422PlanarToBGR888Packed", YUV422ToRGB, "ippiYUV422ToRGB_8u_P3C3R"}},
    {k422Planar, kRGBxPlanar, {"YUV422PlanarToRGBx888Planar", YUV422ToRGB, "ippiYUV422ToRGB_8u_P3R"}},
    {k422Planar, k422, {"YUV422PlanarToYUV422Packed", CopyChannels<Byte>}},
    {k422Planar, k444, {"YUV422PlanarToYUV444Packed", YUV422ToYUV444<Byte>}},

    {k422, k422, {"YUV422PackedFormatFlip", FlipYUV422Pairs, "ippiSwapChannels_8u_C4IR", kInPlace}},
    {k422, k444, {.name = "YUV422PackedToYUV444Packed", .run = YUV422ToYUV444<Byte>, .needsTwoColumns = true}},
    Via(kUYVY, kAny & ~kDeep444, ibpfYUV422Packed),
    {kYUYV, kMono8, {"YUV422PackedToMono", CopyChannels<Byte>, "ippiYCbCr422_8u_C2P3R"}},
    {kYUYV, kRGB | kRGBx | kRGBxPlanar, {"YUV422PackedToRGB888Packed", YUV422ToRGB, "ippiYUV422ToRGB_8u_C2C3R"}},
    {kYUYV, kBGR, {"YUV422PackedToBGR888Packed", YUV422ToRGB, "ippiYUV422ToRGB_8u_C2C3R"}},
    {kYUYV, k422Planar, {"YUV422PackedToYUV422Planar", CopyChannels<Byte>}},
    Via(kYUYV, kUYVY10, ibpfYUV422_10Packed),

    {kDeep422, kDeep422, {"YUV422PackedFormatFlip", CopyChannels<Word>, nullptr, kInPlace}},
    {kDeep422, kDeep444, {.name = "YUV422PackedToYUV444Packed", .run = YUV422ToYUV444<Word>, .needsTwoColumns = true}},
    Via(kUYVY10, kYUYV | k444, ibpfYUV422_UYVYPacked),
    Via(kUYVY10, kAny, ibpfYUV422_10Packed),
    {kYUYV10, kMono10, {"YUV422PackedToMono", CopyChannels<Word>}},
    {kYUYV10, kRGB10, {"YUV422_10PackedToRGB16Packed", YUV422_10PackedToRGB16Packed}},
    Via(kYUYV10 | kDeep444, kDeepMono, ibpfMono10),
    Via(kYUYV10 | kDeep444, kDeepRGB | kBGR101010, ibpfRGB101010Packed),
    Via(kYUYV10, kAny, ibpfYUV422Packed),

    {k444, k444, {"HandleYUV444PackedConversions", CopyChannels<Byte>, "ippiSwapChannels_8u_C3IR", kInPlace}},
    {k444, kMono8, {"YUV444PackedToMono", CopyChannels<Byte>}},
    {k444, kRGBx | kRGB | kBGR, {"YUV444PackedToRGBPacked", YUV444ToRGB<Byte>}},
    {k444, k422, {"YUV444PackedToYUV422Packed", YUV444ToYUV422<Byte>}},
    Via(k444, k422Planar, ibpfYUV422Packed),

    {kDeep444, kDeep444, {"HandleYUV444_10PackedConversions", CopyChannels<Word>, "ippiSwapChannels_16u_C3R"}},
    {kDeep444, kMono10, {"YUV444_10PackedToMono", CopyChannels<Word>}},
    {kDeep444, kRGB10, {"TransformPacked16", YUV444ToRGB<Word>}},
    {kDeep444, kDeep422, {"YUV444_10PackedToYUV422_10Packed", YUV444ToYUV422<Word>}},
    Via(kYUV10, kUYV, ibpfYUV444_UYV_10Packed),
    Via(kUYV10, kYUV, ibpfYUV444_10Packed),
    Via(kYUV10, kAny, ibpfYUV444Packed),
    Via(kUYV10, kAny, ibpfYUV444_UYVPacked),

    // What is left has 8 bits, and goes through the destination's nearest relative.
    Via(kAny, kDeepMono, ibpfMono8),
    Via(kAny, kRGBx | kRGBxPlanar | kDeepRGB | kBGR101010, ibpfRGB888Packed),
    Via(kAny, kUYVY | kYUYV10, ibpfYUV422Packed),
    Via(kAny, kUYVY10, ibpfYUV422_UYVYPacked),
    Via(kAny, kUYV | kYUV10, ibpfYUV444Packed),
    Via(kAny, kUYV10, ibpfYUV444_UYVPacked),
};
// clang-format on

}  // namespace

// Must hold for both formats before FindWay() is called.
bool IsConvertible(TBufferPixelFormat format) {
    return (Only(format) & kAny) != 0;
}

// Mono16 to BGR101010 first meets the rule through Mono10. Asked for Mono16 to Mono10, the search
// gives kShiftRight. Asked for Mono10 to BGR101010, it skips the earlier rule, whose `via` is now
// the source, and gives PackBGR101010<Word>. The formats must differ and both be convertible,
// because the search result is dereferenced without a test for the end of the table.
Way FindWay(TBufferPixelFormat source, TBufferPixelFormat destination) {
    const Rule& rule = *std::ranges::find_if(kRules, [=](const Rule& candidate) {
        // These two tests stop a format from being its own halfway point, but they do not notice
        // longer circles. The halves of a new Via() rule must therefore not lead back to the pair
        // they came from.
        return (candidate.from & Only(source)) && (candidate.to & Only(destination)) && candidate.via != source &&
               candidate.via != destination;
    });
    // The pointer leads into the constant table, so a caller may keep it for the life of the
    // program.
    return rule.routine.run ? Way{.routine = &rule.routine} : Way{.via = rule.via};
}

}  // namespace kq::convert
