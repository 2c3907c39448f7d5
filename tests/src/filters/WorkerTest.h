#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "chain/image/FltBase.h"
#include "foundation/LogMsgWriter.h"
#include "support/pixels/Raster.h"
#include "support/pixels/Variants.h"

namespace kq::test {

using Bytes = std::vector<std::uint8_t>;

/// An image of noise in memory of exactly its size, so that a sanitizer sees an overrun. Its buffer has one reference.
class TestImage {
public:
    /// `padding` bytes follow each line, unless the format has several planes or no whole lines.
    TestImage(TBufferPixelFormat format, prim::Size size, int padding = 0);
    /// With these samples, row by row, in a format whose samples are bytes or words.
    TestImage(TBufferPixelFormat format, prim::Size size, const std::vector<int>& samples);

    Bytes bytes;
    CImageLayout2D layout;
};

/// Sample x of row y, counted from the first plane, in a format whose samples are bytes or words.
int SampleAt(const CImageLayout2D& image, int x, int y);
void SetSampleAt(CImageLayout2D& image, int x, int y, int value);
/// All samples of a mono or packed image, without padding.
std::vector<int> SamplesOf(const CImageLayout2D& image);

testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

/// Runs pixel workers without a driver.
class WorkerTest : public testing::Test {
protected:
    WorkerTest();

    CImageLayout2D& Execute(CFltBase& worker, CImageLayout2D& input);
    /// As for a request with client memory: an output image is put into the bytes of `output`.
    CImageLayout2D& ExecuteInto(TestImage& output, CFltBase& worker, CImageLayout2D& input);
    /// Expects the worker to hand its input on, and answers what it logged.
    std::string LogOfRefusal(CFltBase& worker, TestImage& input);

    LogMsgWriter logger;
    CBufferInstaller driver{logger};
    CRequestMemory request;
};

}  // namespace kq::test
