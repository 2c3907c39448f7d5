/*
 * Checks lookup tables at two levels: the functions that calculate them, and the processing step
 * that applies them to images. The step's tests write features of a setting, capture a four-sample
 * picture and read the samples that come back, which are the table's entries at 0, 1, 128 and 255.
 * Others look at which features are shown, at the tables handed to the camera, and at files
 * imported into table 0. Features have to be written before a request is queued, since a request
 * works with the table of that moment.
 */
#include <sys/stat.h>

#include <fstream>

#include "processing/lut/ImageProcFuncLUT.h"
#include "src/processing/StepTest.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using Values = std::vector<int32_t>;

// The bits of the input stand above the lower 16 bits and those of the output within them, just as
// 0xC000A is "12To10" further down. Such a table has 2^8 = 256 entries of 0 to 255.
const LUTMapping k8To8(0x80008);

// Uses at(), so an index beyond a table that came out too short throws and fails the test instead
// of reading foreign memory.
Values Pick(const Values& table, const Values& indices) {
    Values picked;
    for (const int index : indices) {
        picked.push_back(table.at(index));
    }
    return picked;
}

TEST(LUTCalculation, GammaCurvesGiveTheKnownValues) {
    const Values identity = CalculateGammaLUT({}, k8To8);
    ASSERT_EQ(identity.size(), 256U);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(identity[i], i);
    }
    // Results are cut, not rounded: entry 1 is 255 * (1/255)^(1/2.2) = 20.54, which gives 20.
    EXPECT_THAT(Pick(CalculateGammaLUT({2.2}, k8To8), {0, 1, 128, 255}), ElementsAre(0, 20, 186, 255));
    // The second number, a, bends the curve to (1 + a) * x^(1/2.2) - a. Entry 1 would be about
    // -2.7 and is limited to 0; entry 128 is 179.6 and is cut to 179.
    EXPECT_THAT(Pick(CalculateGammaLUT({2.2, 0.099}, k8To8), {0, 1, 5, 10, 128, 255}),
                ElementsAre(0, 0, 21, 39, 179, 255));
    // Below the threshold 12 a straight line leads to the curve's already cut value there, 63:
    // entry 11 is 63 * 11 / 12 = 57.75, so 57. From 12 on the curve holds.
    EXPECT_THAT(Pick(CalculateGammaLUT({2.2, 0.0, GammaMode::LinearStart, 12}, k8To8), {1, 4, 11, 12, 15}),
                ElementsAre(5, 21, 57, 63, 70));
}

// Entries that no pair of neighbouring inputs covers keep their own index: a single pair changes
// nothing, and inputs 100 and 200 leave entry 99 at 99. In Threshold mode an output holds from its
// input up to, but not including, the next one, so entry 200 stays 200. Outputs are limited to the
// range of the mapping, which turns 999 into 255.
TEST(LUTCalculation, PairsGiveTheKnownValues) {
    using enum LUTInterpolationMode;
    const struct {
        LUTInterpolationMode mode;
        Values in, out, indices, expected;
    } cases[] = {
        {Threshold, {0, 255}, {255, 0}, {0, 254, 255}, {255, 255, 255}},
        {Linear, {0, 255}, {255, 0}, {0, 100, 255}, {255, 155, 0}},
        {Cubic, {0, 255}, {255, 0}, {0, 64, 128, 192, 254, 255}, {255, 167, 127, 86, 1, 255}},
        {Threshold, {100, 200}, {0, 255}, {99, 100, 199, 200}, {99, 0, 0, 200}},
        {Linear, {10}, {0}, {9, 10, 255}, {9, 10, 255}},
        {Linear, {0, 100, 100}, {0, 50, 999}, {98, 100, 101}, {49, 255, 101}},
        {Cubic, {0, 4000, 10}, {7, 7, 7}, {0, 255}, {7, 7}},
    };
    for (const auto& [mode, in, out, indices, expected] : cases) {
        EXPECT_EQ(Pick(CalculateInterpolatedLUT(in, out, mode, k8To8), indices), expected);
    }
}

class LUTStep : public StepTest {
protected:
    // The base class has to run first, because Serve() and Set() need the driver and its camera.
    void SetUp() override {
        StepTest::SetUp();
        Serve({ibpfMono8, 4, 1, {0, 1, 128, 255}});
        Set("LUTOperations/LUTEnable", "On");
    }

    static std::string Of(int table, const std::string& feature) {
        return "LUTOperations/LUTs/LUT-" + std::to_string(table) + "/" + feature;
    }

    Values ValuesOf(const std::string& feature, const std::string& setting = "Base") const {
        return Feature(Of(0, feature), setting).ReadIntVector();
    }

