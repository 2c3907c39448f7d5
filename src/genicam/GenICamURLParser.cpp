/*
 * Turns a list of description locations into records, one for each list position. Parse cuts the
 * list at its zero bytes; ParseLocation looks up the scheme, passes what follows each '?' to
 * ParseQuery, and what precedes it to ParseMemoryLocation or ParsePath. Their results reach
 * m_records through setters that first ask the derived class's URLIndexValid, where one parser
 * grows the list and the other enforces a fixed size. A problem is reported through OnErrorMessage
 * and does not keep later locations from being read.
 */
#include "genicam/GenICamURLParser.h"

#include <algorithm>
#include <cinttypes>

namespace kq {
namespace {

constexpr std::string_view kDecimalDigits = "0123456789";
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";

struct Scheme {
    std::string_view name;
    LocationKind kind;
};
constexpr Scheme kSchemes[] = {
    {"local", LocationKind::DeviceMemory}, {"http", LocationKind::Web}, {"file", LocationKind::File}};

std::string LowerCase(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return text;
}

// Cuts the text at the first character that is no hexadecimal digit, for decimal input too, and
// then keeps only the decimal digits that end this run: "1a23" gives 23, "12ab" gives 0. An empty
// run gives 0 and counts as success. The length check counts digits, not value, so nine
// hexadecimal digits for a uint32_t answer -1 even when the first is a zero.
template <typename Unsigned>
int ConvertDigits(std::string_view text, Unsigned& value, bool isHex) {
    std::string_view digits = text.substr(0, text.find_first_not_of(kHexDigits));
    if (!isHex) {
        digits.remove_prefix(digits.find_last_not_of(kDecimalDigits) + 1);
    }
    value = 0;
    // In lower case a digit's position in kHexDigits is its value: 'a' stands at 10, but 'A' at
    // 16.
    for (const char digit : LowerCase(std::string(digits))) {
        value = static_cast<Unsigned>(value * (isHex ? 16 : 10) + kHexDigits.find(digit));
    }
    return isHex && digits.size() > 2 * sizeof(Unsigned) ? -1 : 0;
}

// The prefix overrules isHex: "0x1F" gives 31 even when isHex is false, while a plain "1F" then
// gives 0.
template <typename Unsigned>
int ConvertUnsigned(std::string_view text, Unsigned& value, bool isHex) {
    const bool hasPrefix = text.starts_with("0x") || text.starts_with("0X");
    return ConvertDigits(text.substr(hasPrefix ? 2 : 0), value, isHex || hasPrefix);
}

/// The numbers of "key=1.2.3".
std::vector<int32_t> VersionNumbers(const std::string& query) {
    const std::vector<std::string> sides = SplitString(query, "=");
    std::vector<int32_t> numbers;
    for (const std::string& piece : SplitString(sides.size() > 1 ? sides[1] : "", ".")) {
        uint32_t number = 0;
        ConvertDigits(piece, number, false);
        numbers.push_back(static_cast<int32_t>(number));
    }
    return numbers;
}

}  // namespace

int HexStringToUInt64(std::string_view text, uint64_t& value, bool isHex) {
    return ConvertUnsigned(text, value, isHex);
}

int HexStringToUInt32(std::string_view text, uint32_t& value, bool isHex) {
    return ConvertUnsigned(text, value, isHex);
}

int HexStringToInt64(std::string_view text, int64_t& value, bool isHex) {
    const bool isNegative = text.starts_with('-');
    uint64_t magnitude = 0;
    // After a minus no prefix is recognised: with isHex, "-10" gives -16, but "-0x10" stops at the
    // x and gives 0.
    const int result =
        isNegative ? ConvertDigits(text.substr(1), magnitude, isHex) : ConvertUnsigned(text, magnitude, isHex);
    value = static_cast<int64_t>(isNegative ? 0 - magnitude : magnitude);
    return result;
}

void GenICamURLParser::Parse(std::string_view locations) {
    m_input = locations;
    for (int index = 0; !locations.empty() && locations.front() != '\0'; ++index) {
        const std::string_view location = locations.substr(0, locations.find('\0'));
        ParseLocation(index, std::string(location));
        // The last location may lack its zero byte; then size() + 1 would reach past the end, so
        // the smaller length is removed.
        locations.remove_prefix(std::min(locations.size(), location.size() + 1));
    }
}

void GenICamURLParser::ParseLocation(int index, const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return Report("Invalid string format", text, index);
    }
    const std::string scheme = LowerCase(text.substr(0, colon));
    const Scheme* pScheme = std::ranges::find(kSchemes, scheme, &Scheme::name);
    if (pScheme == std::end(kSchemes)) {
        return OnErrorMessage(FormatString("Unrecognized location string(%s)(complete string: %s, URL index: %d)",
                                           scheme.c_str(), LowerCase(text).c_str(), index));
    }
    OnLocation(index, pScheme->kind);

