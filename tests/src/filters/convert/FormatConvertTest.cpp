/*
 * Checks the format conversion worker against ModelConvert for the pairs of formats it supports,
 * and against fixed values and messages elsewhere. FormatConvertFrom takes the source format as
 * its parameter and loops over the destinations; ExpectModelPixels then predicts the bytes, sets
 * both formats on the worker and runs it in each variant. The helpers at the top tell which
 * formats are refused, which pairs are converted in the input's own memory and which need two
 * columns. The last tests call free functions directly, without a worker.
 */
#include <random>
#include <set>

#include "filters/convert/FltFormatConvert.h"
#include "filters/convert/PackedPixels.h"
#include "filters/convert/Routines.h"
#include "foundation/Bits.h"
#include "foundation/Errors.h"
#include "src/filters/WorkerTest.h"
#include "src/filters/convert/FormatModel.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::set kUnconvertible{ibpfYUV444Planar, ibpfMono32, ibpfNonStandardMono12Packed_V1};

// A format added to AllPixelFormats is thereby tested as source and as destination, unless
// kUnconvertible lists it.
std::vector<TBufferPixelFormat> ConvertibleFormats() {
    std::vector<TBufferPixelFormat> formats;
    for (const PixelFormatInfo& info : AllPixelFormats()) {
        if (!kUnconvertible.contains(info.format)) {
            formats.push_back(info.format);
        }
    }
    return formats;
}

// Tells which pairs need no second buffer. Within a family the samples keep their size, so they
// can be rewritten where they are. The planar 4:2:2 case works in one direction, since its Y plane
// alone is the grey image.
bool ConvertsInPlace(TBufferPixelFormat from, TBufferPixelFormat to) {
    const std::set<TBufferPixelFormat> families[] = {
        {ibpfYUV422Packed, ibpfYUV422_UYVYPacked},
        {ibpfYUV422_10Packed, ibpfYUV422_UYVY_10Packed},
        {ibpfYUV444Packed, ibpfYUV444_UYVPacked},
        {ibpfRGB888Packed, ibpfBGR888Packed},
        {ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16},
        {ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed}};
    return (from == ibpfYUV422Planar && to == ibpfMono8) || std::ranges::any_of(families, [&](const auto& family) {
               return family.contains(from) && family.contains(to);
           });
}

// U and V of a 4:2:2 image sit in neighbouring pixels, so making pixels that hold both takes a
// width of at least 2.
bool NeedsTwoColumns(TBufferPixelFormat from, TBufferPixelFormat to) {
    return FindPixelFormat(from)->arrangement == Arrangement::Interleaved422 && FindPixelFormat(to)->IsYUV() &&
           FindPixelFormat(to)->arrangement == Arrangement::Interleaved;
}

class FormatConvert : public WorkerTest {
protected:
    CImageLayout2D& Convert(TestImage& input, TBufferPixelFormat to) {
        worker.SetOutputFormat(to);
        return Execute(worker, input.layout);
    }

    CFltFormatConvert worker;
};

class FormatConvertFrom : public FormatConvert, public testing::WithParamInterface<TBufferPixelFormat> {
protected:
    void ExpectModelPixels(TBufferPixelFormat to, prim::Size size) {
        SCOPED_TRACE(testing::Message() << FindPixelFormat(to)->name << ' ' << size.width << 'x' << size.height);
        const TBufferPixelFormat from = GetParam();
        const bool inPlace = ConvertsInPlace(from, to);
        const int padding = from == ibpfYUV422Planar ? 0 : size.height % 2 * 12;
        const TestImage original(from, size, padding);
        TestImage expected(to, size, inPlace ? padding : 0);
        // For a conversion in place the expected bytes start as a copy of the source, so that
        // padding and skipped samples are compared with what the source held. The destination can
        // be the shorter one: planar 4:2:2 of 4 x 4 has 32 bytes, Mono8 has 16.
        if (inPlace) {
            std::copy_n(original.bytes.begin(), expected.bytes.size(), expected.bytes.begin());
        }
        const Bytes untouched = expected.bytes;
        ModelConvert(original.layout, expected.layout);

        worker.SetOutputFormat(to);
        worker.SetSourceFormat(from);
        EXPECT_EQ(worker.NeedsOutputBuffer(), !inPlace);
        TestImage input(from, size, padding), output(to, size);
        ForEachVariant([&] {
            std::ranges::copy(original.bytes, input.bytes.begin());
            std::copy_n(untouched.begin(), output.bytes.size(), output.bytes.begin());
            // A conversion in place changes the input's layout as well as its bytes, so format and
            // pitches are put back before the next variant.
            input.layout.Relabel(from);
            for (int channel = 0; channel < 3; ++channel) {
                input.layout.SetLinePitch(original.layout.GetLinePitch(channel), channel);
            }
            const CImageLayout2D& result = ExecuteInto(output, worker, input.layout);
            ASSERT_EQ(result.GetFormat(), to);
            ASSERT_EQ(&result == &input.layout, inPlace);
            EXPECT_EQ(result.GetLinePitch(), expected.layout.GetLinePitch());
            EXPECT_TRUE(SameBytes({result.GetData(), result.GetData() + expected.bytes.size()}, expected.bytes));
        });
    }
};

