#pragma once

#include <cstddef>
#include <vector>

namespace kq {

/// A dense matrix of doubles.
class Matrix {
public:
    /// Of zeros.
    Matrix(std::size_t rows, std::size_t columns) : m_rows(rows), m_columns(columns), m_values(rows * columns) {}

    std::size_t Rows() const { return m_rows; }
    std::size_t Columns() const { return m_columns; }
    double& operator()(std::size_t row, std::size_t column) { return m_values[row * m_columns + column]; }
    double operator()(std::size_t row, std::size_t column) const { return m_values[row * m_columns + column]; }

    /// The sizes must fit each other.
    friend Matrix operator+(Matrix left, const Matrix& right);
    friend Matrix operator-(Matrix left, const Matrix& right);

private:
    std::size_t m_rows;
    std::size_t m_columns;
    std::vector<double> m_values;
};

/// The product: by its definition when the matrices are small, else by Strassen's seven products of quadrants.
Matrix MatrixMultiplyStrassen(const Matrix& left, const Matrix& right);

}  // namespace kq