    const std::string rest = text.substr(colon + 1);
    const std::vector<std::string> pieces = SplitString(rest, "?");
    if (pieces.empty()) {
        return Report("Invalid local location string format", rest, index);
    }
    // Queries go first, so a version is recorded even when the location in front of the '?' is
    // then rejected.
    for (size_t i = 1; i < pieces.size(); ++i) {
        ParseQuery(index, LowerCase(pieces[i]), rest);
    }
    if (pScheme->kind == LocationKind::DeviceMemory) {
        ParseMemoryLocation(index, pieces.front());
    } else {
        ParsePath(index, pScheme->kind, pieces.front());
    }
}

// The query arrives in lower case, so a key matches in any spelling of its letters. Surplus
// numbers are ignored: "schemaversion=1.1.0" stores major 1 and minor 1.
void GenICamURLParser::ParseQuery(int index, const std::string& query, const std::string& rest) {
    const std::vector<int32_t> numbers = VersionNumbers(query);
    if (query.starts_with("schemaversion=")) {
        if (numbers.size() < 2) {
            return Report("Invalid schema string", query, index);
        }
        OnSchemaVersion(index, numbers[0], numbers[1]);
    } else if (query.starts_with("fileversion=")) {
        if (numbers.size() < 3) {
            return Report("Invalid file version string", query, index);
        }
        OnFileVersion(index, numbers[0], numbers[1], numbers[2]);
    } else {
        Report("Invalid tag string format", rest, index);
    }
}

// "camera.zip;8000;1A2B" gives the name camera.zip, address 0x8000 and length 0x1A2B, which is
// 6699. Too few fields or a wrong extension end the work before any of the three is stored.
void GenICamURLParser::ParseMemoryLocation(int index, const std::string& location) {
    enum Field { Name, Address, Length, FieldCount };
    const std::vector<std::string> fields = SplitString(location, ";");
    if (fields.size() < FieldCount) {
        return Report("Invalid local location string format", location, index);
    }
    const std::vector<std::string> nameParts = SplitString(LowerCase(fields[Name]), ".");
    if (nameParts.size() < 2) {
        return Report("Invalid filename", fields[Name], index);
    }
    if (const std::string& extension = nameParts.back(); extension != "xml" && extension != "zip") {
        return OnErrorMessage(FormatString("Invalid file extension(%s, URL index: %d)", extension.c_str(), index));
    }
    OnFileName(index, fields[Name]);

    // Both numbers are hexadecimal with or without "0x". A failed conversion is logged, but the
    // wrapped value is still returned and stored.
    const auto convert = [&]<typename Value>(Field field, int (*conversion)(std::string_view, Value&, bool)) {
        Value value = 0;
        if (const int error = conversion(fields[field], value, true); error != 0) {
            OnErrorMessage(FormatString("Error during conversion of %s to integer(%d/%" PRId64 "), URL index: %d",
                                        LowerCase(fields[field]).c_str(), error, static_cast<int64_t>(value), index));
        }
        return static_cast<uint64_t>(value);
    };
    OnAddress(index, convert(Address, HexStringToInt64));
    OnLength(index, convert(Length, HexStringToUInt64));
}

