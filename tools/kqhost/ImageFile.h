#pragma once

#include <kqSTRATA_CPP/kqSTRATA_acquire.h>

namespace kqhost {

/// A name that ends in ".png" gets a picture, any other the image's bytes as they lie. Throws std::runtime_error.
void WriteImageFile(const std::string& name, const kqSTRATA::acquire::Image& image);

}  // namespace kqhost
