#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LogMsgWriter.h"

namespace kq {

enum class LocationKind : int32_t { None = 0, DeviceMemory = 1, Web = 2, File = 3 };

/// One place where a description lies. The name comes from the device: never join it to a folder that is written to.
struct GenICamURLInfo {
    LocationKind kind = LocationKind::None;
    std::string fileName;
    uint64_t address = 0;
    uint64_t length = 0;
    bool hasSchemaVersion = false;
    int32_t schemaMajor = 0;
    int32_t schemaMinor = 0;
    bool hasFileVersion = false;
    int32_t fileMajor = 0;
    int32_t fileMinor = 0;
    int32_t fileSubMinor = 0;

    bool IsUsable() const {
        return kind != LocationKind::None && !fileName.empty() &&
               (kind != LocationKind::DeviceMemory || (address != 0 && length != 0));
    }
};

/// Splits the locations that GetPortURL() answers into records, such as
///
///     Local:camera.zip;8000;1A2B?SchemaVersion=1.1.0        file:///opt/camera.xml
///
/// Whatever is wrong is logged, and a record keeps what was understood until then. Used by one thread.
class GenICamURLParser {
public:
    virtual ~GenICamURLParser() = default;

    /// Each location ends in a zero byte; the list ends with an empty one, or with the text.
    void Parse(std::string_view locations);
    /// Record i belongs to location i.
    const std::vector<GenICamURLInfo>& Records() const { return m_records; }

protected:
    explicit GenICamURLParser(const LogMsgWriter& logger) : m_logger(logger) {}

    /// Whether the record exists, or could be made.
    virtual bool URLIndexValid(int index) = 0;
    virtual void OnErrorMessage(const std::string& text) = 0;

    std::vector<GenICamURLInfo> m_records;
    std::string m_input;
    const LogMsgWriter& m_logger;

private:
    void ParseLocation(int index, const std::string& text);
    void ParseQuery(int index, const std::string& query, const std::string& rest);
    void ParseMemoryLocation(int index, const std::string& location);
    void ParsePath(int index, LocationKind kind, std::string path);
    void Report(const char* problem, const std::string& text, int index);

    void OnLocation(int index, LocationKind kind);
    void OnFileName(int index, const std::string& name);
    void OnAddress(int index, uint64_t address);
    void OnLength(int index, uint64_t length);
    void OnSchemaVersion(int index, int32_t major, int32_t minor);
    void OnFileVersion(int index, int32_t major, int32_t minor, int32_t subMinor);
};

/// For GenTL modules: as many records as are needed.
class GenICamURLParserGenTL final : public GenICamURLParser {
public:
    explicit GenICamURLParserGenTL(const LogMsgWriter& logger) : GenICamURLParser(logger) {}

private:
    bool URLIndexValid(int index) override;
    void OnErrorMessage(const std::string& text) override;
};

/// For cameras: always kMaxLocations records.
class GenICamURLParserGigEVisionDevice final : public GenICamURLParser {
public:
    static constexpr int kMaxLocations = 128;

    explicit GenICamURLParserGigEVisionDevice(const LogMsgWriter& logger);

private:
    bool URLIndexValid(int index) override;
    void OnErrorMessage(const std::string& text) override;
};

/// Read the leading run of hexadecimal digits, as hexadecimal after "0x" or when told so, else as the decimal number
/// that the run ends with. They answer 0, or -1 when there are more hexadecimal digits than fit; the value wraps.
int HexStringToUInt64(std::string_view text, uint64_t& value, bool isHex);
int HexStringToUInt32(std::string_view text, uint32_t& value, bool isHex);
/// Also takes a leading minus, where there is no "0x".
int HexStringToInt64(std::string_view text, int64_t& value, bool isHex);

}  // namespace kq
