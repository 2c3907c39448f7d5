#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "primitives/Plane.h"

namespace kq::test {

/// Rows of samples with padding between them, but none after the last, so that a sanitizer sees an overrun.
template <class T>
class Raster {
public:
    /// `size.width` counts samples. Samples and padding are noise from 0 to `max`, the same in every run of a test.
    explicit Raster(prim::Size size, int padding = 0, unsigned max = std::numeric_limits<T>::max())
        : m_size(size), m_stride(size.width + padding), m_samples(std::size_t(m_stride) * size.height - padding) {
        static std::mt19937 random;
        for (T& sample : m_samples) {
            sample = static_cast<T>(random() % (std::uint64_t{max} + 1));
        }
    }

    prim::Size Size() const { return m_size; }
    prim::Plane<T> Plane() { return {m_samples.data(), m_stride * int{sizeof(T)}}; }
    T& operator()(int x, int y) { return m_samples.at(std::size_t(y) * m_stride + x); }
    T operator()(int x, int y) const { return m_samples.at(std::size_t(y) * m_stride + x); }

    /// Compares the padding too: make `expected` from a copy of the raster as it was before.
    testing::AssertionResult Equals(const Raster& expected) const {
        const auto [mine, theirs] = std::ranges::mismatch(m_samples, expected.m_samples);
        if (mine == m_samples.end()) {
            return testing::AssertionSuccess();
        }
        const auto index = mine - m_samples.begin();
        return testing::AssertionFailure()
               << "sample " << index % m_stride << " of row " << index / m_stride << " is " << +*mine << ", not "
               << +*theirs << " (" << m_size.width << " samples by " << m_size.height << " rows)";
    }

private:
    prim::Size m_size;
    int m_stride;
    std::vector<T> m_samples;
};

/// Calls function(x, y) for every pixel, row by row.
template <class Function>
void ForEachPixel(prim::Size size, Function function) {
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            function(x, y);
        }
    }
}

}  // namespace kq::test
