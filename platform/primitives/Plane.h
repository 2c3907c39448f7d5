#pragma once

#include <cstddef>
#include <cstdint>

/// The image primitives: small operations on regions of 8-bit and 16-bit samples.
///
/// A primitive runs on the calling thread and keeps no state; callers spread the rows with ParallelRows(). It touches
/// nothing outside its region, rounds to nearest with halves up, saturates, and gives the same result on every
/// processor.
namespace kq::prim {

enum class [[nodiscard]] Status : int{
    Ok = 0,
    EmptyRegion = -6,
    NullPointer = -8,
    BadStep = -14,
};

/// A region's extent in pixels.
struct Size {
    int width = 0;
    int height = 0;

    bool operator==(const Size&) const = default;
};

/// Borrowed rows of samples.
template <class T>
struct Plane {
    T* data = nullptr;
    int pitch = 0;  ///< bytes from one row to the next

    T* Row(int y) const { return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(data) + std::ptrdiff_t{pitch} * y); }

    /// The part whose first sample is sample `x` of row `y`.
    Plane From(int x, int y) const { return data ? Plane{Row(y) + x, pitch} : *this; }

    /// Whether the plane can hold a region of pixels that have `step` samples each.
    Status Check(Size size, int step = 1) const {
        if (!data) {
            return Status::NullPointer;
        }
        if (size.width <= 0 || size.height <= 0) {
            return Status::EmptyRegion;
        }
        return pitch < std::int64_t{size.width} * step * std::int64_t{sizeof(T)} ? Status::BadStep : Status::Ok;
    }
};

/// What is wrong with the first image that cannot hold the region.
template <class... Images>
Status CheckAll(Size size, const Images&... images) {
    Status status = Status::Ok;
    ((status = status == Status::Ok ? images.Check(size) : status), ...);
    return status;
}

}  // namespace kq::prim
