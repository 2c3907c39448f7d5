/*
 * Tabulates gain and offset for each colour; both must be set before the call, as later changes do
 * not reach the tables.
 */
#include "filters/convert/bayer/BayerConversionParams.h"

#include <algorithm>

namespace kq {

void BayerConversionParams::BuildGainLUTs(int bits) {
    tableBitDepth = bits;
    const int entries = 1 << bits;
    for (const BayerColor color : {bcRed, bcGreen, bcBlue}) {
        gainTables[color].resize(entries);
        for (int value = 0; value < entries; ++value) {
            const double scaled = value * gains[color] + offsets[color];
            // At 8 bits, value 200 with gain 1.5 gives 300, limited to 255.
            gainTables[color][value] = static_cast<std::uint16_t>(std::clamp(scaled, 0.0, entries - 1.0));
        }
    }
}

}  // namespace kq
