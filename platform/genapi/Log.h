#pragma once

#include <string>

namespace log4cpp {
class Category;
}

namespace GenICam {

/// Node maps report faulty nodes, with the nodes that need them, to the category "GenApi.Loader", and file transfers
/// to "GenApi.FileAccess". Nothing is written anywhere until the program gives log4cpp an appender.
struct CLog {
    static log4cpp::Category& GetLogger(const std::string& name);
};

}  // namespace GenICam
