/*
 * Supplies mosaic rows at the depth a kernel wants, with mirrored edges. Indexing maps a row to a
 * slot of the window and loads it only if that slot holds another row, so repeated requests cost
 * little.
 */
#include "filters/convert/bayer/MosaicRows.h"

#include <climits>
#include <cstring>

namespace kq::bayer {
namespace {

template <class From, class To>
void ChangeDepth(const From* samples, int fromBits, To* row, int toBits, int count) {
    // At most one shift is non-zero: 12 to 8 bits turns 4095 into 255, 8 to 12 turns 255 into
    // 4080.
    const int up = std::max(toBits - fromBits, 0);
    const int down = std::max(fromBits - toBits, 0);
    prim::VectorLoop(count, [=, max = MaxSample(toBits)](int x) {
        row[x] = static_cast<To>(std::min(unsigned{samples[x]} << up >> down, max));
    });
}

}  // namespace

template <class T>
MosaicRows<T>::MosaicRows(const Mosaic& mosaic, int bitDepth, int window)
    : m_mosaic(mosaic), m_bitDepth(bitDepth), m_rows(window, mosaic.size.width), m_heldRows(window, INT_MIN) {}

template <class T>
const T* MosaicRows<T>::operator[](int y) {
    const int height = m_mosaic.size.height;
    // Mirroring skips the edge row itself, which keeps the colour pattern alternating.
    const int mirrored = y < 0 ? 1 : y < height ? y : height - 2;
    const int slot = mirrored % static_cast<int>(m_heldRows.size());
    if (m_heldRows[slot] != mirrored) {
        Load(mirrored, m_rows[slot]);
        m_heldRows[slot] = mirrored;
    }
    return m_rows[slot];
}

template <class T>
void MosaicRows<T>::Load(int y, T* row) const {
    const int width = m_mosaic.size.width;
    const std::uint8_t* samples = m_mosaic.data + std::ptrdiff_t{m_mosaic.pitch} * y;
    if (m_mosaic.bitDepth == m_bitDepth) {
        std::memcpy(row, samples, width * sizeof(T));
    } else if (m_mosaic.bitDepth <= CHAR_BIT) {
        ChangeDepth(samples, m_mosaic.bitDepth, row, m_bitDepth, width);
    } else {
        ChangeDepth(reinterpret_cast<const std::uint16_t*>(samples), m_mosaic.bitDepth, row, m_bitDepth, width);
    }
    // Needs a width of at least 2; the neighbour of column 0 is column 1, again for the pattern's
    // sake.
    row[-1] = row[1];
    row[width] = row[width - 2];
}

template class MosaicRows<std::uint8_t>;
template class MosaicRows<std::uint16_t>;

}  // namespace kq::bayer
