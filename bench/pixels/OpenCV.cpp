/*
 * Builds a callable that runs one OpenCV operation on the caller's pixels. Wrap puts a matrix
 * header over the input without copying it, and the returned lambda keeps that header, the output
 * and a random look-up table from call to call. The input's memory must therefore outlive the
 * callable.
 */
#include <opencv2/imgproc.hpp>

#include "bench/pixels/Yardstick.h"

namespace kq::bench {
namespace {

cv::Mat Wrap(const CImageLayout2D& image) {
    const int depth = image.GetFormatInfo().bitDepth > 8 ? CV_16U : CV_8U;
    // A pixel of 12 bits in 2 bytes gives 2 / 2 = 1 channel; one of 4 bytes at 8 bits gives 4 / 1
    // = 4.
    const int channels = image.GetFormatInfo().bytesPerPixel / CV_ELEM_SIZE1(depth);
    return cv::Mat(image.GetHeight(), image.GetWidth(), CV_MAKETYPE(depth, channels), image.GetData());
}

}  // namespace

std::function<void()> CounterpartCall(Counterpart counterpart, const CImageLayout2D& input, prim::Size outputSize) {
    if (counterpart == Counterpart::None) {
        return {};
    }
    cv::Mat table(1, 256, CV_8U);
    cv::randu(table, 0, 256);
    return [=, image = Wrap(input), output = cv::Mat()]() mutable {
        switch (counterpart) {
        case Counterpart::None:
            break;
        case Counterpart::LinearDemosaic:
            return cv::cvtColor(image, output, cv::COLOR_BayerRGGB2BGRA);
        case Counterpart::EdgeAwareDemosaic:
            return cv::cvtColor(image, output, cv::COLOR_BayerRGGB2BGR_EA);
        case Counterpart::YUV422ToRGB:
            return cv::cvtColor(image, output, cv::COLOR_YUV2BGR_YUY2);
        case Counterpart::RGBxToMono:
            return cv::cvtColor(image, output, cv::COLOR_BGRA2GRAY);
        case Counterpart::Mono12ToMono8:
            // 2048 becomes 128; 4095 / 16 = 255.9 rounds to 256 and is saturated to 255.
            return image.convertTo(output, CV_8U, 1.0 / 16);
        case Counterpart::GainOffset:
            return image.convertTo(image, -1, 1.5, -5);
        case Counterpart::MirrorLeftRight:
            return cv::flip(image, output, 1);
        case Counterpart::LookUp:
            return cv::LUT(image, table, image);
        case Counterpart::ColorTwist:
            return cv::transform(image, output,
                                 cv::Matx34f(1.4F, -0.3F, -0.1F, 2, -0.2F, 1.3F, -0.1F, 0, -0.1F, -0.4F, 1.5F, -3));
        case Counterpart::Sharpen:
            // The weights add up to (16 - 8) * 0.125 = 1, so flat areas keep their brightness.
            return cv::filter2D(image, output, -1, cv::Matx33f(-1, -1, -1, -1, 16, -1, -1, -1, -1) * 0.125F);
        case Counterpart::LinearScaling:
            return cv::resize(image, output, {outputSize.width, outputSize.height}, 0, 0, cv::INTER_LINEAR);
        }
    };
}

void SetCounterpartThreads(int count) {
    cv::setNumThreads(count);
}

}  // namespace kq::bench
