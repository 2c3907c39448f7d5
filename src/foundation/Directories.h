#pragma once

#include <string>

/// Where the driver keeps its files. Each path is empty when the user has no home; no folder is created here.
namespace kq {

std::string GetCommonDocumentsDirectory();
std::string GetDataDirectory();          ///< holds features.xml and the two folders below
std::string GetLogDirectory();           ///< the debug-flags file, the log files and their list
std::string GetGenICamCacheDirectory();  ///< local copies of the cameras' descriptions

}  // namespace kq