    // Without content the file is left as it is, so a test can name a missing or a specially
    // prepared one. An absolute name such as "/dev/zero" replaces the sandbox folder when the
    // paths are joined. The stream is a temporary and closes at the end of its statement, so the
    // content is on file before the import runs.
    int Import(const std::string& name, std::optional<std::string> content) const {
        const std::string path = name.empty() ? name : (Sandbox::Folder() / name).string();
        if (content) {
            std::ofstream(path) << *content;
        }
        Feature(Of(0, "FileName")).WriteString(path);
        return Feature("LUTOperations/LUTs/LUT-0").ChildAt(LUTEntry::Import).Call().i32;
    }
};

TEST_F(LUTStep, EachRequestGetsTheTableThatItsSettingHadWhenItWasQueued) {
    const int own = AddSetting("Own");
    Set(Of(0, "Gamma"), "2.2", "Own");
    Queue();
    Queue(own);
    // Changes "Base" while two requests are held. They must still come back with the identity and
    // the gamma curve, and only the third one with the inverted line.
    Set("LUTOperations/LUTMode", "Interpolated");
    Queue();
    Release();
    EXPECT_THAT(Take().samples, ElementsAre(0, 1, 128, 255));
    EXPECT_THAT(Take().samples, ElementsAre(0, 20, 186, 255));
    EXPECT_THAT(Take().samples, ElementsAre(255, 254, 127, 0));

    Set(Of(0, "ValueCount"), "3");
    Set(Of(0, "InputValues"), "0,128,255");
    Set(Of(0, "OutputValues"), "9,5,7");
    // "Own" has overridden nothing but Gamma, so the mode and the pairs written to "Base" reach it
    // too.
    EXPECT_THAT(Shoot(own).samples, ElementsAre(9, 9, 5, 7));
    Set("LUTOperations/LUTMode", "Direct");
    EXPECT_THAT(Shoot(own).samples, ElementsAre(0, 0, 0, 0));
    Feature(Of(0, "DirectValues")).WriteInt(77, 255);
    EXPECT_THAT(Shoot(own).samples, ElementsAre(0, 0, 0, 77));
}

TEST_F(LUTStep, ModeAndMappingShapeTheListsAlsoAfterLoading) {
    const auto shown = [this] { return Shown(Feature("LUTOperations/LUTs/LUT-2")); };
    EXPECT_THAT(shown(), ElementsAre("Gamma", "GammaAlpha", "GammaMode"));
    Set(Of(2, "GammaMode"), "LinearStart");
    EXPECT_THAT(shown(), ElementsAre("Gamma", "GammaAlpha", "GammaMode", "GammaStartThreshold"));
    Set("LUTOperations/LUTMode", "Direct");
    Set(Of(2, "GammaMode"), "Standard");
    // The mapping goes first: its 2^10 = 1024 inputs make room for the count of 300 and for index
    // 1023. Loading has to restore the sizes along with the values, or the high entries would be
    // lost.
    Set("LUTOperations/LUTMappingSoftware", "10To10");
    Set(Of(0, "ValueCount"), "300");
    Feature(Of(0, "InputValues")).WriteInt(1000, 299);
    Feature(Of(0, "DirectValues")).WriteInt(1023, 1023);

    SaveReopenAndLoad();
    EXPECT_THAT(shown(), ElementsAre("DirectValues", "FileName", testing::StartsWith("Import")));
    EXPECT_THAT(Shown(Feature("LUTOperations")),
                ElementsAre("LUTEnable", "LUTMode", "LUTImplementation", "LUTMappingSoftware", "LUTs"));
    EXPECT_EQ(Feature(Of(0, "ValueCount")).ReadInt(ValueIndex::Max), 1024);
    EXPECT_EQ(ValuesOf("InputValues").at(299), 1000);
    EXPECT_EQ(ValuesOf("DirectValues").at(1023), 1023);
    Set("LUTOperations/LUTEnable", "Off");
    EXPECT_THAT(Shown(Feature("LUTOperations")), ElementsAre("LUTEnable"));
}

