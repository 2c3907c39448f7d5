#pragma once

#include <string>

/// Where the driver's configuration file lies. An empty `directory` stands for the data directory.
namespace kq {

constexpr const char* GetFeatureFileName() {
    return "features.xml";
}

/// Ends with a separator; empty when there is no data directory.
std::string GetFeatureFileDirectory(const std::string& directory);
/// A path of more than 255 characters lacks the file's name, and so never names the file.
std::string BuildFeatureFilePath(const std::string& directory);
bool IsFeatureFilePresent(const std::string& directory);

inline bool IsDefaultFeatureFilePresent() {
    return IsFeatureFilePresent({});
}

}  // namespace kq
