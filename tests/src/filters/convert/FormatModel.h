#pragma once

#include "chain/image/ImageLayout.h"

namespace kq::test {

/// Converts pixel by pixel, from what the formats mean rather than by routes. `destination` has its format and size
/// already; what a conversion leaves unwritten stays as it is.
void ModelConvert(const CImageLayout2D& source, CImageLayout2D& destination);

}  // namespace kq::test
