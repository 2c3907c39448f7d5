#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/ComponentRef.h"
#include "genapi/Interfaces.h"

namespace kq {

/// Where a generated class looks for its list.
enum class LocatorType { dltInfo, dltSystemSettings, dltSetting, dltIOSubSystem };

/// One run of the code generator: it collects a class for each list, and then gives the header's text.
///
/// Enumerations and classes share one namespace, and a class holds the features of its list's whole subtree. Wherever a
/// name comes up twice the first keeps it, so that the header always compiles.
class CodeGenerationContext {
public:
    CodeGenerationContext(std::string layout, std::string deviceName, std::string includeGuard);

    /// Adds the class for `list`; anything but a valid list is passed over. With an `indexPrefix` the class's
    /// constructor takes an index, and looks for the list whose name is the prefix followed by that index.
    void GenerateListCode(ComponentRef list, LocatorType type, const std::string& indexPrefix = {});

    /// The header up to its opened namespaces, and the rest of it.
    std::string Prologue() const;
    std::string Body() const;

private:
    struct GeneratedClassInfo {
        bool takesSettingName = false;
        bool takesIndex = false;
        std::string brief;
        std::string name;
        std::string initializers;
        std::string locator;
        std::string bindings;
        std::string members;
        std::string getters;
        std::set<std::string> namesInUse;
    };

    struct EnumBlock {
        std::string family;  ///< "I", "I64" or "F"
        std::string text;
    };

    using Enumerators = std::vector<DictEntry<int64_t>>;

    void WalkPropertyLists(ComponentRef list, GeneratedClassInfo& record);
    void WalkFeatureCategories(const GenApi::INode& node, GeneratedClassInfo& record);
    void GeneratePropertyMember(ComponentRef component, GeneratedClassInfo& record);
    void GenerateFeatureMember(const GenApi::INode& node, GeneratedClassInfo& record);
    static void GenerateMember(const std::string& name, const std::string& typeName, const std::string& documentation,
                               GeneratedClassInfo& record);

    std::string GetPropertyTypeName(ComponentRef component, const GenApi::INode* pNode);
    std::string GetFeatureTypeName(const GenApi::INode& node);
    /// Defines the enumeration if it can be, and answers the property type to use: its own, or else the family's plain
    /// one.
    std::string EnumPropertyType(const std::string& featureName, const std::string& family, Enumerators enumerators);

    std::string GetWrapperNamespace() const;
    std::string ClassText(const GeneratedClassInfo& record) const;

    const std::string m_layout;
    const std::string m_deviceName;
    const std::string m_includeGuard;
    std::set<std::string> m_namesInUse;
    std::map<std::string, EnumBlock> m_enumBlocks;
    std::vector<GeneratedClassInfo> m_classes;
};

}  // namespace kq
