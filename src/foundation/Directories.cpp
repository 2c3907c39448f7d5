/*
 * Chains fixed tails onto the user's data home.
 */
#include "foundation/Directories.h"

#include "os/Folders.h"

namespace kq {
namespace {

// An empty base stays empty; otherwise a missing home would yield a path that starts at the file
// system's root.
std::string Below(const std::string& base, const char* tail) {
    return base.empty() ? base : base + tail;
}

}  // namespace

std::string GetCommonDocumentsDirectory() {
    return os::DataHome();
}

std::string GetDataDirectory() {
    return Below(GetCommonDocumentsDirectory(), "/KELDORAN/kqSTRATA acquire");
}

std::string GetLogDirectory() {
    return Below(GetDataDirectory(), "/Logs");
}

std::string GetGenICamCacheDirectory() {
    return Below(GetDataDirectory(), "/GenICam");
}

}  // namespace kq
