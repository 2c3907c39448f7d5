/*
 * Computes demosaiced pixels one at a time in plain arithmetic, as a reference to compare with.
 * Most methods gather the sums of the neighbours inside the image, take the missing colours from
 * them and let the row decide which is red and which blue. The two packed methods make one output
 * row from two mosaic rows. Methods that take gains apply them as they go; edge sensing takes
 * none, so the gains must be multiplied into the samples beforehand. Where a division or shift
 * cuts is part of the result, so steps cannot be merged freely.
 */
#include "src/filters/convert/BayerModel.h"

#include <cstdint>

namespace kq::test {
namespace {

constexpr int kGreen = 1;

/// The neighbours that lie inside the image.
struct Neighbours {
    int sum = 0;
    int count = 0;

    Neighbours(const BayerModel& model, int x, int y, std::initializer_list<std::pair<int, int>> offsets) {
        for (const auto& [dx, dy] : offsets) {
            if (x + dx >= 0 && x + dx < model.width && y + dy >= 0 && y + dy < model.height) {
                sum += model.At(x + dx, y + dy);
                ++count;
            }
        }
    }

    // Rounds down and needs at least one neighbour inside, so the image must be at least 2 by 2.
    int Mean() const { return sum / count; }
    /// As if a missing neighbour had the value of the one opposite.
    int SumOf(int full) const { return sum * full / count; }
};

struct Surroundings {
    Neighbours horizontal, vertical, diagonal;

