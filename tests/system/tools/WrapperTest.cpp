/*
 * Generates a C++ header from a simulated camera's description, then compiles it and in some tests
 * also builds and runs a client on it. The client is a process of its own, so the tests drop their
 * manager before it opens the camera. What it wrote is then read back from the camera itself,
 * which shows that a generated member reaches the right feature.
 */
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "props/PropHandling.h"
#include "support/Shell.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

using testing::HasSubstr;

class Wrapper : public SystemTest {
protected:
    // Returns the result code of the call, 0 for success. The file name goes in first, as the call
    // itself takes no arguments.
    static int Generate(const Client& client, const std::string& file) {
        client.Set("OutputFileName", file);
        return client.Call("GenerateCode@i");
    }

    static testing::AssertionResult Compiles(const std::string& header) {
        // -x c++ makes the compiler take the .h file as a source in its own right, and
        // -fsyntax-only stops it before it writes any output. The compiler's messages travel in
        // the result, so a failed expectation prints them.
        const CommandResult result = RunCommand(KQ_COMPILE " -DDOTNET_ONLY_CODE -fsyntax-only -x c++ '" + header + "'");
        return testing::AssertionResult(result.status == 0) << result.errors;
    }

    /// Builds and runs a client of the header, whose main() opens the first camera as pDev and ends with `body`.
    static CommandResult RunClient(const std::string& body) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the compiler reads it. `body` has to supply the return statement, as
        // only the closing brace of main() follows it.
        std::ofstream(Sandbox::Folder() / "client.cpp") << R"(
            #include "MyCam.h"
            using namespace kqSTRATA::acquire;
            using namespace GenICam::Example_Optics_PlainCam_1;
            int main() {
                DeviceManager manager;
                auto* pDev = manager.devices().at(0);
                Property(pDev->entry().child("InterfaceLayout")).writeText("GenICam");
            )" << body << "}";
        // With && the status is the compiler's when the build fails and the client's otherwise.
        // The relative names rely on the command running in the sandbox folder.
        return RunCommand(KQ_COMPILE " -DDOTNET_ONLY_CODE client.cpp " KQ_LINK " -o client && ./client");
    }

    // The client includes this name, and the include guard derives from it: MyCam.h gives
    // MY_CAM_H_.
    const std::string m_header = Sandbox::Folder() / "MyCam.h";
};

TEST_F(Wrapper, ClientBuiltOnTheHeaderChangesTheCamera) {
    const sim::Camera& camera = AddCamera({});
    ASSERT_EQ(Generate(Open(camera), m_header), 0);
    // Drops the test's own manager before the client, a second process, opens the same camera.
    m_manager.reset();
    const std::string header = ReadWholeFile(m_header);
    EXPECT_THAT(header, HasSubstr("#ifndef MY_CAM_H_\n"));
    EXPECT_THAT(header, HasSubstr("{\n\tTriggerMode_Off = 0,\n\tTriggerMode_On = 1\n};\n"));

    const CommandResult result = RunClient(R"(
        ImageFormatControl(pDev).width.write(128);
        AcquisitionControl(pDev).triggerMode.write(TriggerMode_On);
        return AcquisitionControl(pDev).triggerSoftware.call() != 0;)");
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(camera.Get("Width"), 128);
    EXPECT_EQ(camera.Get("TriggerMode"), 1);
}

class WrapperOfModel : public Wrapper, public testing::WithParamInterface<std::string> {};

// The model name becomes part of the test's name, where googletest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, WrapperOfModel, testing::ValuesIn(sim::ModelNames()),
                         [](const auto& instance) { return instance.param; });

TEST_P(WrapperOfModel, CompilesInEveryLayout) {
    const sim::Camera& camera = AddCamera({.model = GetParam()});
    Find(camera);
    // The layouts come from the property's own list of choices, so a new layout is compiled here
    // without a change to the test.
    for (const std::string& layout : Entry("InterfaceLayout").choices()) {
        const Client client = Open(camera, {{"InterfaceLayout", layout}});
        ASSERT_EQ(Generate(client, m_header), 0) << layout;
        EXPECT_THAT(ReadWholeFile(m_header), HasSubstr(" : public kqSTRATA::acquire::ComponentCollection\n")) << layout;
        EXPECT_TRUE(Compiles(m_header)) << layout;
        // The next turn opens the same camera again in another layout, and overwrites the header.
        client.Device().close();
    }
}

