#include <gmock/gmock.h>

#include "codegen/CodeGenerationContext.h"
#include "codegen/SourceText.h"
#include "foundation/ComponentScopes.h"
#include "foundation/PropertyBuilder.h"
#include "support/MemoryPort.h"

namespace kq {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kRule = "//-----------------------------------------------------------------------------\n";

TEST(HeaderText, WithNothingToWrapOnlyTheFrameIsWritten) {
    const CodeGenerationContext context("GenICam", "Acme_Cam_1", "CAM_H_");
    const std::string expected = std::string(kRule) +
                                 "#ifndef CAM_H_\n"
                                 "#if !defined(DOXYGEN_SHOULD_SKIP_THIS) && !defined(WRAP_ANY)\n"
                                 "#\tdefine CAM_H_ CAM_H_\n"
                                 "#endif // DOXYGEN_SHOULD_SKIP_THIS && WRAP_ANY\n" +
                                 kRule +
                                 "// AUTOMATICALLY GENERATED CODE. DO NOT EDIT!!!\n"
                                 "\n"
                                 "#include <kqSTRATA_CPP/kqSTRATA_acquire.h>\n"
                                 "\n"
                                 "namespace kqSTRATA {\n"
                                 "\tnamespace acquire {\n"
                                 "\t\tnamespace GenICam {\n"
                                 "\t\t\tnamespace Acme_Cam_1 {\n"
                                 "\n"
                                 "\n#if !defined(DOXYGEN_SHOULD_SKIP_THIS) && !defined(WRAP_ANY)\n"
                                 "#endif // DOXYGEN_SHOULD_SKIP_THIS && WRAP_ANY\n\n"
                                 "\t\t\t} // namespace Acme_Cam_1\n"
                                 "\t\t} // namespace GenICam\n"
                                 "\t} // namespace acquire\n"
                                 "} // namespace kqSTRATA\n"
                                 "\n"
                                 "#endif // CAM_H_\n";
    EXPECT_EQ(context.Prologue() + context.Body(), expected);
}

TEST(HeaderText, IncludeGuardComesFromTheFilesOwnName) {
    const std::pair<const char*, const char*> cases[] = {
        {"MyFile.h", "MY_FILE_H_"},
        {"C:\\work/cam.h", "CAM_H_"},
        {"MyCam.Header.h", "MY_CAM_HEADER_H_"},  // two underscores would make it the implementation's
        {"dir/wrap_v2.hpp", "WRAP_V2_HPP_"},
        {"my-cam.h", "MY_CAM_H_"},
        {"#", "_"},
        {"2cam.h", "_2CAM_H_"},
    };
    for (const auto& [file, guard] : cases) {
        EXPECT_EQ(IncludeGuardFor(file), guard) << file;
    }
}

TEST(HeaderText, CameraTextStaysInsideItsComment) {
    EXPECT_EQ(DocComment("\t", "\\brief ", "one\n#error two\r\nends in \\ "),
              "\t/// \\brief one\n\t/// #error two\n\t/// ends in \n");
    EXPECT_EQ(DocComment("", "", ""), "/// \n");
    EXPECT_EQ(MakeIdentifier("../a b"), "_a_b");
    EXPECT_EQ(MakeIdentifier("class"), "class_");
    EXPECT_EQ(MakeIdentifier("3D"), "_3D");
    EXPECT_EQ(StringLiteral("a\"b\\c?\n"), "\"a\\042b\\134c\\077\\012\"");
}

TEST(HeaderText, NamesKeepClearOfMacrosAndOfTheImplementationsNames) {
    const std::tuple<const char*, NameUse, const char*> cases[] = {
        {"Width", NameUse::Any, "Width"},
        {"_cam", NameUse::Any, "_cam"},
        {"__LINE__", NameUse::Any, "LINE_"},
        {"__cplusplus", NameUse::Any, "_cplusplus"},
        {"_Pragma", NameUse::Any, "Pragma"},
        {"A__B", NameUse::Any, "A_B"},
        {"EIO", NameUse::Any, "EIO_"},
        {"SEEK_SET", NameUse::NeverCalled, "SEEK_SET_"},
        {"INT32_MAX", NameUse::Any, "INT32_MAX_"},
        {"FD_ZERO", NameUse::Any, "FD_ZERO_"},         // FD_ZERO() would expand
        {"FD_ZERO", NameUse::NeverCalled, "FD_ZERO"},  // an enumerator that compiles as it is
    };
    for (const auto& [name, use, identifier] : cases) {
        EXPECT_EQ(MakeIdentifier(name, use), identifier) << name;
    }
    EXPECT_EQ(NextIdentifier("Odd_"), "Odd_1");
}

class ClassText : public testing::Test {
protected:
    std::string Header() const { return m_context.Prologue() + m_context.Body(); }

