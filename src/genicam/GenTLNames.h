#pragma once

#include <cstdint>
#include <string>

/// GenTL's codes in words, for log lines. An unknown value reads "UNKNOWN OR CUSTOM <kind>(<value>)".
namespace kq {

std::string GCErrorToString(int32_t value);
std::string AcqQueueTypeToString(int32_t value);
std::string AcqStopFlagsToString(int32_t value);
std::string EventTypeToString(int32_t value);
std::string PortInfoCmdToString(int32_t value);
std::string UrlInfoCmdToString(int32_t value);
std::string InterfaceInfoCmdToString(int32_t value);
std::string StreamInfoCmdToString(int32_t value);
std::string BufferInfoCmdToString(int32_t value);
std::string DeviceInfoCmdToString(int32_t value);

}  // namespace kq
