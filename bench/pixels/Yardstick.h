#pragma once

#include <functional>

#include "chain/image/ImageLayout.h"
#include "primitives/Plane.h"

/// OpenCV's way to do what a worker does. OpenCV.cpp has it; NoOpenCV.cpp takes its place where that is not installed.
namespace kq::bench {

enum class Counterpart {
    None,
    LinearDemosaic,
    EdgeAwareDemosaic,
    YUV422ToRGB,
    RGBxToMono,
    Mono12ToMono8,
    GainOffset,
    MirrorLeftRight,
    LookUp,
    ColorTwist,
    Sharpen,
    LinearScaling,
};

/// A call that does the work once; empty when there is none. It keeps its output's memory from call to call, and works
/// on the pixels of `input` in place where OpenCV is faster that way.
std::function<void()> CounterpartCall(Counterpart counterpart, const CImageLayout2D& input, prim::Size outputSize);

void SetCounterpartThreads(int count);

}  // namespace kq::bench
