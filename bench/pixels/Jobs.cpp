/*
 * Lists the image operations to be timed and prepares one of them for repeated runs. Each job
 * pairs an input format with a function that makes its worker, and names a counterpart to compare
 * with. A Workbench makes that worker, fills a frame with repeatable noise, tries the worker once
 * and then sets up the counterpart and a plain memory copy. Some workers change the frame in
 * place, so Refill restores it between runs.
 */
#include "bench/pixels/Jobs.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "filters/FltColorTwist.h"
#include "filters/FltGainOffsetKnee.h"
#include "filters/FltLUT.h"
#include "filters/FltMirror.h"
#include "filters/FltSharpen.h"
#include "filters/FltSoftScaler.h"
#include "filters/convert/FltFormatConvert.h"
#include "filters/convert/PackedPixels.h"
#include "filters/convert/bayer/FltBayer.h"
#include "filters/correction/FltPixelCorrection.h"

namespace kq::bench {
namespace {

// Values from `least` to `most`, both included. The generator starts from its default seed, so
// each call with the same arguments gives the same values and runs stay comparable.
template <class T>
std::vector<T> Noise(std::size_t count, unsigned least, unsigned most) {
    std::vector<T> values(count);
    std::ranges::generate(values, [=, random = std::minstd_rand()]() mutable {
        // With 200 and 320 the remainder lies in 0 to 120, which gives 200 to 320. The range must
        // not span all of unsigned, or the divisor would wrap to 0.
        return static_cast<T>(least + (random() >> 8) % (most - least + 1));
    });
    return values;
}

std::vector<std::uint8_t> NoiseFor(const CImageLayout2D& image) {
    const PixelFormatInfo& format = image.GetFormatInfo();
    // In these formats any byte is valid pixel data. The others take a 16-bit word per value,
    // which must stay within the bit depth: at most 4095 for 12 bits, leaving the upper four bits
    // 0.
    if (format.bitDepth == 8 || format.arrangement == Arrangement::BitPacked) {
        return Noise<std::uint8_t>(image.GetDataSize(), 0, UINT8_MAX);
    }
    const auto words = Noise<std::uint16_t>(image.GetDataSize() / 2, 0, (1U << format.bitDepth) - 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
    // Copies the bytes out before `words` is destroyed. Pointers do not convert to bytes, so the
    // braces mean a range here and not a list of two values.
    return {bytes, bytes + image.GetDataSize()};
}

// The settings are captured by value, because the worker is made only later, when a Workbench
// calls the returned function.
auto Demosaic(TBayerConversionMode mode, TBufferPixelFormat output, PerColor<double> gains = {1, 1, 1}) {
    return [=](StepState& step) {
        auto worker = std::make_unique<CFltBayer>(step.bayer, step.workLayout);
        worker->SetConversionMode(mode);
        worker->SetOutputFormat(output);
        worker->SetWhiteBalance({.gains = gains});
        return worker;
    };
}

auto ConvertTo(TBufferPixelFormat output) {
    return [=](StepState&) {
        auto worker = std::make_unique<CFltFormatConvert>();
        worker->SetOutputFormat(output);
        return worker;
    };
}

/// What the device element does to each 12-bit packed frame of a camera as it arrives, before any step sees it.
class CameraPacking final : public CFltBase {
public:
    CameraPacking() : CFltBase("CameraPacking", false) { AcceptFormats({ibpfMono12Packed_V2}); }
    // The conversion happens in place, and DoExecute hands back the frame it was given.
    bool NeedsOutputBuffer() const override { return false; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller&, CRequestMemory&, CImageLayout2D& input) override {
        CameraMono12PackedToMono12Packed_V2(input.GetData(), {input.GetWidth(), input.GetHeight()}, 0);
        return &input;
    }
};

std::unique_ptr<CFltBase> TakeOverCameraPacking(StepState&) {
    return std::make_unique<CameraPacking>();
}

auto Amplify(StepState&) {
    auto worker = std::make_unique<CFltGainOffsetKnee>();
    worker->SetUp({.gains = {1.5, 1.5, 1.5, 1.5}, .offsets_pc = {-2, -2, -2, -2}});
    return worker;
}

auto Mirror(StepState&) {
    auto worker = std::make_unique<CFltMirror>();
    worker->SetModes({mmLeftRight, mmLeftRight, mmLeftRight});
    return worker;
}

auto Map(StepState&) {
    auto tables = std::make_shared<CFltLUT::Tables>();
    // The first kTableCount tables bend upwards in the middle and the second as many downwards, so
    // the two halves cannot be mistaken for each other.
    std::fill_n(tables->begin(), CFltLUT::kTableCount, std::vector{0, 160, 255});
    std::fill_n(tables->begin() + CFltLUT::kTableCount, CFltLUT::kTableCount, std::vector{0, 64, 255});
    auto worker = std::make_unique<CFltLUT>();
    worker->SetTables(tables, {});
    return worker;
}

auto Twist(StepState&) {
    auto worker = std::make_unique<CFltColorTwist>();
    // The first three factors of each row add up to 1, as in 1.4 - 0.3 - 0.1, so equal channels
    // stay equal until the fourth entry comes in.
    worker->SetMatrix({{{1.4, -0.3, -0.1, 2}, {-0.2, 1.3, -0.1, 0}, {-0.1, -0.4, 1.5, -3}}});
    return worker;
}

auto Crispen(StepState& step) {
    return std::make_unique<CFltSharpen>(step.workLayout);
}

auto ScaleBy(double factor) {
    return [=](StepState& step) {
        auto worker = std::make_unique<CFltSoftScaler>();
        // The casts cut off the fraction: a width of 1001 scaled by 0.26 becomes 260.
        worker->SetSize(
            {static_cast<int>(step.imageSize.width * factor), static_cast<int>(step.imageSize.height * factor)});
        worker->SetInterpolation(prim::Interpolation::Linear);
        return worker;
    };
}

// Serves both corrections, which differ only in the worker type and the range of the noise. The
// jobs for 12 bits use 16 times the values of those for 8 bits, in line with the wider pixel
// range.
template <class Worker>
auto CorrectBy(unsigned least, unsigned most) {
    return [=](StepState& step) {
        const SensorRegion region{.width = step.imageSize.width, .height = step.imageSize.height};
        // One correction value per pixel of the frame, put in place before the worker is made from
        // it.
        step.correction.Replace(Noise<std::uint16_t>(region.PixelCount(), least, most), region);
        auto worker = std::make_unique<Worker>(step.correction);
        worker->SetMode(PixelCorrectionMode::On);
        return worker;
    };
}

}  // namespace

std::span<const Job> AllJobs() {
    using enum Counterpart;
    constexpr auto kLinear = bcmLinearInterpolation;
    // Static, because the returned span only points to the jobs; they are built on the first call
    // and stay until the program ends.
    static const Job jobs[] = {
        {"Linear demosaic, 8 bits", ibpfMono8, Demosaic(kLinear, ibpfRGBx888Packed), LinearDemosaic, 0.8},
        {"Linear demosaic, 8 bits, white balance", ibpfMono8, Demosaic(kLinear, ibpfRGBx888Packed, {1.37, 1.05, 1.82}),
         LinearDemosaic, 1.5},
        {"Linear demosaic, 12 bits", ibpfMono12, Demosaic(kLinear, ibpfRGB121212Packed), LinearDemosaic, 0.8},
        {"Adaptive edge sensing", ibpfMono8, Demosaic(bcmAdaptiveEdgeSensing, ibpfRGBx888Packed), EdgeAwareDemosaic,
         2.0},
        {"YUV 4:2:2 to RGB", ibpfYUV422Packed, ConvertTo(ibpfRGB888Packed), YUV422ToRGB, 0.8},
        {"RGBx to Mono8", ibpfRGBx888Packed, ConvertTo(ibpfMono8), RGBxToMono, 0.8},
        {"Mono12 to Mono8", ibpfMono12, ConvertTo(ibpfMono8), Mono12ToMono8, 1.0},
        {"Gain and offset, Mono8", ibpfMono8, Amplify, GainOffset, 1.0},
        {"Gain and offset, Mono12", ibpfMono12, Amplify, GainOffset, 1.0},
        {"Mirror left-right, Mono8", ibpfMono8, Mirror, MirrorLeftRight, 0.3},
        {"Lookup table, Mono8", ibpfMono8, Map, LookUp, 1.0},
        {"Colour twist, RGB", ibpfRGB888Packed, Twist, ColorTwist, 1.5},
        {"Sharpen, RGBx", ibpfRGBx888Packed, Crispen, Sharpen, 0.5},
        {"Linear scaling by 0.26", ibpfMono8, ScaleBy(0.26), LinearScaling, 1.0},
        {"Linear scaling by 0.65", ibpfMono8, ScaleBy(0.65), LinearScaling, 1.0},
        {"Linear scaling by 1.3", ibpfMono8, ScaleBy(1.3), LinearScaling, 1.0},
        {"Mono12Packed to Mono16", ibpfMono12Packed_V2, ConvertTo(ibpfMono16), None, 3.0},
        {"A camera's Mono12Packed taken over", ibpfMono12Packed_V2, TakeOverCameraPacking, None, 1.0},
        {"Dark current, Mono8", ibpfMono8, CorrectBy<CFltDarkCurrent>(0, 8), None, 3.0},
        {"Dark current, Mono12", ibpfMono12, CorrectBy<CFltDarkCurrent>(0, 128), None, 3.0},
        {"Flat field, Mono8", ibpfMono8, CorrectBy<CFltFlatField>(200, 320), None, 3.0},
        {"Flat field, Mono12", ibpfMono12, CorrectBy<CFltFlatField>(3200, 5120), None, 3.0},
    };
    return jobs;
}

// The worker is made from m_step, and may write to it as CorrectBy does, so m_step has to be
// initialized before m_worker.
Workbench::Workbench(const Job& job, prim::Size size)
    : m_format(job.input), m_step{.imageSize = size}, m_worker(job.makeWorker(m_step)) {
    m_worker->SetEnabled(true);
    // The frame is a member of the bench, so dropping the last reference must not delete it.
    m_driver.InstallBuffer(m_input, {m_format, size.width, size.height, /*deleteWhenUnreferenced=*/false});
    // Only the demosaicing workers need to be told which colour the mosaic starts with; for the
    // others the frame stays plain.
    if (dynamic_cast<CFltBayer*>(m_worker.get()) != nullptr) {
        m_input.SetAttribute(ilaBayerParity, bmpRG);
    }
    // Has to follow the installation, since the amount and the range of the noise are taken from
    // the frame's layout.
    m_noise = NoiseFor(m_input);

    Refill();
    CImageLayout2D& result = *m_worker->Execute(m_driver, m_request, &m_input);
    // A worker that passes its input through untouched would be timed doing nothing. This can be
    // told only when the result is the input frame itself; a worker with an output of its own is
    // not checked.
    if (&result == &m_input && std::equal(m_noise.begin(), m_noise.end(), result.GetData())) {
        throw std::runtime_error(std::string(job.name) + ": the worker left the frame as it was");
    }
    // The copy is as large as the bigger of input and output, so for a demosaic from Mono8 to RGBx
    // it is the output that counts. Filling both buffers here also touches their memory, which
    // keeps first-time page faults out of RunCopy.
    m_copySource.assign(std::max(m_noise.size(), result.GetDataSize()), 1);
    m_copyTarget = m_copySource;
    // Read before the release below, after which the result must no longer be used.
    const prim::Size outputSize{result.GetWidth(), result.GetHeight()};
    result.ReleaseBuffer();

    // The trial may have changed and released the input, so the counterpart is given a fresh frame
    // with the same noise.
    Refill();
    m_counterpart = CounterpartCall(job.counterpart, m_input, outputSize);
}

void Workbench::Refill() {
    // Allocates anew each time, because releasing the result of an in-place worker releases the
    // input itself. Format and size never change, so the noise fits exactly.
    m_input.Allocate(m_format, m_step.imageSize.width, m_step.imageSize.height);
    std::memcpy(m_input.GetData(), m_noise.data(), m_noise.size());
}

void Workbench::RunWorker() {
    // Needs a Refill before each call, or an in-place worker would find its input already
    // released. Giving the result back is part of the run.
    m_worker->Execute(m_driver, m_request, &m_input)->ReleaseBuffer();
}

void Workbench::RunCopy() {
    std::memcpy(m_copyTarget.data(), m_copySource.data(), m_copySource.size());
}

}  // namespace kq::bench
