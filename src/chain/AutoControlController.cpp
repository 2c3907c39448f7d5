#include "chain/AutoControlController.h"

#include <algorithm>

#include "chain/image/ImageLayout.h"
#include "primitives/Samples.h"

namespace kq {
namespace {

constexpr double kSamplingConstant = 0.05;
/// How far the output stays below the desired value, which keeps the factor finite.
constexpr double kOutputMargin = 0.01;

void FitInto(int32_t extent, int32_t& start, int32_t& length) {
    length = std::clamp(length, 0, extent);
    start = std::clamp(start, 0, extent - length);
}

template <typename Sample>
std::optional<double> MeanOfSamples(const CImageLayout2D& image, const MeasuringArea& area) {
    uint8_t* first = image.GetData() + ptrdiff_t{image.GetLinePitch()} * area.y + sizeof(Sample) * area.x;
    double mean = 0.0;
    const prim::Plane<Sample> plane{reinterpret_cast<Sample*>(first), image.GetLinePitch()};
    return prim::Mean(plane, {area.width, area.height}, mean) == prim::Status::Ok ? std::optional(mean) : std::nullopt;
}

/// The pixels form one run without padding, two in three bytes.
double MeanOfPacked(const CImageLayout2D& image, const MeasuringArea& area) {
    const uint8_t* data = image.GetData();
    uint64_t sum = 0;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const size_t first = static_cast<size_t>(y) * image.GetWidth() + area.x;
        for (size_t pixel = first; pixel < first + area.width; ++pixel) {
            const uint8_t* bytes = data + pixel * 3 / 2;
            sum += pixel % 2 != 0 ? bytes[1] << 4 | (bytes[0] & 0x0F) : bytes[0] << 4 | bytes[1] >> 4;
        }
    }
    return static_cast<double>(sum) / (static_cast<double>(area.width) * area.height);
}

}  // namespace

std::optional<double> MeasureAverage(const CImageLayout2D& image, MeasuringArea area) {
    FitInto(image.GetWidth(), area.x, area.width);
    FitInto(image.GetHeight(), area.y, area.height);
    const PixelFormatInfo& info = image.GetFormatInfo();
    if (area.width == 0 || area.height == 0 || image.GetData() == nullptr || info.ChannelCount() != 1) {
        return std::nullopt;
    }
    if (info.arrangement == Arrangement::BitPacked) {
        return MeanOfPacked(image, area);
    }
    switch (info.bytesPerPixel) {
    case 1:
        return MeanOfSamples<uint8_t>(image, area);
    case 2:
        return MeanOfSamples<uint16_t>(image, area);
    default:
        return std::nullopt;
    }
}

void CAutoControlController::SetParameters(ControllerParameters parameters) {
    if (parameters.integralTime == 0.0) {
        parameters.integralTime = m_parameters.integralTime;
    }
    if (parameters != m_parameters) {
        m_parameters = parameters;
        m_errors = {};
        m_output = 0.0;
    }
}

double CAutoControlController::Step(double desired, double measured) {
    const double integral = kSamplingConstant / (2 * m_parameters.integralTime);
    const double derivative = m_parameters.derivativeTime / kSamplingConstant;
    m_errors = {desired - measured, m_errors[0], m_errors[1]};
    m_output += (m_parameters.gain + integral + derivative) * m_errors[0] +
                (integral - m_parameters.gain - 2 * derivative) * m_errors[1] + derivative * m_errors[2];
    if (m_output >= desired) {
        m_output = desired - kOutputMargin;
    }
    return desired / (desired - m_output);
}

}  // namespace kq