TEST_P(FormatConvertFrom, EveryDestinationGetsTheModelsPixels) {
    for (const TBufferPixelFormat to : ConvertibleFormats()) {
        if (to == GetParam()) {
            continue;
        }
        for (const prim::Size size : kAwkwardSizes) {
            // A width of 1 is refused for these pairs, which PassesOnUntouchedWhatItCannotConvert
            // covers.
            if (size.width > 1 || !NeedsTwoColumns(GetParam(), to)) {
                ExpectModelPixels(to, size);
            }
        }
        ExpectModelPixels(to, {2049, 3});  // longer than the primitives' runs
    }
}

INSTANTIATE_TEST_SUITE_P(, FormatConvertFrom, testing::ValuesIn(ConvertibleFormats()),
                         [](const auto& test) { return CImageLayout2D::GetPixelFormatAsString_Stripped(test.param); });

TEST_F(FormatConvert, GivesValuesWorkedOutByHand) {
    // Depth changes shift, but 0x1000, beyond 12 bits, is limited to 255. In the 10 bit case red
    // 1023 gives Y 305.877, cut to 305, and V 512 + 628, limited to 1023. From 4:4:4 to 4:2:2 the
    // U values 10 and 13 average to 11, and the last pixel of an odd width keeps its own U. In the
    // last case that odd pixel is not swapped and stays 5, 6.
    const struct {
        TBufferPixelFormat from, to;
        int width;
        std::vector<int> samples, expected;
    } cases[] = {
        {ibpfMono8, ibpfMono14, 2, {0x12, 0xFF}, {0x0480, 0x3FC0}},
        {ibpfMono12, ibpfMono8, 2, {0xABC, 0x1000}, {0xAB, 255}},
        {ibpfRGB888Packed, ibpfMono8, 3, {0, 0, 255, 0, 255, 0, 255, 0, 0}, {76, 150, 29}},
        {ibpfRGB101010Packed, ibpfYUV444_10Packed, 2, {1023, 1023, 1023, 0, 0, 1023}, {1022, 512, 512, 305, 362, 1023}},
        {ibpfYUV444Packed, ibpfYUV422Packed, 3, {1, 10, 20, 2, 13, 21, 3, 7, 9}, {1, 11, 2, 20, 3, 7}},
        {ibpfYUV422Packed, ibpfYUV422_UYVYPacked, 3, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 5, 6}},
    };
    for (const auto& [from, to, width, samples, expected] : cases) {
        TestImage input(from, {width, 1}, samples);
        EXPECT_EQ(SamplesOf(Convert(input, to)), expected) << FindPixelFormat(from)->name;
    }

    TestImage mono(ibpfMono12, {2, 1}, {0xFABC, 0x123});
    // The four bits above the depth are dropped: ABC and 123 become AB, C3, 12, with the low bits
    // of both sharing the middle byte.
    EXPECT_THAT(std::span(Convert(mono, ibpfMono12Packed_V2).GetData(), 3), ElementsAre(0xAB, 0xC3, 0x12));
}

TEST_F(FormatConvert, LeavesTheSourceAsTheFirstRoutineRewroteIt) {
    TestImage deep(ibpfMono12, {2, 1}, {0xABC, 0x123}), colour(ibpfRGBx888Packed, {1, 1}, {1, 2, 3, 4});
    // The depth is reduced in the source's own memory, and below red and blue are exchanged there,
    // so a caller cannot rely on the input's samples after a conversion.
    Convert(deep, ibpfMono8);
    EXPECT_THAT(SamplesOf(deep.layout), ElementsAre(0xAB, 0x12));
    Convert(colour, ibpfMono8);
    EXPECT_THAT(SamplesOf(colour.layout), ElementsAre(3, 2, 1, 4));
}

