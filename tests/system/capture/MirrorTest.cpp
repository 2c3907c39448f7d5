// What the tree shows of features that real cameras describe in awkward ways.

#include "props/PropHandling.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

using testing::AllOf;
using testing::DoubleNear;
using testing::HasSubstr;

/// The lines of `log` that hold `text`.
std::string LinesWith(const std::string& log, const std::string& text) {
    // Each line found is ended with '\n', even a last one that had none in the log, so counting
    // '\n' in the result counts the matches. Without a match the result is empty.
    std::istringstream lines(log);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) {
            found += line + '\n';
        }
    }
    return found;
}

class MirroredFeatures : public SystemTest {};

// A raw 4096 in steps of 0.000122070312 lies just below 0.5; a maximum that has dropped to 20 lies below 30.
constexpr const char* kOutsideLimits = R"(
<Category Name="Limits">
  <Float Name="Low"><pValue>LowFromRaw</pValue><Min>0.5</Min><Max>10</Max></Float>
  <Float Name="High" sim:reg="RW" sim:value="30" sim:volatile="yes"><Min>0</Min><pMax>HighMax</pMax></Float>
</Category>
<Integer Name="LowRaw" sim:reg="RW" sim:value="4096" sim:volatile="yes"/>
<Converter Name="LowFromRaw">
  <FormulaTo>FROM / 0.000122070312</FormulaTo>
  <FormulaFrom>TO * 0.000122070312</FormulaFrom>
  <pValue>LowRaw</pValue>
  <Slope>Increasing</Slope>
</Converter>
<Integer Name="HighMax" sim:reg="RW" sim:value="20"/>)";

// Both values already lie outside their limits when the camera is opened. Reads must pass them on
// unclamped and without an error, while the same limits go on refusing what a client writes.
TEST_F(MirroredFeatures, ValuesOutsideTheirLimitsAreShownAsTheCameraHoldsThem) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8, .extraFeatures = kOutsideLimits});
    const Client client = Open(camera);
    const acquire::PropertyF low(client["Limits/Low"]);
    const acquire::PropertyF high(client["Limits/High"]);
    // 4096 * 0.000122070312 = 0.499999997952, just under the Min of 0.5. A read clamped to 0.5
    // would miss the tolerance of 1e-12.
    EXPECT_THAT(low.read(), DoubleNear(0.499999997952, 1e-12));
    EXPECT_EQ(high.read(), 30);
    EXPECT_EQ(high.read(acquire::Limit::Max), 20);

    // Both features are volatile, so a change made on the camera, past the client, has to show at
    // the next read: 4000 * 0.000122070312 = 0.488281248.
    camera.Set("LowRaw", 4000);
    camera.Set("High", 25);
    EXPECT_THAT(low.read(), DoubleNear(0.488281248, 1e-12));
    EXPECT_EQ(high.read(), 25);
    // The camera holds 25 at this moment, yet writing that same value fails, since HighMax still
    // says 20.
    EXPECT_EQ(ErrorOf([&] { high.write(25); }), errValTooLarge) << "limits still bind what a client writes";

    camera.TakeWrites();
    low.write(2);
    high.write(15);
    // The write runs through FormulaTo: 2 / 0.000122070312 is about 16384.00007, which the integer
    // register holds as 16384.
    EXPECT_EQ(camera.Get("LowRaw"), 16384);
    EXPECT_EQ(camera.GetFloat("High"), 15);
    EXPECT_EQ(high.read(), 15);
}

// FrameRate is computed from Period, which is given no value at first, so the first read fails
// with a negative code. The property is bound before Period is set and has to recover without
// reopening the camera: 1e6 / 4 = 250000.
TEST_F(MirroredFeatures, AValueThatCannotBeReadAtOpenIsShownOnceItCanBe) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8, .extraFeatures = R"(
        <Category Name="Timing">
          <SwissKnife Name="FrameRate"><pVariable Name="PERIOD">Period</pVariable><Formula>1e6 / PERIOD</Formula></SwissKnife>
        </Category>
        <Integer Name="Period" sim:reg="RW" sim:volatile="yes"/>)"});
    const Client client = Open(camera);
    const acquire::PropertyF rate(client["Timing/FrameRate"]);
    EXPECT_LT(ErrorOf([&] { rate.read(); }), 0);
    camera.Set("Period", 4);
    EXPECT_EQ(rate.read(), 250000);
}

