#include "driver/device/FeatureFile.h"

#include "foundation/Directories.h"
#include "foundation/Environment.h"

namespace kq {

std::string GetFeatureFileDirectory(const std::string& directory) {
    const std::string folder = directory.empty() ? GetDataDirectory() : directory;
    return folder.empty() || folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + '/';
}

std::string BuildFeatureFilePath(const std::string& directory) {
    constexpr size_t kMaxPathLength = 255;
    const std::string folder = GetFeatureFileDirectory(directory);
    const std::string path = folder + GetFeatureFileName();
    return !folder.empty() && path.size() <= kMaxPathLength ? path : folder;
}

bool IsFeatureFilePresent(const std::string& directory) {
    const std::string path = BuildFeatureFilePath(directory);
    return path.ends_with(GetFeatureFileName()) && CFilePtr(path, "r");  // a folder would open, too
}

}  // namespace kq
