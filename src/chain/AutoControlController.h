#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kq {

class CImageLayout2D;

/// In pixels.
struct MeasuringArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct ControllerParameters {
    double gain = 0.0;
    double integralTime = 100.0;
    double derivativeTime = 0.0;

    bool operator==(const ControllerParameters&) const = default;
};

/// The mean grey value in `area`, which is first moved and cut to lie inside the image. Nothing when that leaves no
/// pixel, or the image has colour channels.
std::optional<double> MeasureAverage(const CImageLayout2D& image, MeasuringArea area);

/// A discrete PID controller in velocity form that turns an image's brightness into a correction factor. One thread.
class CAutoControlController {
public:
    /// Other parameters than before make it start afresh. An integral time of 0 keeps the present one.
    void SetParameters(ControllerParameters parameters);
    /// By how much the next images should be brighter; finite and not negative.
    double Step(double desired, double measured);

private:
    ControllerParameters m_parameters;
    std::array<double, 3> m_errors{};  // the newest first
    double m_output = 0.0;             // in grey values
};

}  // namespace kq
