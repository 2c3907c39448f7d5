#include "processing/lut/LUTFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <utility>

#include "os/Descriptor.h"
#include "os/Files.h"

namespace kq {
namespace {

/// A field holds a number. What a field or a line holds beyond this is not kept, so that no file can fill the memory.
constexpr size_t kLongestText = 4096;
/// Far more than the largest table takes, so that a file that does not end, as some in /proc, cannot hold the import.
constexpr size_t kLongestFile = size_t{256} << 20;

bool IsSeparator(char byte) {
    return byte == ',' || byte == ';';
}

/// Takes a file's bytes as they are read, and keeps the first fields of each line.
class LineSplitter {
public:
    LineSplitter(size_t columnCount, size_t maxRows) : m_maxRows(maxRows) { m_file.columns.resize(columnCount); }

    /// False once no further byte is wanted.
    bool Take(char byte) {
        if (byte == '\n') {
            return EndLine();
        }
        if (std::exchange(m_carriageReturn, byte == '\r')) {
            Add('\r');  // it did not end the line
        }
        if (!m_carriageReturn) {
            Add(byte);
        }
        return true;
    }

    /// At a line feed and at the end of the file. False once no further line is wanted.
    bool EndLine() {
        m_carriageReturn = false;
        const size_t columnCount = m_file.columns.size();
        if (m_fieldCount != 0 && m_fieldCount < columnCount) {
            m_file.shortLine = m_text;
            return false;
        }
        for (size_t column = 0; column < std::min(m_fieldCount, columnCount); ++column) {
            m_file.columns[column].push_back(std::move(m_fields[column]));
        }
        m_rows += m_fieldCount != 0 ? 1 : 0;
        m_fields.clear();
        m_fieldCount = 0;
        m_isInField = false;
        m_text.clear();
        return m_rows < m_maxRows;
    }

    bool WantsMore() const { return m_rows < m_maxRows && !m_file.shortLine; }
    LUTFile Result() && { return std::move(m_file); }

private:
    void Add(char byte) {
        if (m_text.size() < kLongestText) {
            m_text += byte;
        }
        if (IsSeparator(byte)) {
            m_isInField = false;
            return;
        }
        if (!std::exchange(m_isInField, true) && ++m_fieldCount <= m_file.columns.size()) {
            m_fields.emplace_back();
        }
        if (m_fieldCount <= m_file.columns.size() && m_fields.back().size() < kLongestText) {
            m_fields.back() += byte;
        }
    }

    const size_t m_maxRows;
    LUTFile m_file;
    size_t m_rows = 0;
    std::vector<std::string> m_fields;  // of the line so far, as far as they are wanted
    size_t m_fieldCount = 0;
    bool m_isInField = false;
    bool m_carriageReturn = false;  // the last byte, held back: before a line feed it is no part of the line
    std::string m_text;             // of the line so far, for the message about a line with too few fields
};

}  // namespace

LUTFile ParseLUTFile(std::string_view text, size_t columnCount, size_t maxRows) {
    LineSplitter lines(columnCount, maxRows);
    for (const char byte : text) {
        if (!lines.Take(byte)) {
            break;
        }
    }
    if (lines.WantsMore()) {
        lines.EndLine();
    }
    return std::move(lines).Result();
}

std::optional<LUTFile> ReadLUTFile(const std::filesystem::path& path, size_t columnCount, size_t maxRows) {
    os::Descriptor file;
    if (os::OpenRegularFile(path, file)) {
        return std::nullopt;
    }
    LineSplitter lines(columnCount, maxRows);
    std::array<char, 16384> block{};
    for (size_t left = kLongestFile; lines.WantsMore();) {
        // A byte beyond the bound tells a file that is too long.
        const ssize_t count = read(file.Get(), block.data(), std::min(block.size(), left + 1));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 || static_cast<size_t>(count) > left) {
            return std::nullopt;
        }
        left -= static_cast<size_t>(count);
        if (count == 0) {
            lines.EndLine();
            break;
        }
        for (const char byte : std::span(block).first(static_cast<size_t>(count))) {
            if (!lines.Take(byte)) {
                break;
            }
        }
    }
    return std::move(lines).Result();
}

}  // namespace kq
