/*
 * Hands out log4cpp categories; equal names give the same category.
 */
#include "genapi/Log.h"

#include <log4cpp/Category.hh>

namespace GenICam {

log4cpp::Category& CLog::GetLogger(const std::string& name) {
    return log4cpp::Category::getInstance(name);
}

}  // namespace GenICam
