/*
 * Builds images of noise, gives access to their raw samples and runs pixel workers over them. An
 * image's layout gets a buffer made from its own byte vector, so what a worker does to the
 * layout's data can be checked in the bytes. The fixture keeps one request for all runs of a test,
 * and both ways of running a worker first set its user layout anew. The file with the debug flags
 * is written before the logger is built, and refusals are then read from stderr.
 */
#include "src/filters/WorkerTest.h"

#include <cstring>

#include "foundation/Directories.h"
#include "os/Files.h"

namespace kq::test {
namespace {

// Rounds up to whole bytes: 8 bits take one, 10 bits two.
int SampleBytes(const CImageLayout2D& image) {
    return (image.GetFormatInfo().bitDepth + 7) / 8;
}

std::uint8_t* Address(const CImageLayout2D& image, int x, int y) {
    return image.GetData() + y * image.GetLinePitch() + x * SampleBytes(image);
}

// Uses the default pitch, not the one in force, so padding is not taken for samples. In a packed
// format the samples of all channels count.
int SamplesPerRow(const CImageLayout2D& image) {
    return image.GetDefaultLinePitch(0) / SampleBytes(image);
}

std::string LoggerThatReportsErrors() {
    std::filesystem::create_directories(GetLogDirectory());
    EXPECT_FALSE(
        os::WriteFileAtomically(GetLogDirectory() + "/" + kDebugFlagsFileName,
                                R"(<DebugWriterList><DebugWriter name="worker" flags="1000"/></DebugWriterList>)"));
    // Must equal the writer's name in the file above.
    return "worker";
}

}  // namespace

TestImage::TestImage(TBufferPixelFormat format, prim::Size size, int padding) {
    layout.Allocate(format, size.width, size.height);
    const PixelFormatInfo& info = layout.GetFormatInfo();
    const bool bitPacked = info.arrangement == Arrangement::BitPacked;
    if (!bitPacked && !(info.IsPlanar() && info.ChannelCount() > 1)) {
        for (int channel = 0; channel < info.ChannelCount(); ++channel) {
            layout.SetLinePitch(layout.GetDefaultLinePitch(channel) + padding, channel);
        }
        // The last line gets no padding, so memory ends right behind its final sample: three lines
        // with 4 bytes of padding add 8, not 12.
        layout.SetSize(layout.GetDataSize() + padding * (size.height - 1));
    }

    // Shared by all images and never seeded, so images differ from each other while the sequence
    // is the same in each run of the program.
    static std::mt19937 random;
    bytes.resize(layout.GetDataSize());
    std::ranges::generate(bytes, [] { return static_cast<std::uint8_t>(random()); });
    // The vector must have its final size by now, because growing it later could move the memory.
    layout.AttachBuffer(std::make_unique<CUserSuppliedBuffer>(bytes));
    layout.GetBuffer()->AddReference();
    if (SampleBytes(layout) == 2 && !bitPacked && format != ibpfBGR101010Packed_V2) {
        // Noise fills whole words, so it is brought into the range of the bit depth: at 10 bits
        // 1500 becomes 476.
        ForEachPixel({SamplesPerRow(layout), size.height},
                     [&](int x, int y) { SetSampleAt(layout, x, y, SampleAt(layout, x, y) % (1 << info.bitDepth)); });
    }
}

TestImage::TestImage(TBufferPixelFormat format, prim::Size size, const std::vector<int>& samples)
    : TestImage(format, size) {
    auto sample = samples.begin();
    EXPECT_EQ(std::ssize(samples), SamplesPerRow(layout) * size.height);
    ForEachPixel({SamplesPerRow(layout), size.height}, [&](int x, int y) { SetSampleAt(layout, x, y, *sample++); });
}

int SampleAt(const CImageLayout2D& image, int x, int y) {
    int value = 0;
    // Copying bytes also works at odd addresses, which padding can cause. The bytes not copied
    // stay zero, which gives the right value where the low byte comes first.
    std::memcpy(&value, Address(image, x, y), SampleBytes(image));
    return value;
}

void SetSampleAt(CImageLayout2D& image, int x, int y, int value) {
    std::memcpy(Address(image, x, y), &value, SampleBytes(image));
}

std::vector<int> SamplesOf(const CImageLayout2D& image) {
    std::vector<int> samples;
    ForEachPixel({SamplesPerRow(image), image.GetHeight()},
                 [&](int x, int y) { samples.push_back(SampleAt(image, x, y)); });
    return samples;
}

testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
    const auto [mine, theirs] = std::ranges::mismatch(actual, expected);
    // The comparison stops at the end of the shorter vector, so lengths must be checked before
    // either position is read.
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " bytes, not " << expected.size();
    }
    if (mine != actual.end()) {
        return testing::AssertionFailure()
               << "byte " << mine - actual.begin() << " is " << +*mine << ", not " << +*theirs;
    }
    return testing::AssertionSuccess();
}

WorkerTest::WorkerTest() : logger(LoggerThatReportsErrors()) {}

CImageLayout2D& WorkerTest::Execute(CFltBase& worker, CImageLayout2D& input) {
    // Drops the memory that an earlier run with client memory may have left in the shared request.
    request.userLayout.AttachBuffer(nullptr);
    return *worker.Execute(driver, request, &input);
}

CImageLayout2D& WorkerTest::ExecuteInto(TestImage& output, CFltBase& worker, CImageLayout2D& input) {
    request.userLayout.Allocate(ibpfMono8, 0, 0);
    request.userLayout.AttachBuffer(std::make_unique<CUserSuppliedBuffer>(output.bytes));
    // The request is reused, so the flag is reset for each run.
    request.userBufferTaken = false;
    return *worker.Execute(driver, request, &input);
}

std::string WorkerTest::LogOfRefusal(CFltBase& worker, TestImage& input) {
    const Bytes before = input.bytes;
    // Noted before the run, since the worker gets the layout itself and could change it.
    const TBufferPixelFormat format = input.layout.GetFormat();
    testing::internal::CaptureStderr();
    const CImageLayout2D& result = Execute(worker, input.layout);
    std::string log = testing::internal::GetCapturedStderr();
    // Compares addresses: the very same layout must come back, not an equal copy.
    EXPECT_EQ(&result, &input.layout);
    EXPECT_EQ(result.GetFormat(), format);
    EXPECT_EQ(input.layout.GetBuffer()->GetReferenceCount(), 1);
    EXPECT_TRUE(SameBytes(input.bytes, before));
    return log;
}

}  // namespace kq::test