// Shared belongs to First by nesting and to Second by the amended pFeature link. Both paths must
// lead to one feature of the camera, so what is written through either is read through the other.
TEST_F(MirroredFeatures, AFeatureInTwoCategoriesIsInBothAndBothFollowIt) {
    const Client client = Open(AddCamera({.width = 64, .height = 8, .extraFeatures = R"(
        <Category Name="First">
          <Integer Name="Shared" sim:reg="RW" sim:value="1"><pIsLocked>Latch</pIsLocked></Integer>
          <Integer Name="Latch" sim:reg="RW"/>
        </Category>
        <Category Name="Second"/>
        <sim:Amend Name="Second"><pFeature>Shared</pFeature></sim:Amend>)"}));
    const acquire::Property first = client["First/Shared"];
    const acquire::Property second = client["Second/Shared"];
    EXPECT_EQ(second.readText(), "1");
    first.writeText("5");
    EXPECT_EQ(second.readText(), "5");
    second.writeText("7");
    EXPECT_EQ(first.readText(), "7");
    // Latch is the pIsLocked of Shared, so setting it must take write access away under Second
    // too, not just in the category where it was set.
    client.Set("First/Latch", "1");
    EXPECT_FALSE(first.isWritable());
    EXPECT_FALSE(second.isWritable());
}

TEST_F(MirroredFeatures, FailuresNameTheirFeatureInTheLog) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8, .extraFeatures = R"(
        <Category Name="Extra">
          <Command Name="Fire" sim:reg="WO"><CommandValue>1</CommandValue></Command>
          <Float Name="Scaled"><pValue>BadScale</pValue></Float>
        </Category>
        <Integer Name="ScaledRaw" sim:reg="RW"/>
        <Converter Name="BadScale">
          <FormulaTo>FROM *</FormulaTo>
          <FormulaFrom>TO * 2</FormulaFrom>
          <pValue>ScaledRaw</pValue>
          <Slope>Increasing</Slope>
        </Converter>)"});
    const Client client = Open(camera);
    // The unfinished formula belongs to BadScale, but a client sees Scaled, so the complaint has
    // to name both.
    const std::string faulty = LinesWith(TakeComplaints(), "'BadScale' is faulty");
    EXPECT_THAT(faulty, AllOf(HasSubstr("a value is expected"), HasSubstr("Scaled")));
    EXPECT_EQ(std::ranges::count(faulty, '\n'), 1) << faulty;

    // Executing the command is a write to Fire's register. Its refusal must come back twice: as a
    // negative result of the call and as a log line that names the feature.
    camera.RefuseWrites("Fire");
    EXPECT_LT(client.Call("Fire@i"), 0);
    EXPECT_THAT(LinesWith(TakeComplaints(), "ExecuteCommand"), AllOf(HasSubstr("Write error"), HasSubstr("Fire")));
}

TEST_F(MirroredFeatures, AnUnreadableMandatoryFeatureIsRefusedWithItsReason) {
    const sim::Camera& camera = AddCamera({.extraFeatures = R"(
        <sim:Amend Name="PayloadSize"><pIsImplemented>BadSwitch</pIsImplemented></sim:Amend>
        <IntSwissKnife Name="BadSwitch"><Formula>1 +</Formula></IntSwissKnife>)"});
    Find(camera);
    // Whether PayloadSize is implemented depends on BadSwitch, whose formula "1 +" cannot be
    // evaluated, so the open has to fail.
    EXPECT_EQ(TryOpen(), errInternalError);
    EXPECT_THAT(LinesWith(TakeLog(), "not readable! This applies to the following feature(s): PayloadSize."),
                HasSubstr("'BadSwitch' is faulty"));
}

}  // namespace
}  // namespace kq::test
