#pragma once

#include <functional>

#include "genicam/GenTLProducerAdapter.h"

/// Questions to the producer. Each logs its own failures and answers an empty text, or -1, instead of throwing.
namespace kq {

/// GenTL's two-step query of a text: `query(nullptr, &size)` and then `query(buffer, &size)`. Empty when either fails.
std::string QueryGenTLText(const std::function<GenTL::GC_ERROR(char* pBuffer, size_t* pSize)>& query);

int32_t GetPortURLIntInfo(const LogMsgWriter& logger, GenTL::PORT_HANDLE hPort, uint32_t index,
                          GenTL::URL_INFO_CMD command);
std::string GetPortURLStringInfo(const LogMsgWriter& logger, GenTL::PORT_HANDLE hPort, uint32_t index,
                                 GenTL::URL_INFO_CMD command);
std::string GetInterfaceStringInfo(const LogMsgWriter& logger, GenTL::IF_HANDLE hInterface,
                                   GenTL::INTERFACE_INFO_CMD command);
std::string GetDeviceStringInfo(const LogMsgWriter& logger, GenTL::IF_HANDLE hInterface, const std::string& deviceID,
                                GenTL::DEVICE_INFO_CMD command);
std::string GetDeviceStringInfo(const LogMsgWriter& logger, GenTL::DEV_HANDLE hDev, GenTL::DEVICE_INFO_CMD command);
std::string GetPortStringInfo(const LogMsgWriter& logger, GenTL::PORT_HANDLE hPort, GenTL::PORT_INFO_CMD command);

/// Where the port's description lies, as GenICamURLParser reads it: each location ends in a zero byte, and carries
/// its versions as queries when the producer tells them.
GenTL::GC_ERROR GetPortURL(const LogMsgWriter& logger, GenTL::PORT_HANDLE hPort, std::string& locations);

}  // namespace kq
