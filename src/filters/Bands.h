#pragma once

#include <string>

#include "chain/image/FltBase.h"
#include "primitives/Parallel.h"
#include "primitives/Plane.h"

namespace kq {

/// What the error text says when a primitive refuses an image.
struct PrimitiveCall {
    const char* caller;
    const char* primitive;

    /// Throws EImageProcessing unless the status is Ok.
    void Check(prim::Status status) const {
        if (status != prim::Status::Ok) {
            CFltBase::RaiseIPPError(caller, static_cast<int>(status), std::string("(") + primitive + ")");
        }
    }
};

/// The largest value that the image's depth allows.
template <class T>
T MaxSampleOf(const CImageLayout2D& image) {
    return static_cast<T>((1 << image.GetFormatInfo().bitDepth) - 1);
}

/// Spreads rows over threads as prim::ParallelRows() does, and checks the status that `body(band)` answers.
template <class Body>
void ForEachBand(const PrimitiveCall& call, int rows, std::size_t rowCost, const Body& body) {
    prim::ParallelRows(rows, rowCost, [&call, &body](prim::RowBand band) { call.Check(body(band)); });
}

}  // namespace kq
