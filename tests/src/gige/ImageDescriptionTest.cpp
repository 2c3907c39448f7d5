/*
 * Checks how GigE Vision pixel format codes translate to buffer formats and back, and how the
 * description of a delivered image is applied to the memory it lies in. Both tests walk a table of
 * cases under SCOPED_TRACE, so a failure names its row. The second installs a 30 x 10 Mono8 buffer
 * of 300 bytes anew for each case, lets FitImagePayload describe it, and compares the layout with
 * the row, or with the untouched buffer where a refusal is expected.
 */
#include <gmock/gmock.h>

#include "gige/GigEFunc.h"
#include "gige/GigEPixelFormats.h"
#include "gige/stream/BufferInfo.h"
#include "support/TestLogger.h"

namespace kq {
namespace {

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono16 = 0x01100007;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kRGB8Planar = 0x02180021;

TEST(GigEPixelFormats, TranslateBothWays) {
    const test::TestLogger logger;
    const struct {
        uint32_t code;
        TBufferPixelFormat format;
        TBayerParity parity;
        bool supported;
        RawFormat raw;
        // What format and parity translate back to. It differs from code where several codes share
        // a format: 0x01080002 becomes ibpfMono8 without parity, and that goes back to kMono8.
        uint32_t back;
    } cases[] = {
        {0x01080002, ibpfMono8, bmpUndefined, true, RawFormat::Mono, kMono8},
        {0x0108000B, ibpfMono8, bmpBG, true, RawFormat::Bayer, 0x0108000B},
        {0x01100012, ibpfMono12, bmpGB, true, RawFormat::Bayer, 0x01100012},
        {0x010C0027, ibpfMono12, bmpRG, false, RawFormat::Bayer, 0x01100011},
        {0x010C002A, ibpfMono12Packed_V2, bmpGR, true, RawFormat::Bayer, 0x010C002A},
        {kBGR8, ibpfRGB888Packed, bmpUndefined, true, RawFormat::Unknown, kBGR8},
        {0x0210001F, ibpfYUV422_UYVYPacked, bmpUndefined, true, RawFormat::YUV, 0x0210001F},
        {0x020C001E, ibpfMono12, bmpUndefined, false, RawFormat::YUV, 0x01100005},
        {0x02300024, ibpfRGB161616Packed, bmpUndefined, false, RawFormat::RGB, kMono8},
        {0x02300033, ibpfMono8, bmpUndefined, false, RawFormat::Unknown, kMono8},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(FormatString("%#x", each.code));
        EXPECT_EQ(GigEPixelFormatToImageBufferPixelFormat(each.code), each.format);
        EXPECT_EQ(GetBayerParityFromGigEPixelFormat(each.code), each.parity);
        EXPECT_EQ(IsGigEPixelFormatSupported(each.code), each.supported);
        EXPECT_EQ(CGigEFunc::GetRawFormatFromGigEPixelFormat(each.code, logger), each.raw);
        EXPECT_EQ(ImageBufferPixelFormatToGigEPixelFormat(each.format, each.parity), each.back);
    }
}

TEST(DeliveredImage, IsDescribedOnlyWhereItFitsItsMemory) {
    test::TestLogger logger;
    CBufferInstaller memory(logger);
    const struct {
        const char* name;
        BufferPODInfo buffer;
        int width;  // 0: refused, and so still 30
        // Bytes per line: 5 Mono16 pixels take 10, and 4 BGR pixels with 8 bytes of padding take 4
        // * 3 + 8 = 20.
        int pitch;
        size_t size;
    } cases[] = {
        {"no width reported", {.pixelFormat = kMono8, .height = 10}, 30, 30, 300},
        {"smaller", {.pixelFormat = kMono16, .width = 5, .height = 4}, 5, 10, 40},
        {"padded", {.pixelFormat = kBGR8, .width = 4, .height = 10, .paddingX = 8}, 4, 20, 200},
        {"more bytes than memory", {.size = 301, .pixelFormat = kMono8, .width = 5, .height = 4}},
        {"deeper", {.pixelFormat = kMono16, .width = 30, .height = 10}},
        {"padding overruns", {.pixelFormat = kMono8, .width = 30, .height = 10, .paddingX = 1}},
        {"padded planes overrun", {.pixelFormat = kRGB8Planar, .width = 4, .height = 10, .paddingX = 7}},
        {"area wraps at 32 bits", {.pixelFormat = kMono8, .width = 0x10000, .height = 0x10000}},
        {"width wraps", {.pixelFormat = kMono8, .width = 0x100000005, .height = 4}},
        {"pitch wraps", {.pixelFormat = kMono8, .width = 30, .height = 10, .paddingX = UINT64_MAX}},
    };
    // The wrapping rows would seem to fit in too few bits: 0x100000005 cut to 32 bits is 5, and 30
    // + UINT64_MAX wraps to 29, which makes 290 bytes. The padded planes need 3 * (4 + 7) * 10 =
    // 330.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        CImageLayout2D layout;
        memory.InstallBuffer(layout, {ibpfMono8, 30, 10});
        const uint8_t* filled = layout.GetData();
        FitImagePayload(layout, each.buffer, 0, logger);

        // Rows that expect a refusal leave out the last three members, which are then zero.
        const bool refused = each.width == 0;
        // A refusal has to log something, an accepted description nothing.
        EXPECT_EQ(logger.Take().empty(), !refused);
        EXPECT_EQ(layout.GetData(), filled);
        EXPECT_EQ(layout.GetWidth(), refused ? 30 : each.width);
        EXPECT_EQ(layout.GetLinePitch(layout.GetChannelCountOfLayout() - 1), refused ? 30 : each.pitch);
        EXPECT_EQ(layout.GetDataSize(), refused ? 300 : each.size);
    }
}

}  // namespace
}  // namespace kq
