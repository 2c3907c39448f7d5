#pragma once

#include <initializer_list>
#include <source_location>

#include "foundation/ComponentRef.h"
#include "foundation/LogMsgWriter.h"
#include "genapi/GenApi.h"

/// What all code that touches nodes shares. The lookups answer null for a node that is missing or not implemented;
/// what the node map throws while it works that out passes through.
namespace kq {

GenApi::INode* GetNodeIfImplemented(const GenApi::INodeMap& nodeMap, std::string_view name);
GenApi::INode* GetNodeWithFallbackNames(const GenApi::INodeMap& nodeMap, std::string_view name,
                                        std::initializer_list<std::string_view> alternatives);
/// Without an alternative it tries the older naming, the name followed by "Abs".
GenApi::INode* GetNodeWithSuffix(const GenApi::INodeMap& nodeMap, std::string_view name,
                                 std::string_view alternative = {});
/// Null also when the enumeration is missing or cannot be read.
GenApi::IEnumEntry* GetEnumEntryByNameWithFallback(const GenApi::IEnumeration* pEnumeration, std::string_view name,
                                                   std::string_view alternative = {});

/// The node behind a list, property or method that a GenICamAdapter made; null when the component has no user data.
/// The user data of such a component is always an INode, whatever its interface.
inline GenApi::INode* NodeOf(ComponentRef component) {
    return static_cast<GenApi::INode*>(component.GetComponentUserData());
}

std::string GetMethodNameForCommand(const GenApi::INode& command);
const char* GetFormatStringForRepresentation(GenApi::ERepresentation representation);
/// The ComponentFlag bits that follow from the node's access mode, visibility and interface.
uint32_t GetComponentFlagsFromNode(const GenApi::INode& node);
/// The same for the component that mirrors the node: where the client's writes would not reach the node, a property is
/// read-only to clients. A command stays callable.
uint32_t GetMirroredFlags(const GenApi::INode& node, bool clientsMayWrite);
Visibility TranslateNodeVisibility(const GenApi::INode* pNode);

/// A feature that the camera does not let be written at the moment, which keeps its value; a load goes on past it.
void LogUnwritableFeature(const LogMsgWriter& logger, const char* function, const std::string& feature);
void LogGenICamException(const GenICam::GenericException& exception, const char* function, const LogMsgWriter& logger,
                         const std::string& extraText = {},
                         std::source_location where = std::source_location::current());

}  // namespace kq
