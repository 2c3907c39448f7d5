// CodeGenerationContext: the text of the header.

#include <algorithm>
#include <tuple>

#include "codegen/CodeGenerationContext.h"
#include "codegen/SourceText.h"
#include "foundation/Strings.h"

namespace kq {
namespace {

constexpr const char* kRule = "//-----------------------------------------------------------------------------\n";
constexpr const char* kUnlessWrapped = "#if !defined(DOXYGEN_SHOULD_SKIP_THIS) && !defined(WRAP_ANY)\n";
constexpr const char* kEndUnlessWrapped = "#endif // DOXYGEN_SHOULD_SKIP_THIS && WRAP_ANY\n";

constexpr const char* kIndexParameter =
    ",\n"
    "\t\t\t\t\t\t\t/// The \\a index of the instance this object shall be created for. Passing an invalid index will "
    "raise an exception.\n"
    "\t\t\t\t\t\t\tint index";

constexpr const char* kSettingParameter =
    ",\n"
    "\t\t\t\t\t\t\t/// The name of the driver internal setting to access with this instance.\n"
    "\t\t\t\t\t\t\t/// A list of valid setting names can be obtained by a call to\n"
    "\t\t\t\t\t\t\t/// <b>kqSTRATA::acquire::FunctionInterface::getAvailableSettings</b>, new\n"
    "\t\t\t\t\t\t\t/// settings can be created with the function\n"
    "\t\t\t\t\t\t\t/// <b>kqSTRATA::acquire::FunctionInterface::createSetting</b>\n"
    "\t\t\t\t\t\t\tconst std::string& settingName = \"Base\"";

std::string IntegerLiteral(int64_t value) {
    return value == INT64_MIN ? "-9223372036854775807 - 1"
                              : std::to_string(value);  // its digits alone fit no signed type
}

}  // namespace

CodeGenerationContext::CodeGenerationContext(std::string layout, std::string deviceName, std::string includeGuard)
    : m_layout(MakeIdentifier(std::move(layout))),
      m_deviceName(std::move(deviceName)),
      m_includeGuard(std::move(includeGuard)) {}

std::string CodeGenerationContext::GetWrapperNamespace() const {
    return "kqSTRATA::acquire::" + m_layout + "::" + m_deviceName;
}

std::string CodeGenerationContext::EnumPropertyType(const std::string& featureName, const std::string& family,
                                                    Enumerators enumerators) {
    const std::string name = MakeIdentifier(featureName, NameUse::NeverCalled);  // only ever the stem of names
    const std::string plainType = "Property" + family;
    const std::string ownType = plainType + name;
    const auto isFree = [](const std::string& type) { return MakeIdentifier(type, NameUse::NeverCalled) == type; };
    if (enumerators.empty() || !isFree("T" + name) || !isFree(ownType)) {
        return plainType;
    }
    if (const auto first = m_enumBlocks.find(name); first != m_enumBlocks.end()) {
        return first->second.family == family ? ownType : plainType;
    }
    if (!m_namesInUse.insert("T" + name).second || !m_namesInUse.insert(ownType).second) {
        return plainType;
    }

    std::ranges::sort(enumerators, {}, [](const auto& entry) { return std::tie(entry.value, entry.text); });
    std::string text = kRule + ("enum T" + name + "\n") + kRule + "{";
    const char* separator = "";
    for (const auto& entry : enumerators) {
        if (const std::string enumerator = MakeIdentifier(name + "_" + entry.text, NameUse::NeverCalled);
            m_namesInUse.insert(enumerator).second) {
            text += separator + ("\n\t" + enumerator) + " = " + IntegerLiteral(entry.value);
            separator = ",";
        }
    }
    const std::string qualified = GetWrapperNamespace() + "::T" + name;
    text += "\n};\n\n/// \\brief Defines a property for values defined by <b>" + qualified + "</b>\n";
    text += "typedef EnumProperty" + family + "<T" + name + "> " + ownType + ";\n";
    text += "PYTHON_ONLY(ENUM_PROPERTY(" + ownType + ", EnumProperty" + family + ", " + qualified + "))\n";
    m_enumBlocks[name] = {family, std::move(text)};
    return ownType;
}

std::string CodeGenerationContext::Prologue() const {
    std::string text = kRule;
    text += "#ifndef " + m_includeGuard + "\n" + kUnlessWrapped;
    text += "#\tdefine " + m_includeGuard + " " + m_includeGuard + "\n" + kEndUnlessWrapped + kRule;
    text += "// AUTOMATICALLY GENERATED CODE. DO NOT EDIT!!!\n\n#include <kqSTRATA_CPP/kqSTRATA_acquire.h>\n\n";
    text += "namespace kqSTRATA {\n\tnamespace acquire {\n";
    return text + "\t\tnamespace " + m_layout + " {\n\t\t\tnamespace " + m_deviceName + " {\n\n";
}

std::string CodeGenerationContext::Body() const {
    std::string text;
    std::string typedefs;
    for (const auto& [name, block] : m_enumBlocks) {
        text += block.text + "\n";
        typedefs += "\ttypedef enum T" + name + " T" + name + ";\n";
    }
    text += "\n" + (kUnlessWrapped + typedefs) + kEndUnlessWrapped + "\n";
    for (const GeneratedClassInfo& record : m_classes) {
        text += ClassText(record);
    }
    text += "\t\t\t} // namespace " + m_deviceName + "\n\t\t} // namespace " + m_layout + "\n";
    return text + "\t} // namespace acquire\n} // namespace kqSTRATA\n\n#endif // " + m_includeGuard + "\n";
}

std::string CodeGenerationContext::ClassText(const GeneratedClassInfo& record) const {
    std::string text = kRule + DocComment("", "\\brief ", record.brief);
    text += "class " + record.name + " : public kqSTRATA::acquire::ComponentCollection\n" + kRule + "{\npublic:\n";
    text += "\t/// \\brief Constructs a new <b>" + GetWrapperNamespace() + "::" + record.name + "</b> object.\n";
    text += "\texplicit " + record.name +
            "(\t/// A pointer to a <b>kqSTRATA::acquire::Device</b> object obtained from a "
            "<b>kqSTRATA::acquire::DeviceManager</b> object.\n"
            "\t\t\t\t\t\t\tkqSTRATA::acquire::Device* pDev";
    text += record.takesIndex ? kIndexParameter : "";
    text += record.takesSettingName ? kSettingParameter : "";
    text += " ) : kqSTRATA::acquire::ComponentCollection(pDev)" + record.initializers;
    text += "\n\t{\n" + record.locator + record.bindings + "\t}\n";
    text += "\tPYTHON_ONLY(%immutable;)\n" + record.members + "\tPYTHON_ONLY(%mutable;)\n";
    return text + "#ifdef DOTNET_ONLY_CODE\n" + record.getters + "#endif // #ifdef DOTNET_ONLY_CODE\n};\n\n";
}

}  // namespace kq
