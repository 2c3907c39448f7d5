/*
 * Multiplies dense matrices by recursion on quadrants. MatrixMultiplyStrassen splits both factors,
 * multiplies sums and differences of the quadrants by calling itself, and joins the results; below
 * a threshold it falls back to the plain triple loop. Split pads odd sizes with zeros, and the
 * joining step leaves that padding out again.
 */
#include "filters/Matrix.h"

#include <algorithm>
#include <array>
#include <functional>

namespace kq {
namespace {

// Compared with rows * inner size * columns: 10 x 10 matrices (1000) are multiplied directly, 11 x
// 11 ones (1331) are split.
constexpr std::size_t kLeastTermsForStrassen = 1024;

// Adds to what sum already holds, so the caller must pass zeros to get the plain product.
void MatrixMultiplyAccumulate(const Matrix& left, const Matrix& right, Matrix& sum) {
    for (std::size_t i = 0; i < sum.Rows(); ++i) {
        for (std::size_t j = 0; j < sum.Columns(); ++j) {
            for (std::size_t k = 0; k < left.Columns(); ++k) {
                sum(i, j) += left(i, k) * right(k, j);
            }
        }
    }
}

/// Top left, top right, bottom left, bottom right. Zeros fill an odd size up.
using Quadrants = std::array<Matrix, 4>;

/// Calls visit(element of the whole, the same element in its quadrant).
template <class Whole, class Parts, class Visit>
void PairElements(Whole& whole, Parts& parts, Visit visit) {
    // The size of a quadrant, not half of the whole, decides where an element goes. For a 5 x 5
    // whole the quadrants are 3 x 3, and element (4, 1) is found in parts[2] at (1, 1). Only
    // elements of the whole are visited, so padding is neither written nor read.
    const std::size_t rows = parts[0].Rows();
    const std::size_t columns = parts[0].Columns();
    for (std::size_t i = 0; i < whole.Rows(); ++i) {
        for (std::size_t j = 0; j < whole.Columns(); ++j) {
            visit(whole(i, j), parts[2 * (i / rows) + j / columns](i % rows, j % columns));
        }
    }
}

Quadrants Split(const Matrix& whole) {
    const Matrix zeros((whole.Rows() + 1) / 2, (whole.Columns() + 1) / 2);
    Quadrants parts{zeros, zeros, zeros, zeros};
    PairElements(whole, parts, [](double value, double& part) { part = value; });
    return parts;
}

}  // namespace

// left is a copy whose storage becomes the result. Nothing compares the sizes.
Matrix operator+(Matrix left, const Matrix& right) {
    std::ranges::transform(left.m_values, right.m_values, left.m_values.begin(), std::plus());
    return left;
}

Matrix operator-(Matrix left, const Matrix& right) {
    std::ranges::transform(left.m_values, right.m_values, left.m_values.begin(), std::minus());
    return left;
}

// left.Columns() must equal right.Rows(). An empty factor gives 0 terms and takes the direct way,
// so Split never yields quadrants of size 0 to divide by.
Matrix MatrixMultiplyStrassen(const Matrix& left, const Matrix& right) {
    Matrix product(left.Rows(), right.Columns());
    if (left.Rows() * left.Columns() * right.Columns() < kLeastTermsForStrassen) {
        MatrixMultiplyAccumulate(left, right, product);
        return product;
    }
    const auto [a11, a12, a21, a22] = Split(left);
    const auto [b11, b12, b21, b22] = Split(right);
    const Matrix p1 = MatrixMultiplyStrassen(a11 + a22, b11 + b22);
    const Matrix p2 = MatrixMultiplyStrassen(a21 + a22, b11);
    const Matrix p3 = MatrixMultiplyStrassen(a11, b12 - b22);
    const Matrix p4 = MatrixMultiplyStrassen(a22, b21 - b11);
    const Matrix p5 = MatrixMultiplyStrassen(a11 + a12, b22);
    const Matrix p6 = MatrixMultiplyStrassen(a21 - a11, b11 + b12);
    const Matrix p7 = MatrixMultiplyStrassen(a12 - a22, b21 + b22);
    // For {1, 2, 3, 4} times {5, 6, 7, 8}, taken as 2 x 2 numbers, p1, p4, p5 and p7 are 65, 8, 24
    // and -30. The top left is then 65 + 8 - 24 - 30 = 19, which is 1 * 5 + 2 * 7.
    const Quadrants parts{p1 + p4 - p5 + p7, p5 + p3, p4 + p2, p1 - p2 + p3 + p6};
    PairElements(product, parts, [](double& value, double part) { value = part; });
    return product;
}

}  // namespace kq
