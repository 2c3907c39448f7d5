#pragma once

#include "filters/convert/Route.h"

namespace kq::convert {

/// How to get from one format to another: by one routine, or by way of a third format.
struct Way {
    const Routine* routine = nullptr;
    TBufferPixelFormat via = ibpfRaw;
};

/// Whether there is a way from this format to every other for which this holds, and back.
bool IsConvertible(TBufferPixelFormat format);

/// For two different convertible formats.
Way FindWay(TBufferPixelFormat source, TBufferPixelFormat destination);

}  // namespace kq::convert