TEST_F(FormatConvert, GoesByTheFormatThatArrivesAndGivesUpTheInput) {
    worker.SetSourceFormat(ibpfMono12);  // would be converted in place
    TestImage input(ibpfMono8, {2, 1}, {1, 2});
    EXPECT_THAT(SamplesOf(Convert(input, ibpfMono16)), ElementsAre(256, 512));
    EXPECT_EQ(input.layout.GetBuffer()->GetReferenceCount(), 0);
}

TEST_F(FormatConvert, DoesNotConvertTheClientsMemoryOntoItself) {
    // The image fills 4 of the 8 bytes and its result would need all 8. Writing the first 16 bit
    // sample there would overwrite the second input sample, so the result has to go to another
    // buffer.
    Bytes memory{1, 2, 3, 4, 0, 0, 0, 0};
    request.userLayout.Allocate(ibpfMono8, 2, 2);
    request.userLayout.AttachBuffer(std::make_unique<CUserSuppliedBuffer>(memory));
    request.userBufferTaken = true;
    worker.SetOutputFormat(ibpfMono16);
    EXPECT_THAT(SamplesOf(*worker.Execute(driver, request, &request.userLayout)), ElementsAre(256, 512, 768, 1024));
    EXPECT_FALSE(request.userBufferTaken);
}

TEST_F(FormatConvert, KeepsAttributesButTheParityOfAColourImage) {
    for (const TBufferPixelFormat to : {ibpfMono16, ibpfRGB888Packed}) {
        TestImage input(ibpfMono8, {2, 2});
        input.layout.SetAttribute(ilaBayerParity, bmpBG);
        input.layout.SetAttribute(ilaOffsetX, 16);
        const CImageLayout2D& result = Convert(input, to);
        EXPECT_EQ(result.GetAttribute(ilaOffsetX), 16);
        EXPECT_EQ(result.HasAttribute(ilaBayerParity), to == ibpfMono16);
    }
}

TEST_F(FormatConvert, PassesOnUntouchedWhatItCannotConvert) {
    for (const PixelFormatInfo& from : AllPixelFormats()) {
        for (const PixelFormatInfo& to : AllPixelFormats()) {
            const bool convertible = !kUnconvertible.contains(from.format) && !kUnconvertible.contains(to.format);
            if (from.format == to.format || (convertible && !NeedsTwoColumns(from.format, to.format))) {
                continue;
            }
            // The source is judged first: from ibpfMono32 to ibpfYUV444Planar the message is the
            // one about the source. Convertible pairs get this far because they need two columns
            // and the image below has one.
            const std::string reason =
                convertible
                    ? "-4002(kq::CFltFormatConvert::YUV422PackedToYUV444Packed raised an internal exception "
                      "(errorcode: -2112, This function needs an input width greater then one in order to work))"
                : from.format == ibpfYUV444Planar || from.format == ibpfMono32
                    ? FormatString("Wrong image format. %s is not supported", from.name)
                    : FormatString("internal error: -4002(Cannot convert %s to %s)", from.name, to.name);
            TestImage input(from.format, {1, 2});
            worker.SetOutputFormat(to.format);
            EXPECT_THAT(LogOfRefusal(worker, input), HasSubstr(reason));
        }
    }
}

TEST_F(FormatConvert, NamesTheRoutineAndThePrimitiveThatFailed) {
    TestImage empty(ibpfMono8, {4, 1});
    // A width of 0 makes the library primitive itself fail, so its name and error code have to
    // show up in the message next to the routine's name.
    empty.layout.Allocate(ibpfMono8, 0, 1);
    worker.SetOutputFormat(ibpfRGB888Packed);
    EXPECT_THAT(LogOfRefusal(worker, empty), HasSubstr("kq::CFltFormatConvert::Mono8ToRGB888Packed raised an internal "
                                                       "exception (errorcode: -6, (ippiCopy_8u_P3C3R))"));

    const TestImage image(ibpfMono16, {2, 2});
    EXPECT_THAT(
        [&] { (void)convert::Mono16ToMono16(convert::Strip::Of(image.layout), 9); },
        testing::ThrowsMessage<EImageProcessing>(HasSubstr("-1, : Invalid shift value: 9, valid range: -8 ... 8")));
}

