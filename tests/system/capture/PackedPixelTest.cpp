// Twelve-bit pixels, two in three bytes: as cameras send them, and as clients get them.

#include "system/SystemTest.h"

namespace kq::test {
namespace {

using testing::Each;
using testing::ElementsAreArray;
using testing::UnorderedElementsAreArray;

using Values = std::vector<uint16_t>;

/// How clients read Mono12Packed_V2: the pixels of all lines form one run, and the first pixel of a pair has its low
/// bits in the high half of the middle byte.
Values ReadRun(const acquire::Image& image) {
    // A pair takes three bytes, so pixel * 3 / 2 gives offsets 0, 1, 3, 4: an even pixel starts on
    // its own high byte, an odd one on the shared middle byte. The bytes 0x12 0x43 0x56 give 0x124
    // and 0x563. The line pitch plays no part, as lines are not aligned in this format.
    Values values;
    for (size_t pixel = 0; pixel < size_t{1} * image.width * image.height; ++pixel) {
        const uint8_t* bytes = image.data + pixel * 3 / 2;
        values.push_back(
            static_cast<uint16_t>(pixel % 2 == 0 ? bytes[0] << 4 | bytes[1] >> 4 : bytes[1] << 4 | (bytes[0] & 0x0F)));
    }
    return values;
}

Values ReadWords(const acquire::Image& image) {
    // Two bytes per pixel, low byte first. Each line is found through linePitch, so bytes between
    // the lines do not end up among the values.
    Values values;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* bytes = image.data + y * image.linePitch + x * 2;
            values.push_back(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
        }
    }
    return values;
}

// Moves twelve-bit values to the top of a 16-bit word, as Mono16 delivers them: 0x124 << 4 =
// 0x1240. Even 0xFFF becomes 0xFFF0 and loses nothing. The argument is a copy, so the caller's
// values stay as they were.
Values Shifted(Values values, int bits) {
    std::ranges::for_each(values, [bits](uint16_t& value) { value = static_cast<uint16_t>(value << bits); });
    return values;
}

class PackedPixels : public SystemTest {
protected:
    Client OpenServing(const char* format, uint32_t width, uint32_t height, uint16_t padding, const sim::Bytes& frame) {
        sim::Camera& camera = AddCamera({.width = width, .height = height, .format = format, .linePadding = padding});
        // Checks the hand-written frame against the camera's own idea of its size. For three
        // pixels a line and one byte of padding, 4.5 bytes round up to 5, plus 1, times two lines:
        // 12.
        EXPECT_EQ(camera.ImageSize(), frame.size());
        camera.Serve({frame});
        return Open(camera);
    }
};

// The camera's layout: the first pixel's low bits in the low half of the middle byte, each padded line on a byte of
// its own, and without padding one run over all lines.
TEST_F(PackedPixels, ClientsGetTheValuesThatTheCameraSent) {
    // In what the camera sends, 0x12 0x34 0x56 means 0x12 with the low 4, then 0x56 with the high
    // 3: 0x124 and 0x563. At width 3 without padding, the third pixel shares its middle byte 0xD6
    // with the first pixel of the next line (0x456, 0x78D). With padding, that line ends in 0x45
    // 0x06, the high half of 0x06 is unused, and the next pair starts on a new byte.
    const struct {
        const char* name;
        const char* format;
        uint32_t width;
        uint32_t height;
        uint16_t padding;
        sim::Bytes sent;
        Values values;
    } cases[] = {
        {"one pair", "Mono12Packed", 2, 1, 0, {0x12, 0x34, 0x56}, {0x124, 0x563}},
        {"odd width, a pair across lines",
         "Mono12Packed",
         3,
         2,
         0,
         {0xAB, 0xC1, 0x23, 0x45, 0xD6, 0x78, 0x9A, 0xE7, 0xBC},
         {0xAB1, 0x23C, 0x456, 0x78D, 0x9A7, 0xBCE}},
        {"even width, padded lines",
         "Mono12Packed",
         2,
         2,
         2,
         {0x12, 0x34, 0x56, 0, 0, 0x78, 0x9A, 0xBC, 0, 0},
         {0x124, 0x563, 0x78A, 0xBC9}},
        {"odd width, padded lines",
         "Mono12Packed",
         3,
         2,
         1,
         {0xAB, 0xC1, 0x23, 0x45, 0x06, 0, 0x78, 0x9A, 0xBC, 0xDE, 0x0F, 0},
         {0xAB1, 0x23C, 0x456, 0x78A, 0xBC9, 0xDEF}},
        {"a mosaic", "BayerGB12Packed", 2, 2, 0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x124, 0x563, 0x78A, 0xBC9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client of the previous case has already gone out of scope here, so its manager can
        // go before the next camera is added and opened.
        m_manager.reset();
        const Client client = OpenServing(c.format, c.width, c.height, c.padding, c.sent);
        client.Set("ColorProcessing", "Raw");
        // The first three destinations must all end in Mono12Packed_V2, which differs from the
        // camera's layout in the halves of the middle byte. Mono16 is the one that unpacks the
        // pixels into words.
        for (const char* destination : {"Auto", "Raw", "Mono12Packed_V2", "Mono16"}) {
            SCOPED_TRACE(destination);
            client.Set("ImageDestination/PixelFormat", destination);
            const acquire::Request request = client.Grab();
            ASSERT_EQ(request.result(), "OK");
            const acquire::Image image = request.image();
            if (std::string(destination) == "Mono16") {
                EXPECT_THAT(ReadWords(image), ElementsAreArray(Shifted(c.values, 4)));
            } else {
                EXPECT_EQ(image.format, "Mono12Packed_V2");
                // Twelve bits per pixel, rounded up to whole bytes and with no padding left: 6
                // pixels give (18 + 1) / 2 = 9.
                EXPECT_EQ(image.size, (3 * c.values.size() + 1) / 2);
                EXPECT_THAT(ReadRun(image), ElementsAreArray(c.values));
            }
        }
    }
}

// Red 0x123, green 0x456 and blue 0x789 everywhere: a mosaic whose pairs share their middle bytes across colours.
TEST_F(PackedPixels, MosaicsAreSeparatedIntoTheCamerasColours) {
    // Decoded as the camera packs them, 0x12 0x63 0x45 is red 0x123 and green 0x456, and 0x45 0x96
    // 0x78 is green 0x456 and blue 0x789. Two such pairs make a line of 4 pixels in 6 bytes, and
    // four lines make 24 bytes.
    const sim::Bytes redGreen = {0x12, 0x63, 0x45, 0x12, 0x63, 0x45};
    const sim::Bytes greenBlue = {0x45, 0x96, 0x78, 0x45, 0x96, 0x78};
    sim::Bytes frame;
    for (int pair = 0; pair < 2; ++pair) {
        frame.insert(frame.end(), redGreen.begin(), redGreen.end());
        frame.insert(frame.end(), greenBlue.begin(), greenBlue.end());
    }
    const Client client = OpenServing("BayerRG12Packed", 4, 4, 0, frame);

    client.Set("ColorProcessing", "ColorBayer");
    client.Set("ImageDestination/PixelFormat", "Auto");
    {
        const acquire::Request request = client.Grab();
        const acquire::Image image = request.image();
        ASSERT_EQ(image.format, "RGB121212Packed");
        // Each pixel is three words in the order blue, green, red, with the twelve bits at the
        // bottom of the word. As every colour is uniform, interpolation has to give the same
        // triple everywhere, at the borders too.
        for (int y = 0; y < image.height; ++y) {
            const auto* words = reinterpret_cast<const uint16_t*>(image.data + y * image.linePitch);
            for (int x = 0; x < image.width; ++x) {
                EXPECT_THAT(Values(words + 3 * x, words + 3 * x + 3), ElementsAreArray({0x789, 0x456, 0x123}))
                    << x << ", " << y;
            }
        }
    }

    client.Set("ColorProcessing", "RawToPlanes");  // wherever the planes put them
    client.Set("ImageDestination/PixelFormat", "Mono16");
    // A 4 x 4 mosaic has 4 red, 8 green and 4 blue cells. Mono16 shifts their values up by four
    // bits, so red 0x123 is expected as 0x1230.
    Values mosaic(4, 0x1230);
    mosaic.insert(mosaic.end(), 8, 0x4560);
    mosaic.insert(mosaic.end(), 4, 0x7890);
    EXPECT_THAT(ReadWords(client.Grab().image()), UnorderedElementsAreArray(mosaic));

    client.Set("ColorProcessing", "Raw");
    client.Set("ChannelSplitEnable", "On");
    client.Set("ChannelSplitMode", "ExtractSingle");
    client.Set("ImageDestination/PixelFormat", "Mono16");
    // Cell 0 is the top left of each 2 x 2 block, red here, and cell 3 the bottom right, blue. One
    // cell out of each block leaves half the width, 4 / 2 = 2.
    for (const auto& [cell, value] : std::vector<std::pair<std::string, uint16_t>>{{"0", 0x123}, {"3", 0x789}}) {
        SCOPED_TRACE(cell);
        client.Set("ChannelSplitChannelIndex", cell);
        const acquire::Request request = client.Grab();
        EXPECT_EQ(request.image().width, 2);
        EXPECT_THAT(ReadWords(request.image()), Each(value << 4));
    }
}

}  // namespace
}  // namespace kq::test