// The count of leading slashes decides what a file path means. "///opt/camera.xml" has three and
// gets one back as "/opt/camera.xml". Two stand before a host, so "//server/camera.xml" becomes
// "server/camera.xml", and a path without any stays relative. "///C|/camera.xml" becomes
// "C:/camera.xml", which needs no slash in front.
void GenICamURLParser::ParsePath(int index, LocationKind kind, std::string path) {
    constexpr size_t kSlashesBeforeHost = 2;
    ToSlashPath(path);
    const size_t slashes = TrimLeft(path, "/");
    ReplaceChars(path, "|", ':');
    // Decoding follows the trimming and replacing, so an encoded slash or bar is kept as a plain
    // character of the name.
    std::string name = PercentDecode(path);
    // "%00" decodes to a zero byte, which would end the name early in C functions. The message
    // shows the undecoded path for the same reason.
    if (name.find('\0') != std::string::npos) {
        return Report("Invalid filename", path, index);
    }
    const bool hasDriveLetter = name.size() > 1 && name[1] == ':';
    // An empty name stays empty, because a lone "/" would pass IsUsable.
    if (kind == LocationKind::File && slashes != 0 && slashes != kSlashesBeforeHost && !hasDriveLetter &&
        !name.empty()) {
        name.insert(0, "/");
    }
    OnFileName(index, name);
}

void GenICamURLParser::Report(const char* problem, const std::string& text, int index) {
    OnErrorMessage(FormatString("%s(string: %s, URL index: %d)", problem, LowerCase(text).c_str(), index));
}

// The setters call URLIndexValid before they touch m_records, because that call may create the
// record, and resizing can move the existing ones.
void GenICamURLParser::OnLocation(int index, LocationKind kind) {
    if (URLIndexValid(index)) {
        m_records[index].kind = kind;
    }
}

void GenICamURLParser::OnFileName(int index, const std::string& name) {
    if (URLIndexValid(index)) {
        m_records[index].fileName = name;
    }
}

void GenICamURLParser::OnAddress(int index, uint64_t address) {
    if (URLIndexValid(index)) {
        m_records[index].address = address;
    }
}

void GenICamURLParser::OnLength(int index, uint64_t length) {
    if (URLIndexValid(index)) {
        m_records[index].length = length;
    }
}

void GenICamURLParser::OnSchemaVersion(int index, int32_t major, int32_t minor) {
    if (URLIndexValid(index)) {
        GenICamURLInfo& record = m_records[index];
        record.hasSchemaVersion = true;
        record.schemaMajor = major;
        record.schemaMinor = minor;
    }
}

void GenICamURLParser::OnFileVersion(int index, int32_t major, int32_t minor, int32_t subMinor) {
    if (URLIndexValid(index)) {
        GenICamURLInfo& record = m_records[index];
        record.hasFileVersion = true;
        record.fileMajor = major;
        record.fileMinor = minor;
        record.fileSubMinor = subMinor;
    }
}

// Grows the list as needed and never shrinks it. A rejected location leaves a default record once
// a later one is stored: if location 0 has an unknown scheme, location 1 makes the size 2 and
// still lands in record 1.
bool GenICamURLParserGenTL::URLIndexValid(int index) {
    m_records.resize(std::max<size_t>(m_records.size(), index + 1));
    return true;
}

void GenICamURLParserGenTL::OnErrorMessage(const std::string& text) {
    m_logger.logError("%s: %s.\n", "kq::GenICamURLParserGenTL::OnErrorMessage", text.c_str());
}

GenICamURLParserGigEVisionDevice::GenICamURLParserGigEVisionDevice(const LogMsgWriter& logger)
    : GenICamURLParser(logger) {
    m_records.resize(kMaxLocations);
}

// Valid indexes are 0 to 127. Parse does not stop at the limit, so each value found for a later
// location is logged here and dropped.
bool GenICamURLParserGigEVisionDevice::URLIndexValid(int index) {
    if (index >= kMaxLocations) {
        m_logger.logError(
            "%s: Invalid URL index(%d)! GigE Vision specifies a max. of %d URL locations. Full parser input: %s.\n",
            "kq::GenICamURLParserGigEVisionDevice::URLIndexValid", index, kMaxLocations, m_input.c_str());
    }
    return index < kMaxLocations;
}

void GenICamURLParserGigEVisionDevice::OnErrorMessage(const std::string& text) {
    m_logger.logError("%s: %s.\n", "kq::GenICamURLParserGigEVisionDevice::OnErrorMessage", text.c_str());
}

}  // namespace kq