// Long enough for whole blocks of groups and the groups after them, with lines that end inside a group or on padding.
TEST(CameraMono12Packed, BecomesMono12Packed_V2OfTheSameValues) {
    // With 37 pixels to a line and no padding, every second line starts inside a group. With
    // padding each line starts a new group, here after a pitch of 56 + 3 bytes.
    const struct {
        prim::Size size;
        std::size_t padding;  ///< 0: the camera's pixels form one run
    } cases[] = {{{37, 5}, 0}, {{64, 3}, 0}, {{37, 3}, 3}, {{16, 4}, 1}};
    std::mt19937 random(7);
    for (const auto& [size, padding] : cases) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " + " << padding);
        const auto count = static_cast<std::size_t>(size.width * size.height);
        std::vector<std::uint16_t> values(count);
        std::ranges::generate(values, [&] { return static_cast<std::uint16_t>(random() & 0xFFF); });

        // The camera's layout: the first pixel of a pair has its low bits in the low half of the middle byte.
        const std::size_t pitch = padding > 0 ? (3 * size.width + 1) / 2 + padding : 0;
        // The fill is not zero, so padding or spare half bytes would show if they got into the
        // result.
        std::vector<std::uint8_t> bytes(std::max(pitch * size.height, (3 * count + 1) / 2), 0xEE);
        for (std::size_t pixel = 0; pixel < count; ++pixel) {
            const std::size_t x = pixel % size.width;
            const std::size_t index = pitch > 0 ? x : pixel;
            std::uint8_t* group = bytes.data() + (pitch > 0 ? pixel / size.width * pitch : 0) + index / 2 * 3;
            const unsigned value = values[pixel];
            group[index % 2 * 2] = static_cast<std::uint8_t>(value >> 4);
            // 0xABC and 0x123 are stored as AB 3C 12. The half of the middle byte that belongs to
            // the other pixel is kept.
            group[1] = static_cast<std::uint8_t>(index % 2 == 0 ? (group[1] & 0xF0) | (value & 0x0F)
                                                                : (group[1] & 0x0F) | (value & 0x0F) << 4);
        }
        CameraMono12PackedToMono12Packed_V2(bytes.data(), size, pitch);
        for (std::size_t pixel = 0; pixel < count; ++pixel) {
            // The result has no padding, whatever the input had. For an odd pixel 3 * pixel / 2 is
            // the middle byte, so at[0] gives the low bits and at[1] the high ones: AB C3 12 reads
            // as 0xABC and 0x123.
            const std::uint8_t* at = bytes.data() + 3 * pixel / 2;
            const int value = pixel % 2 == 0 ? at[0] << 4 | at[1] >> 4 : at[1] << 4 | (at[0] & 0x0F);
            ASSERT_EQ(value, values[pixel]) << pixel;
        }
    }
}

TEST(ShiftMono32ToMono16, KeepsTheLowHalves) {
    std::uint32_t source[] = {0x12345, 65535, 65536};
    std::uint16_t destination[3];
    // The upper halves are dropped, not limited: 0x12345 becomes 0x2345 and 65536 becomes 0.
    ShiftMono32ToMono16({source, sizeof source}, {destination, sizeof destination}, {3, 1});
    EXPECT_THAT(destination, ElementsAre(0x2345, 65535, 0));
}

TEST(BitMask, GivesTheNeutralChromaAndRefusesWhatItsTypeCannotHold) {
    // The mask is 1 << n, the middle of a range of n + 1 bits, so 9 belongs to 10 bit samples. n
    // may go up to 7 for the 8 bit type and up to 15 for the 16 bit one.
    EXPECT_EQ(BitMask16(9), 512);
    EXPECT_EQ(BitMask16(15), 32768);
    EXPECT_EQ(BitMask8(7), 128);
    for (const int n : {8, 9, -1}) {
        EXPECT_THAT([n] { (void)BitMask8(n); },
                    testing::ThrowsMessage<std::invalid_argument>("shift value too large for this data type"));
    }
    EXPECT_THROW((void)BitMask16(16), std::invalid_argument);
}

}  // namespace
}  // namespace kq::test