TEST_F(LUTStep, CameraWithATableOfItsOwnGetsFullTablesAndTheImageStays) {
    const ComponentRef list = m_driver->Templates().setting.FindComponentByName("LUTOperations");
    // Extends the templates as a camera with a table of its own would, so that the names written
    // and read below exist.
    list.ChildAt(LUTOperationsEntry::Implementation).AddDictEntry("Hardware", LUTImplementation::Hardware);
    list.ChildAt(LUTOperationsEntry::MappingHardware).AddDictEntry("12To10", 0xC000A);
    Set("LUTOperations/LUTImplementation", "Hardware");
    Set("LUTOperations/LUTMode", "Interpolated");
    EXPECT_EQ(Get("LUTOperations/LUTMappingHardware"), "12To10");
    EXPECT_EQ(ValuesOf("DirectValues").size(), 4096U);

    EXPECT_THAT(Shoot().samples, ElementsAre(0, 1, 128, 255));
    // Copied, because the next request overwrites what the camera has noted.
    const LUTHandOver lut = Camera().lut;
    EXPECT_TRUE(lut.enabled && lut.implementation == LUTImplementation::Hardware);
    // The default pairs cover inputs 0 to 255 only. Beyond them the identity is scaled to the
    // output range: 256 * 1023 / 4095 = 63.95, cut to 63.
    EXPECT_THAT(Pick(lut.tables->at(3), {0, 255, 256, 4095}), ElementsAre(255, 0, 63, 1023));
    Set("Mirror/MirrorModeGlobal", "TopDown");
    Shoot();
    EXPECT_EQ(Camera().lut.tables, lut.tables) << "calculated anew";
}

TEST_F(LUTStep, ImportsPairsAndDirectValues) {
    Set("LUTOperations/LUTMode", "Interpolated");
    // Both separators, both line ends, a missing last line end and an upper-case extension are
    // accepted; lines without a value are skipped and a third field is ignored. Sample 1 becomes
    // 10 + 190 / 128 = 11.48, so 11.
    EXPECT_EQ(Import("pairs.CSV", "0;10\r\n\r\n,,,\n128,200,x\n255;255"), 0);
    EXPECT_EQ(Get(Of(0, "ValueCount")), "3");
    EXPECT_THAT(Shoot().samples, ElementsAre(10, 11, 200, 255));

    Set("LUTOperations/LUTMode", "Direct");
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        lines += ";;" + std::to_string(255 - i) + ";;\n";
    }
    EXPECT_EQ(Import("long.csv", lines), 0);
    EXPECT_EQ(Import("short.csv", std::string(5000, ',') + "7\n"), 0) << "a long line of few fields";
    EXPECT_THAT(Shoot().samples, ElementsAre(7, 254, 127, 0));
}

TEST_F(LUTStep, ImportReadsNoFurtherThanTheTableNeeds) {
    // Far longer than any import may read; the lines that the table takes stand at its start.
    Set("LUTOperations/LUTMode", "Direct");
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        lines += std::to_string(255 - i) + "\n";
    }
    const std::filesystem::path path = Sandbox::Folder() / "long.csv";
    std::ofstream(path) << lines;
    // Done after the text is written, so zero bytes follow it up to 4 GiB. The import below passes
    // no content, which would overwrite the file.
    std::filesystem::resize_file(path, uintmax_t{4} << 30);
    EXPECT_EQ(Import("long.csv", std::nullopt), 0);
    EXPECT_THAT(Shoot().samples, ElementsAre(255, 254, 127, 0));
}

TEST_F(LUTStep, FailedImportLeavesTheTable) {
    // No mode has been chosen yet, so the import itself is refused. With "Interpolated" the same
    // empty name is reported as an invalid parameter.
    EXPECT_EQ(Import("", std::nullopt), errExecutionFailed);
    Set("LUTOperations/LUTMode", "Interpolated");
    // The out-of-range values stand in the third line, behind two good pairs, so an import that
    // wrote as it read would show in the checks after the loop.
    const struct {
        const char* name;
        std::optional<std::string> content;
        int result;
    } cases[] = {
        {"", std::nullopt, errInputParameterInvalid},     {"a.txt", "1;2\n", errInputParameterInvalid},
        {"missing.txt", std::nullopt, errFileOpenFailed}, {".", std::nullopt, errFileOpenFailed},
        {"a.txt", "1;2\n5\n", errInvalidFileContent},     {"a.csv", "1;2\n3;4\n5;256\n", errValTooLarge},
        {"a.csv", "1;2\n3;4\n-5;6\n", errValTooSmall},    {"a.csv", "", errValTooSmall},
        {"/dev/zero", std::nullopt, errFileOpenFailed},   {"pipe.csv", std::nullopt, errFileOpenFailed},
    };
    const std::filesystem::path pipe = Sandbox::Folder() / "pipe.csv";  // that nobody ever writes into
    // Opening a pipe for plain reading blocks until somebody writes, so the import has to turn it
    // down without waiting.
    ASSERT_EQ(mkfifo(pipe.c_str(), S_IRUSR | S_IWUSR), 0);
    for (const auto& [name, content, result] : cases) {
        EXPECT_EQ(Import(name, content), result) << name << ": " << content.value_or("");
    }
    EXPECT_LT(Import("a.csv", "1;2\n3;4\n5;six\n"), 0);
    EXPECT_THAT(ValuesOf("InputValues"), ElementsAre(0, 255));
    EXPECT_THAT(Shoot().samples, ElementsAre(255, 254, 127, 0));
}

}  // namespace
}  // namespace kq::test