TEST_F(Wrapper, HostileDescriptionStaysTextAndStaysInItsFolder) {
    // Each oddity would break a header that copied it as it stands. The references &#13; and &#10;
    // are line ends, after which #error would leave its comment and become a directive; a
    // backslash at the end of a comment would swallow the next line. Class and class differ only
    // in case, "a b" and "a.b" only in a character that no identifier may hold. The least 64-bit
    // value cannot be written as a plain literal, since 9223372036854775808 overflows before the
    // minus applies.
    const sim::Camera& camera = AddCamera({.extraFeatures = R"(
            <Category Name="Odd">
            <Integer Name="Class"><ToolTip>one&#13;#error tip</ToolTip><Description>ends in \ </Description><Value>1</Value></Integer>
            <Integer Name="class"><Value>1</Value></Integer>
            <Integer Name="Locator"><Value>1</Value></Integer>
            <Integer Name="Linux"><Value>1</Value></Integer>
            <Enumeration Name="Empty"><Value>0</Value></Enumeration>
            <Enumeration Name="3D&quot;Mode"><EnumEntry Name="a b"><Value>0</Value></EnumEntry><EnumEntry Name="a.b"><Value>1</Value></EnumEntry>
              <EnumEntry Name="Least"><Value>-9223372036854775808</Value></EnumEntry><Value>0</Value></Enumeration>
            </Category>
            <sim:Amend Name="Odd"><ToolTip>one&#10;#error brief</ToolTip></sim:Amend>)",
                                           .editDescription = [](std::string&, sim::Bytes& content) {
                                               std::string text(content.begin(), content.end());
                                               text.replace(text.find("PlainCam"), 8, "../a b");
                                               content.assign(text.begin(), text.end());
                                           }});
    // OutputFileName stays unset here, so the generator picks the path: the folder kqSTRATA_CPP
    // below this variable's, and a name made from the description.
    setenv("KQSTRATA_ACQUIRE_DIR", Sandbox::Folder().c_str(), 1);
    std::filesystem::create_directory(Sandbox::Folder() / "kqSTRATA_CPP");
    ASSERT_EQ(Open(camera).Call("GenerateCode@i"), 0);

    // The model name "../a b" arrives as ___a_b, with an underscore for each dot, the slash and
    // the space; the fourth underscore before the a is the separator after Optics. The file thus
    // stays in its folder.
    const auto header = Sandbox::Folder() / "kqSTRATA_CPP/kqSTRATA_acquire_GenICam_Example_Optics____a_b_1.h";
    // The member gets an underscore because class is a keyword, while the string keeps the
    // feature's real name.
    EXPECT_THAT(ReadWholeFile(header), HasSubstr("locator.bindComponent( class_, \"Class\" );"));
    EXPECT_TRUE(Compiles(header));
}

TEST_F(Wrapper, FeaturesNamedAsMacrosOrReservedNamesAreReachedUnderNamesThatCompile) {
    std::string features;
    for (const char* name : {"__LINE__", "__FILE__", "__cplusplus", "__COUNTER__", "_Pragma", "EIO", "ERANGE",
                             "SEEK_SET", "EXIT_SUCCESS", "INT32_MAX", "BIG_ENDIAN"}) {
        features += "<Integer Name='" + std::string(name) + "' sim:reg='RW'/>";
    }
    // The enumerators join feature and entry, so SEEK with END would give SEEK_END, a macro of
    // <cstdio>; the client below finds it as SEEK_END_.
    features += "<Enumeration Name='SEEK' sim:reg='RW' sim:entries='SET CUR END'/>";
    features += "<Enumeration Name='EXIT' sim:reg='RW' sim:entries='SUCCESS FAILURE'/>";
    const sim::Camera& camera = AddCamera({.extraFeatures = "<Category Name='Macros'>" + features + "</Category>"});
    {
        const Client client = Open(camera);
        ASSERT_EQ(Generate(client, m_header), 0);
        EXPECT_THAT(client.Get("CodeGeneration/LastResult"), testing::StartsWith("Successfully generated code"));
    }
    m_manager.reset();
    EXPECT_TRUE(Compiles(m_header));

    const CommandResult result = RunClient(R"(
        Macros features(pDev);
        features.LINE_.write(1);
        features.FILE_.write(2);
        features._cplusplus.write(3);
        features.COUNTER_.write(4);
        features.Pragma.write(5);
        features.EIO_.write(6);
        features.ERANGE_.write(7);
        features.SEEK_SET_.write(8);
        features.EXIT_SUCCESS_.write(9);
        features.INT32_MAX_.write(10);
        features.BIG_ENDIAN_.write(11);
        features.SEEK.write(SEEK_END_);
        features.EXIT.write(EXIT_FAILURE_);
        return features.get_LINE_().read() != 1;)");
    ASSERT_EQ(result.status, 0) << result.errors;
    // The features are looked up by their original names. The integers have a different value
    // each, so a member bound to the wrong feature shows up.
    const std::pair<const char*, int> written[] = {
        {"__LINE__", 1},    {"__FILE__", 2}, {"__cplusplus", 3}, {"__COUNTER__", 4},  {"_Pragma", 5},
        {"EIO", 6},         {"ERANGE", 7},   {"SEEK_SET", 8},    {"EXIT_SUCCESS", 9}, {"INT32_MAX", 10},
        {"BIG_ENDIAN", 11}, {"SEEK", 2},     {"EXIT", 1}};
    for (const auto& [feature, value] : written) {
        EXPECT_EQ(camera.Get(feature), value) << feature;
    }
}

TEST_F(Wrapper, UnwritableOutputIsAnErrorWithItsReason) {
    const Client client = Open(AddCamera({}));
    // /proc accepts no new entries even from root, so the second case fails whoever runs the test.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"", errInvalidInputParameter, "No file name specified"},
        {"/proc/none/a.h", errInvalidInputParameter, "Failed to create file /proc/none/a.h"},
        {"/dev/full", errInvalidInputParameter, "Failed to create file /dev/full"},  // a device is no file
    };
    for (const auto& [file, code, reason] : cases) {
        EXPECT_EQ(Generate(client, file), code);
        EXPECT_THAT(client.Get("CodeGeneration/LastResult"), HasSubstr(reason));
    }

    // A file that may not grow fails as one on a full disk does, once it is written.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limits{};
    getrlimit(RLIMIT_FSIZE, &limits);
    // Only the soft limit drops. An unprivileged process could not raise a lowered hard limit
    // again. Beyond the soft limit a write raises SIGXFSZ, which would end the process if it were
    // not ignored; now the write fails with EFBIG, "File too large".
    const rlimit small{.rlim_cur = 1024, .rlim_max = limits.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const int result = Generate(client, Sandbox::Folder() / "large.h");
    // Restored before the expectations, as the limit holds for any file this process writes, its
    // test output included.
    setrlimit(RLIMIT_FSIZE, &limits);
    EXPECT_EQ(result, errOperationFailed);
    EXPECT_THAT(client.Get("CodeGeneration/LastResult"), HasSubstr("File too large"));
}

}  // namespace
}  // namespace kq::test
