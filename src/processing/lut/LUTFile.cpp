#include "processing/lut/LUTFile.h"

#include <algorithm>

#include "foundation/Strings.h"

namespace kq {
namespace {

std::string_view TakeLine(std::string_view& text) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

LUTFile ParseLUTFile(std::string_view text, size_t columnCount, size_t maxRows) {
    LUTFile file;
    file.columns.resize(columnCount);
    for (size_t rows = 0; rows < maxRows && !text.empty();) {
        const std::string_view line = TakeLine(text);
        std::vector<std::string> fields = SplitString(line, ",;");
        if (fields.empty()) {
            continue;
        }
        if (fields.size() < columnCount) {
            file.shortLine = line;
            break;
        }
        for (size_t column = 0; column < columnCount; ++column) {
            file.columns[column].push_back(std::move(fields[column]));
        }
        ++rows;
    }
    return file;
}

}  // namespace kq