    Surroundings(const BayerModel& model, int x, int y)
        : horizontal(model, x, y, {{-1, 0}, {1, 0}}),
          vertical(model, x, y, {{0, -1}, {0, 1}}),
          diagonal(model, x, y, {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {}

    // Carries the weight of four samples even at an edge. With 40 on the right, nothing on the
    // left, 10 above and 30 below it gives 80 + 40 = 120, a mean of 30.
    int Cross() const { return horizontal.SumOf(2) + vertical.SumOf(2); }
};

// Puts the colour of the pixel's row and that of its column into red, green, blue order.
Triple InRow(const BayerModel& model, int y, int rowColour, int green, int columnColour) {
    return model.RowColour(y) == 0 ? Triple{rowColour, green, columnColour} : Triple{columnColour, green, rowColour};
}

/// The mean of `count` samples, times a gain in steps of 1/32.
int Scaled(const BayerModel& model, int sum, int count, double gain) {
    // The gain is cut to whole steps: 1.3 * 32 is 41.6 and counts as 41. The wide type keeps the
    // product below from overflowing.
    const auto steps = static_cast<std::int64_t>(static_cast<float>(gain) * 32);
    // Mean and gain share one division, so only one remainder is lost: a sum of 101 over 2 samples
    // at gain 1.5 is 101 * 48 / 64, cut to 75.
    return static_cast<int>(std::min<std::int64_t>(sum * steps / (32 * count), model.Max()));
}

// The frame two pixels wide, where a sample of the same colour two steps away may be missing.
bool InBorder(const BayerModel& model, int x, int y) {
    return x < 2 || y < 2 || x >= model.width - 2 || y >= model.height - 2;
}

int SensedGreen(const BayerModel& model, int x, int y) {
    if (model.ColourAt(x, y) == kGreen) {
        return model.At(x, y);
    }
    const Surroundings around(model, x, y);
    if (!InBorder(model, x, y)) {
        // Measures how far the pixel is from the mean of its own colour two steps away. With 90
        // and 110 beside a 100 the row scores 0; with 40 and 60 above and below the column scores
        // 50, so green is taken along the row.
        const int alongRow = std::abs((model.At(x - 2, y) + model.At(x + 2, y)) / 2 - model.At(x, y));
        const int alongColumn = std::abs((model.At(x, y - 2) + model.At(x, y + 2)) / 2 - model.At(x, y));
        if (alongRow != alongColumn) {
            return alongRow < alongColumn ? around.horizontal.Mean() : around.vertical.Mean();
        }
    }
    // Reached in the border and when both directions score the same.
    return (around.horizontal.sum + around.vertical.sum) / (around.horizontal.count + around.vertical.count);
}

// Reduces a cell of 2 by 2 samples to one colour; its two greens are averaged. The caller must
// keep the cell inside the image.
Triple CellColour(const BayerModel& model, int cell, int row, const Gains& gains) {
    Triple sums{};
    for (const int y : {2 * row, 2 * row + 1}) {
        for (const int x : {2 * cell, 2 * cell + 1}) {
            sums[model.ColourAt(x, y)] += model.At(x, y);
        }
    }
    return {Scaled(model, sums[0], 1, gains[0]), Scaled(model, sums[1], 2, gains[1]),
            Scaled(model, sums[2], 1, gains[2])};
}

}  // namespace

int BayerModel::ColourAt(int x, int y) const {
    constexpr int kPatterns[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
    // Only the position matters and no sample is read, so asking for the row below the last one is
    // fine.
    return kPatterns[parity][y % 2 * 2 + x % 2];
}

Triple BayerModel::Linear(int x, int y) const {
    const Surroundings around(*this, x, y);
    if (ColourAt(x, y) == kGreen) {
        // The diagonal neighbours of a green pixel are green too. Their mean counts as much as the
        // pixel itself: 60 and 100 give 80.
        return InRow(*this, y, around.horizontal.Mean(), (around.diagonal.Mean() + At(x, y)) / 2,
                     around.vertical.Mean());
    }
    return InRow(*this, y, At(x, y), around.Cross() / 4, around.diagonal.Mean());
}

Triple BayerModel::EdgeSensing(int x, int y) const {
    if (width < 6 || height < 4) {
        return Linear(x, y);
    }
    const bool isGreen = ColourAt(x, y) == kGreen;
    const int green = SensedGreen(*this, x, y);
    // In the border the colours are interpolated as in the linear method, without colour
    // differences.
    if (InBorder(*this, x, y)) {
        const Surroundings around(*this, x, y);
        return InRow(*this, y, isGreen ? around.horizontal.Mean() : At(x, y), green,
                     (isGreen ? around.vertical : around.diagonal).Mean());
    }
    // The difference between a red or blue sample and the green estimated at its place. A
    // neighbour may lie in the border, where that estimate is the plain mean.
    const auto d = [&](int dx, int dy) { return At(x + dx, y + dy) - SensedGreen(*this, x + dx, y + dy); };
    const auto combine = [&](int sum, int bits) {
        // Shifts the magnitude, so rounding goes towards zero on both sides: -3 over two
        // differences lowers green by 1, not 2.
        return sum >= 0 ? std::min(green + (sum >> bits), Max()) : std::max(green - (-sum >> bits), 0);
    };
    return isGreen ? InRow(*this, y, combine(d(-1, 0) + d(1, 0), 1), green, combine(d(0, -1) + d(0, 1), 1))
                   : InRow(*this, y, At(x, y), green, combine(d(-1, -1) + d(1, -1) + d(-1, 1) + d(1, 1), 2));
}

Triple BayerModel::LinearPacked(int x, int row, const Gains& gains) const {
    const int top = 2 * row;
    Triple colour{};
    for (const int y : {top, top + 1}) {
        // In any column one of the two rows is green and the other is not, so both samples are
        // used directly. The third colour comes from the neighbours beside the green one.
        colour[ColourAt(x, y)] = Scaled(*this, At(x, y), 1, gains[ColourAt(x, y)]);
        if (ColourAt(x, y) == kGreen) {
            const Neighbours beside(*this, x, y, {{-1, 0}, {1, 0}});
            colour[RowColour(y)] = Scaled(*this, beside.sum, beside.count, gains[RowColour(y)]);
        }
    }
    const auto blend = [&](int column) {
        const int lower = RowColour(top + 1);
        // The rows top - 1 and top + 1 hold the same colours, so their mean replaces the value of
        // the lower row alone. This needs a row above, hence the tests for row > 0.
        colour[lower] = Scaled(*this, At(column, top - 1) + At(column, top + 1), 2, gains[lower]);
    };
    // The parity the mosaic would have if it began at this column, since flipping the lowest bit
    // swaps the two columns. At sites 1 and 2 the lower sample is green, so its row's other colour
    // is taken from the column next to it; at site 3 it is in the column itself.
    const int site = parity ^ (x % 2);
    if (row > 0 && (x == 0 || x == width - 1) && (site == 1 || site == 2)) {
        blend(x == 0 ? 1 : width - 2);
    } else if (row > 0 && x == 0 && site == 3) {
        blend(0);
    }
    return colour;
}

Triple BayerModel::PackedInterpolation(int x, int row, const Gains& gains) const {
    // An even x uses the same cell twice, an odd one the mean of two cells: x = 3 takes cells 1
    // and 2. At the right edge the limit repeats the last cell.
    const Triple left = CellColour(*this, std::min(x / 2, width / 2 - 1), row, gains);
    const Triple right = CellColour(*this, std::min((x + 1) / 2, width / 2 - 1), row, gains);
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

int BayerModel::Grey(int x, int y) const {
    // Edge pixels take the result of the nearest inner one. An odd size gives up one more column:
    // at width 7 columns 5 and 6 use column 4, at width 8 only column 7 moves, to 6.
    x = width < 4 ? x : std::clamp(x, 1, width - 2 - width % 2);
    y = height < 4 ? y : std::clamp(y, 1, height - 2 - height % 2);
    const Surroundings around(*this, x, y);
    // The position alone chooses the formula, whatever the parity, and it is the position after
    // clamping.
    if ((x + y) % 2 == 0) {
        return ((around.diagonal.Mean() + At(x, y)) / 2 + around.horizontal.Mean() + around.vertical.Mean() + 1) / 3;
    }
    return (around.diagonal.Mean() + around.Cross() / 4 + At(x, y) + 1) / 3;
}

Triple BayerModel::FixedPointColour(int x, int y, const Gains& gains) const {
    const Surroundings around(*this, x, y);
    const double own = gains[RowColour(y)], other = gains[RowColour(y + 1)];
    if (ColourAt(x, y) == kGreen) {
        return InRow(*this, y, Scaled(*this, around.horizontal.SumOf(2), 2, own),
                     Scaled(*this, At(x, y) + around.diagonal.Mean(), 2, gains[kGreen]),
                     Scaled(*this, around.vertical.SumOf(2), 2, other));
    }
    // Sums are passed on undivided, so each cut happens only after the gain.
    return InRow(*this, y, Scaled(*this, At(x, y), 1, own), Scaled(*this, around.Cross(), 4, gains[kGreen]),
                 Scaled(*this, around.diagonal.SumOf(4), 4, other));
}

int BayerModel::FixedPointLuma(int x, int y, const Gains& gains) const {
    // Weights in units of 1/1024, cut to whole numbers: gains of 1 give 306, 601 and 116.
    const Triple weights{int(float(gains[0]) * 0.299 * 1024), int(float(gains[1]) * 0.587 * 1024),
                         int(float(gains[2]) * 0.114 * 1024)};
    const int own = weights[RowColour(y)], green = weights[kGreen], other = weights[RowColour(y + 1)];
    // Counts of 1, 2 and 4 shift by 0, 1 and 2, which divides the weight by the count. The weight
    // loses its low bits before the multiplication.
    const auto share = [](int weight, const Neighbours& from) { return (weight >> (from.count / 2)) * from.sum; };
    const Surroundings around(*this, x, y);
    int sum = 0;
    if (ColourAt(x, y) == kGreen) {
        sum = (green >> 1) * At(x, y) + share(green >> 1, around.diagonal) + share(own, around.horizontal) +
              share(other, around.vertical);
    } else {
        const bool corner = around.diagonal.count == 1;
        // A corner has one green neighbour each way, and each gets half the weight. Going through
        // the cross sum would lose a bit: a weight of 603 gives 301 here, but twice 150 there.
        sum = own * At(x, y) + share(other, around.diagonal) +
              (corner ? (green >> 1) * (around.horizontal.sum + around.vertical.sum) : (green >> 2) * around.Cross());
    }
    return std::min(sum >> 10, 255);
}

void BayerModel::ApplyGains(const Gains& gains) {
    for (int index = 0; int& sample : samples) {
        const int x = index % width, y = index / width;
        const double product = sample * std::trunc(gains[ColourAt(x, y)] * 16) / 16;
        // The last width % 4 columns are cut and the others rounded: at width 10 a product of 7.5
        // becomes 8 in column 7 and 7 in column 8.
        sample = std::min(int(product + (x < width - width % 4 ? 0.5 : 0)), Max());
        ++index;
    }
}

}  // namespace kq::test