    const OwnedList m_list{AddList(ComponentRef::TopLevel(), {.name = "Setting", .doc = "The camera's settings"})};
    CodeGenerationContext m_context{"GenICam", "Acme_Cam_1", "CAM_H_"};
};

TEST_F(ClassText, SubListsFlattenIntoOneClassInListOrder) {
    const ComponentRef inner = AddList(m_list, {.name = "Inner"});
    AddInt(inner, {.name = "Width"});
    AddInt(m_list, {.name = "IPAddress"});
    AddDouble(m_list, {.name = "Gain_dB"});
    AddString(m_list, {.name = "X", .doc = "first line\nsecond line"});
    AddInt(AddList(m_list, {.name = "Again"}), {.name = "width"});
    m_context.GenerateListCode(m_list, LocatorType::dltSetting);

    const std::string header = Header();
    EXPECT_THAT(header, HasSubstr("/// \\brief The camera's settings\nclass Setting : public "));
    EXPECT_THAT(header, HasSubstr(" ) : kqSTRATA::acquire::ComponentCollection(pDev),\n\t\twidth(),\n\t\tIPAddress(),\n"
                                  "\t\tgain_dB(),\n\t\tX()\n\t{\n"));
    EXPECT_THAT(header,
                HasSubstr("\t\tkqSTRATA::acquire::DeviceComponentLocator locator(pDev, dltSetting, settingName);\n"
                          "\t\tlocator = kqSTRATA::acquire::DeviceComponentLocator(locator.findComponent( "
                          "\"Setting\" ));\n"
                          "\t\tlocator.bindComponent( width, \"Width\" );\n"));
    EXPECT_THAT(header, HasSubstr("\t/// first line\n\t/// second line\n\tPropertyS X;\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyF getGain_dB( void ) const { return gain_dB; }\n"));
    EXPECT_THAT(header, Not(HasSubstr("\"width\"")));  // the second "width" would not compile
}

TEST_F(ClassText, DictionariesBecomeEnumerationsOrderedByValue) {
    constexpr Choice kModes[] = {{"On", 1}, {"Off", 0}, {"Line-1", 1}};
    AddEnum(m_list, {.name = "TriggerMode", .choices = kModes});
    AddInt64(m_list, {.name = "Big"}).AddDictEntry64("Huge", int64_t{1} << 40).AddDictEntry64("Low", -3);
    AddDouble(m_list, {.name = "Half"}).AddDictEntryDouble("Half", 0.5);
    AddDouble(m_list, {.name = "Whole"}).AddDictEntryDouble("Two", 2);
    AddString(m_list, {.name = "Text"});
    m_context.GenerateListCode(m_list, LocatorType::dltSystemSettings);

    const std::string header = Header();
    EXPECT_THAT(header, HasSubstr(std::string(kRule) + "enum TTriggerMode\n" + kRule +
                                  "{\n\tTriggerMode_Off = 0,\n\tTriggerMode_Line_1 = 1,\n\tTriggerMode_On = 1\n};\n\n"
                                  "/// \\brief Defines a property for values defined by "
                                  "<b>kqSTRATA::acquire::GenICam::Acme_Cam_1::TTriggerMode</b>\n"
                                  "typedef EnumPropertyI<TTriggerMode> PropertyITriggerMode;\n"
                                  "PYTHON_ONLY(ENUM_PROPERTY(PropertyITriggerMode, EnumPropertyI, "
                                  "kqSTRATA::acquire::GenICam::Acme_Cam_1::TTriggerMode))\n\n"));
    EXPECT_THAT(header, HasSubstr("{\n\tBig_Low = -3,\n\tBig_Huge = 1099511627776\n};\n"));
    EXPECT_THAT(header, HasSubstr("\ttypedef enum TBig TBig;\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyI64Big big;\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyFWhole whole;\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyF half;\n"));  // 0.5 can be no enumerator
    EXPECT_THAT(header, HasSubstr("\tPropertyS text;\n"));
    EXPECT_THAT(header, Not(HasSubstr("enum THalf")));
}

TEST_F(ClassText, OnlyListsBecomeClassesAndEachNameOnce) {
    const ComponentRef property = AddInt(m_list, {.name = "Loose"});
    m_context.GenerateListCode(property, LocatorType::dltInfo);
    m_context.GenerateListCode(ComponentRef(kInvalidHandle), LocatorType::dltInfo);
    m_context.GenerateListCode(m_list, LocatorType::dltInfo);
    m_context.GenerateListCode(m_list, LocatorType::dltInfo);
    const std::string header = Header();
    EXPECT_THAT(header, Not(HasSubstr("class  :")));
    EXPECT_EQ(header.find("class Setting"), header.rfind("class Setting"));
}

TEST_F(ClassText, IndexedListIsFoundByPrefixAndIndex) {
    m_context.GenerateListCode(m_list, LocatorType::dltSetting, "Stream");
    const std::string header = Header();
    EXPECT_THAT(header, HasSubstr("\t\t\t\t\t\t\tint index,\n"));
    EXPECT_THAT(header, HasSubstr("\t\tstd::ostringstream oss;\n\t\toss << \"Stream\" << index;\n"
                                  "\t\tlocator = kqSTRATA::acquire::DeviceComponentLocator(locator.findComponent( "
                                  "oss.str() ));\n"));
}

TEST_F(ClassText, MemberNamesStayClearOfGetters) {
    AddInt(m_list, {.name = "getWidth"});
    AddInt(m_list, {.name = "Width"});
    m_context.GenerateListCode(m_list, LocatorType::dltInfo);
    const std::string header = Header();
    EXPECT_THAT(header, HasSubstr("\tPropertyI getWidth;\n"));
    EXPECT_THAT(header, Not(HasSubstr(" getWidth( void )")));
}

TEST_F(ClassText, CameraFeaturesGetTheirTypesEnumerationsAndDocumentation) {
    using test::NodeXml;
    using test::Tag;
    const std::string nodes =
        test::CategoryXml("Odd", {"Width", "Height", "ReverseX", "AcquisitionStart", "Empty", "Mode"}) +
        NodeXml("Integer", "Width", Tag("ToolTip", "tip") + Tag("Description", "desc") + Tag("Value", "1")) +
        NodeXml("Integer", "Height", Tag("Description", "only") + Tag("Value", "1")) +
        NodeXml("Integer", "Flag", Tag("Value", "0")) + NodeXml("Boolean", "ReverseX", Tag("pValue", "Flag")) +
        NodeXml("Integer", "Go", Tag("Value", "0")) +
        NodeXml("Command", "AcquisitionStart", Tag("pValue", "Go") + Tag("CommandValue", "1")) +
        NodeXml("Enumeration", "Empty", Tag("Value", "0")) +
        NodeXml("Enumeration", "Mode",
                NodeXml("EnumEntry", "High", Tag("Value", "5")) + NodeXml("EnumEntry", "Low", Tag("Value", "-2")) +
                    Tag("Value", "5"));
    test::MemoryPort port;
    GenApi::CNodeMapRef map;
    map->LoadXMLFromString(test::Description(nodes));
    ASSERT_TRUE(map->Connect(&port));
    const ComponentRef category = AddList(m_list, {.name = "Odd"}).SetUserData(map->GetNode("Odd"));
    m_context.GenerateListCode(category, LocatorType::dltSetting);

    const std::string header = Header();
    EXPECT_THAT(
        header,
        HasSubstr("\t/// \\brief tip\n\t///\n\t/// desc\n\tPropertyI64 width;\n\t/// only\n\tPropertyI64 height;\n"));
    EXPECT_THAT(header, HasSubstr("{\n\tReverseX_0 = 0,\n\tReverseX_1 = 1\n};\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyIReverseX reverseX;\n"));
    EXPECT_THAT(header, HasSubstr("\tMethod acquisitionStart;\n"));
    EXPECT_THAT(header, HasSubstr("\t\tlocator.bindComponent( acquisitionStart, \"AcquisitionStart@i\" );\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyI64 empty;\n"));  // no enumeration to name
    EXPECT_THAT(header, Not(HasSubstr("enum TEmpty")));
    EXPECT_THAT(header, HasSubstr("{\n\tMode_Low = -2,\n\tMode_High = 5\n};\n"));
    EXPECT_THAT(header, HasSubstr("\tPropertyI64Mode mode;\n"));
}

}  // namespace
}  // namespace kq
