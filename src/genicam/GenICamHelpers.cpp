/*
 * Looks up GenApi nodes by name and translates their properties into the terms of the component
 * library. The lookups treat an absent node and an unimplemented one alike, as null, and build on
 * each other to try further names. The flags of a component are put together from access mode,
 * visibility and interface type, and GetMirroredFlags then narrows them by what clients may do.
 * The rest supplies names, number formats and log messages.
 */
#include "genicam/GenICamHelpers.h"

namespace kq {
namespace {

uint32_t AccessFlags(GenApi::EAccessMode mode) {
    switch (mode) {
    case GenApi::NI:
        return ComponentFlag::NotImplemented | ComponentFlag::Invisible;
    case GenApi::NA:
        return ComponentFlag::Invisible;
    case GenApi::WO:
        return ComponentFlag::Writable;
    case GenApi::RO:
        return ComponentFlag::Readable;
    case GenApi::RW:
        return ComponentFlag::ReadWrite;
    }
    // Reached for access modes outside the five above, which leave a component neither readable
    // nor writable.
    return 0;
}

uint32_t InterfaceFlags(GenApi::EInterfaceType type) {
    constexpr uint32_t kSingleValue = ComponentFlag::FixedSize | ComponentFlag::HasDefault;
    switch (type) {
    case GenApi::intfIInteger:
    case GenApi::intfIBoolean:
    case GenApi::intfIFloat:
    case GenApi::intfIString:
    case GenApi::intfIEnumeration:
        return kSingleValue;
    case GenApi::intfIRegister:
        return kSingleValue | ComponentFlag::Binary;
    default:
        // Categories and commands end up here, among others, as they hold no single value.
        return 0;
    }
}

}  // namespace

GenApi::INode* GetNodeIfImplemented(const GenApi::INodeMap& nodeMap, std::string_view name) {
    GenApi::INode* pNode = nodeMap.GetNode(name);
    // IsImplemented accepts null, so an unknown name needs no test of its own.
    return GenApi::IsImplemented(pNode) ? pNode : nullptr;
}

GenApi::INode* GetNodeWithFallbackNames(const GenApi::INodeMap& nodeMap, std::string_view name,
                                        std::initializer_list<std::string_view> alternatives) {
    GenApi::INode* pNode = GetNodeIfImplemented(nodeMap, name);
    for (const std::string_view alternative : alternatives) {
        // The first implemented node wins. Once one is found, the remaining names are no longer
        // looked up.
        pNode = pNode != nullptr ? pNode : GetNodeIfImplemented(nodeMap, alternative);
    }
    return pNode;
}

GenApi::INode* GetNodeWithSuffix(const GenApi::INodeMap& nodeMap, std::string_view name, std::string_view alternative) {
    // Without an alternative, the name with Abs added is tried, so ExposureTime falls back to
    // ExposureTimeAbs. The string is a named local because the list passed on holds only a view of
    // it.
    const std::string olderName = std::string(name) + "Abs";
    return GetNodeWithFallbackNames(nodeMap, name, {alternative.empty() ? olderName : alternative});
}

GenApi::IEnumEntry* GetEnumEntryByNameWithFallback(const GenApi::IEnumeration* pEnumeration, std::string_view name,
                                                   std::string_view alternative) {
    // Covers a null enumeration as well as an unreadable one. Null is also the answer when neither
    // name has an entry.
    if (!GenApi::IsReadable(pEnumeration)) {
        return nullptr;
    }
    GenApi::IEnumEntry* pEntry = pEnumeration->GetEntryByName(name);
    return pEntry != nullptr ? pEntry : pEnumeration->GetEntryByName(alternative);
}

std::string GetMethodNameForCommand(const GenApi::INode& command) {
    return command.GetName() + "@i";
}

const char* GetFormatStringForRepresentation(GenApi::ERepresentation representation) {
    switch (representation) {
    case GenApi::HexNumber:
        return "0x%llx";
    case GenApi::IPV4Address:
        return "0x%08llx";
    case GenApi::MACAddress:
        return "0x%012llx";
    default:
        return "";
    }
}

uint32_t GetComponentFlagsFromNode(const GenApi::INode& node) {
    const uint32_t hidden = node.GetVisibility() == GenApi::Invisible ? uint32_t{ComponentFlag::Invisible} : 0;
    // Access mode and visibility can each hide a component on their own. A visible read-only
    // integer gets Readable, FixedSize and HasDefault.
    return AccessFlags(node.GetAccessMode()) | hidden | InterfaceFlags(node.GetPrincipalInterfaceType());
}

uint32_t GetMirroredFlags(const GenApi::INode& node, bool clientsMayWrite) {
    const uint32_t flags = GetComponentFlagsFromNode(node);
    // Commands keep Writable whatever the caller asks for, since being writable is what makes them
    // executable. A read-write float that clients may not write loses just that flag.
    const bool keepsWrite = clientsMayWrite || node.GetPrincipalInterfaceType() == GenApi::intfICommand;
    return keepsWrite ? flags : flags & ~uint32_t{ComponentFlag::Writable};
}

Visibility TranslateNodeVisibility(const GenApi::INode* pNode) {
    // A missing node is treated like an invisible one, so callers need no check for null.
    switch (pNode != nullptr ? pNode->GetVisibility() : GenApi::Invisible) {
    case GenApi::Beginner:
        return Visibility::Beginner;
    case GenApi::Expert:
        return Visibility::Expert;
    case GenApi::Guru:
        return Visibility::Guru;
    default:
        return Visibility::Invisible;
    }
}

void LogUnwritableFeature(const LogMsgWriter& logger, const char* function, const std::string& feature) {
    logger.logWarning("%s: WARNING!!! Feature '%s' cannot be written at the moment; it keeps the value that it had.\n",
                      function, feature.c_str());
}

void LogGenICamException(const GenICam::GenericException& exception, const char* function, const LogMsgWriter& logger,
                         const std::string& extraText, std::source_location where) {
    // Only the description of the exception is escaped; the extra text is appended as it was
    // passed in.
    logger.logError("%s(%d): GenICam API exception: %s.%s\n", function, static_cast<int>(where.line()),
                    ReplaceXMLReservedChars(exception.GetDescription()).c_str(), extraText.c_str());
}

}  // namespace kq
