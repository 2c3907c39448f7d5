// CodeGenerationContext: from lists and GenICam categories to class records.

#include <cmath>

#include "codegen/CodeGenerationContext.h"
#include "codegen/SourceText.h"
#include "genicam/GenICamHelpers.h"

namespace kq {
namespace {

constexpr const char* kLocatorNames[] = {"dltInfo", "dltSystemSettings", "dltSetting", "dltIOSubSystem"};

template <typename Interface>
const Interface* As(const GenApi::INode* pNode) {
    return dynamic_cast<const Interface*>(pNode);
}

std::string LocatorText(const std::string& listName, LocatorType type, const std::string& indexPrefix) {
    std::string text =
        FormatString("\t\tkqSTRATA::acquire::DeviceComponentLocator locator(pDev, %s%s);\n",
                     kLocatorNames[static_cast<int>(type)], type == LocatorType::dltSetting ? ", settingName" : "");
    if (!indexPrefix.empty()) {
        text += "\t\tstd::ostringstream oss;\n\t\toss << " + StringLiteral(indexPrefix) + " << index;\n";
    }
    return text +
           FormatString("\t\tlocator = kqSTRATA::acquire::DeviceComponentLocator(locator.findComponent( %s ));\n",
                        indexPrefix.empty() ? StringLiteral(listName).c_str() : "oss.str()");
}

std::string GenerateMemberDocumentation(const GenApi::INode& node) {
    const std::string toolTip = node.GetToolTip().c_str();
    const std::string description = node.GetDescription().c_str();
    return (toolTip.empty() ? "" : DocComment("\t", "\\brief ", toolTip) + "\t///\n") +
           (description.empty() ? "" : DocComment("\t", "", description));
}

std::vector<DictEntry<int64_t>> EntriesOf(const GenApi::IEnumeration& enumeration) {
    std::vector<DictEntry<int64_t>> entries;
    for (const GenApi::IEnumEntry* pEntry : enumeration.GetEntries()) {
        entries.push_back({pEntry->GetSymbolic().c_str(), pEntry->GetValue()});
    }
    return entries;
}

/// Empty unless every value can be an enumerator.
std::vector<DictEntry<int64_t>> WholeNumbersOf(const std::vector<DictEntry<double>>& dictionary) {
    constexpr double kLargestExact = 0x1p53;
    std::vector<DictEntry<int64_t>> entries;
    for (const auto& [text, value] : dictionary) {
        if (value != std::trunc(value) || std::abs(value) > kLargestExact) {
            return {};
        }
        entries.push_back({text, static_cast<int64_t>(value)});
    }
    return entries;
}

/// "Width" gives "width"; "IPAddress" and "X" stay.
std::string MemberName(std::string name) {
    const bool secondIsUpper = name.size() > 1 && name[1] >= 'A' && name[1] <= 'Z';
    if (name.size() > 1 && !secondIsUpper && name[0] >= 'A' && name[0] <= 'Z') {
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    }
    return MakeIdentifier(name.substr(0, name.find('@')));
}

}  // namespace

void CodeGenerationContext::GenerateListCode(ComponentRef list, LocatorType type, const std::string& indexPrefix) {
    if (!list.IsValid() || !list.IsList()) {
        return;
    }
    GeneratedClassInfo record{.takesSettingName = type == LocatorType::dltSetting,
                              .takesIndex = !indexPrefix.empty(),
                              .brief = list.GetDocString(),
                              .name = MakeIdentifier(list.GetName()),
                              .locator = LocatorText(list.GetName(), type, indexPrefix)};
    if (!m_namesInUse.insert(record.name).second) {
        return;
    }
    record.namesInUse = {record.name};
    if (const GenApi::INode* pCategory = NodeOf(list)) {
        WalkFeatureCategories(*pCategory, record);
    } else {
        WalkPropertyLists(list, record);
    }
    m_classes.push_back(std::move(record));
}

void CodeGenerationContext::WalkPropertyLists(ComponentRef list, GeneratedClassInfo& record) {
    for (const ComponentRef entry : list.Children()) {
        entry.IsList() ? WalkPropertyLists(entry, record) : GeneratePropertyMember(entry, record);
    }
}

void CodeGenerationContext::WalkFeatureCategories(const GenApi::INode& node, GeneratedClassInfo& record) {
    const auto* pCategory = As<GenApi::ICategory>(&node);
    if (pCategory == nullptr) {
        return;
    }
    for (const GenApi::INode* pFeature : pCategory->GetFeatures()) {
        As<GenApi::ICategory>(pFeature) != nullptr ? WalkFeatureCategories(*pFeature, record)
                                                   : GenerateFeatureMember(*pFeature, record);
    }
}

void CodeGenerationContext::GeneratePropertyMember(ComponentRef component, GeneratedClassInfo& record) {
    const GenApi::INode* pNode = NodeOf(component);
    const std::string ownText = component.GetDocString();
    const std::string documentation =
        pNode != nullptr ? GenerateMemberDocumentation(*pNode) : (ownText.empty() ? "" : DocComment("\t", "", ownText));
    GenerateMember(component.GetName(), GetPropertyTypeName(component, pNode), documentation, record);
}

void CodeGenerationContext::GenerateFeatureMember(const GenApi::INode& node, GeneratedClassInfo& record) {
    const std::string name =
        As<GenApi::ICommand>(&node) != nullptr ? GetMethodNameForCommand(node) : node.GetName().c_str();
    GenerateMember(name, GetFeatureTypeName(node), GenerateMemberDocumentation(node), record);
}

void CodeGenerationContext::GenerateMember(const std::string& name, const std::string& typeName,
                                           const std::string& documentation, GeneratedClassInfo& record) {
    std::string member = MemberName(name);
    if (member == record.name) {
        member = NextIdentifier(std::move(member));
    }
    if (typeName.empty() || !record.namesInUse.insert(member).second) {
        return;
    }
    record.initializers += ",\n\t\t" + member + "()";
    record.bindings +=
        FormatString("\t\tlocator.bindComponent( %s, %s );\n", member.c_str(), StringLiteral(name).c_str());
    // Getters share the class's scope with the members: a feature named "getWidth" takes the getter of "Width".
    if (const std::string getter = MakeIdentifier("get" + name.substr(0, name.find('@')));
        record.namesInUse.insert(getter).second) {
        record.getters +=
            FormatString("\t%s %s( void ) const { return %s; }\n", typeName.c_str(), getter.c_str(), member.c_str());
    }
    record.members += documentation + "\t" + typeName + " " + member + ";\n";
}

std::string CodeGenerationContext::GetPropertyTypeName(ComponentRef component, const GenApi::INode* pNode) {
    const std::string name = component.GetName();
    const auto* pEnumeration = As<GenApi::IEnumeration>(pNode);
    switch (component.GetType()) {
    case ComponentType::IntProperty:
        return EnumPropertyType(name, "I", component.ReadDict());
    case ComponentType::Int64Property:  // the node also knows the entries that are not available just now
        return EnumPropertyType(name, "I64", pEnumeration != nullptr ? EntriesOf(*pEnumeration) : component.ReadDict());
    case ComponentType::DoubleProperty:
        return EnumPropertyType(name, "F", WholeNumbersOf(component.ReadDictDouble()));
    case ComponentType::PointerProperty:
        return "PropertyPtr";
    case ComponentType::StringProperty:
        return "PropertyS";
    case ComponentType::List:
        return "ComponentList";
    case ComponentType::Method:
        return "Method";
    }
    return "";  // no member: a type that the header does not declare would keep it from compiling
}

/// Empty for a node that no property can stand for.
std::string CodeGenerationContext::GetFeatureTypeName(const GenApi::INode& node) {
    using namespace GenApi;
    if (As<IInteger>(&node) != nullptr) {
        return "PropertyI64";
    }
    if (As<IFloat>(&node) != nullptr) {
        return "PropertyF";
    }
    if (const auto* pEnumeration = As<IEnumeration>(&node)) {
        return EnumPropertyType(node.GetName().c_str(), "I64", EntriesOf(*pEnumeration));
    }
    if (As<IBoolean>(&node) != nullptr) {
        return EnumPropertyType(node.GetName().c_str(), "I", {{"0", 0}, {"1", 1}});
    }
    if (As<ICommand>(&node) != nullptr) {
        return "Method";
    }
    return As<IString>(&node) != nullptr || As<IRegister>(&node) != nullptr ? "PropertyS" : "";
}

}  // namespace kq
