/*
 * Tests the controller that compiles a list of steps into words for the camera's real-time
 * program. The fixture stands in for the owner: its callbacks keep the last words and note the
 * order of writing, starting and stopping. A test edits the features of the first program, sets
 * its mode to run and compares words, state text, captions and calls. The device state is a
 * component that tests write to make the camera come and go. Create has to run before anything
 * else, and running it again gives a fresh controller.
 */
#include <gmock/gmock.h>

#include "driver/device/DeviceBase.h"
#include "foundation/ComponentScopes.h"
#include "redheron/p/HRTCRedHERON.h"
#include "support/Sandbox.h"
#include "support/TestLogger.h"

namespace kq::test {
namespace {

using namespace testing;
using Words = std::vector<uint32_t>;
/// The entries of one step, such as {"OpCode", "Jump"}; commas stand between the values of a vector.
using Step = std::vector<std::pair<const char*, const char*>>;

// At 50 MHz one microsecond is 50 clocks, and one wait word covers at most 65535 of them.
constexpr HRTCLimits kLimits{.maxWords = 300, .waitClocksMax = 0xFFFF, .clockFrequency_Hz = 50'000'000};

/// A controller with two programs, whose owner only takes notes.
class Controller : public Test {
protected:
    void Create(const HRTCLimits& limits = kLimits, uint32_t version = 0x1000004, size_t outputs = 4) {
        // Gives up the old list before the new one of the same name is added. In a single
        // assignment the new list would be made first, and both would exist for a moment.
        m_root = {};
        m_root = OwnedList(AddList(ComponentRef::TopLevel(), {.name = "Test", .position = InsertPosition::FirstFree}));
        m_state = AddInt(m_root, {.name = "State"}).WriteInt(DeviceState::Present);
        m_hrtc.emplace(2, limits, version);
        m_hrtc->Init({.logger = &m_logger,
                      .writeProgram =
                          [this](uint32_t, std::span<const uint32_t> words) {
                              // The span is only a view, so the words are copied. The callbacks
                              // ignore the program number, and the calls of both programs end up
                              // in one string.
                              m_words.assign(words.begin(), words.end());
                              m_calls += "write ";
                          },
                      .setProgramMode = [this](uint32_t, bool on) { m_calls += on ? "on " : "off "; },
                      .deviceState = m_state,
                      .templates = m_root,
                      .callbacks = m_root,
                      .parent = m_root,
                      .digitalInputs = 2,
                      .digitalOutputs = outputs,
                      .sensorHeads = 2});
    }

    ComponentRef Program() const { return m_root.FindComponentByName("HRTCtrl_0"); }
    ComponentRef At(const std::string& name) const { return Program().FindComponentByName(name); }
    static std::string Caption(ComponentRef list) { return list.QueryString(Attribute::Caption); }
    // Empties the notes as it reads them, so each check sees just the calls since the last one.
    std::string TakeCalls() { return std::exchange(m_calls, {}); }

    void Edit(int number, const Step& step) const {
        for (const auto& [name, values] : step) {
            At("Step" + std::to_string(number)).ChildNamed(name).WriteStrings(SplitString(values, ","));
        }
    }

    /// Runs a program of that step and `size - 1` steps of Nop, and answers the words before those.
    Words Compile(const Step& step, int size = 8) {
        // Cleared so that a program that fails to compile yields no words instead of those of the
        // one before.
        m_words.clear();
        // Going through size 0 drops the steps of the previous program, so no operand of an
        // earlier case is left over.
        At("ProgramSize").WriteInt(0).WriteInt(size);
        Edit(0, step);
        At("Mode").WriteString("Run");
        // Each Nop takes one word, so the last size - 1 words are cut off. The minimum keeps the
        // range valid when nothing was written.
        return {m_words.begin(), m_words.end() - std::min<ptrdiff_t>(size - 1, std::ssize(m_words))};
    }

    int CallWithFile(const char* method, const std::string& name) const {
        At("Filename").WriteString((Sandbox::Folder() / name).string());
        // Any method name other than "Load" saves.
        return Program()
            .ChildAt(method == std::string("Load") ? HRTCProgramEntry::Load : HRTCProgramEntry::Save)
            .Call()
            .i32;
    }

    // Declared before the controller that keeps its address, so it is destroyed after it.
    TestLogger m_logger;
    std::optional<HRTCRedHERON> m_hrtc;
    OwnedList m_root;
    ComponentRef m_state;
    Words m_words;
    std::string m_calls;
};

// An operand sits in a fixed place of its word: JumpOnNotZero with register 3 and address 7 is
// 0x93070000. A wait longer than one word allows is split: 2000 µs are 100000 clocks, 65535 in the
// first word and 34465 (0x86A1) in the second. A wait of 0 takes no word at all, and neither does
// FrameNrReset, which is only logged as unsupported while the program still compiles.
TEST_F(Controller, EachInstructionHasItsWordsItsCaptionAndItsOperands) {
    const struct {
        Step step;
        Words words;
        const char* caption;
    } cases[] = {
        {{{"OpCode", "SetDigout"}, {"DigitalOutputs", "On,Off,Keep,On"}},
         {0x2000B009},
         "{SetDigout,[On, Off, Keep, On]}"},
        {{{"OpCode", "WaitDigin"}, {"DigitalInputs", "Ignore,On"}}, {0x10002002}, "{WaitDigin,[Ignore, On]}"},
        {{{"OpCode", "WaitClocks"}, {"Clocks_us", "0"}}, {}, "{WaitClocks,0}"},
        {{{"OpCode", "WaitClocks"}, {"Clocks_us", "2000"}}, {0x3000FFFF, 0x300086A1}, "{WaitClocks,2000}"},
        {{{"OpCode", "Jump"}, {"Address", "7"}}, {0x80000007}, "{Jump,[Address: 7]}"},
        {{{"OpCode", "TriggerSet"}, {"FrameID", "3"}, {"SensorHeads", "On,Off"}},
         {0xB0005001},
         "{TriggerSet,[FrameID: 3, [On, Off]]}"},
        {{{"OpCode", "TriggerReset"}, {"SensorHeads", "Keep,On"}}, {0xB0004004}, "{TriggerReset, [Keep, On]}"},
        {{{"OpCode", "FrameNrReset"}}, {}, "{FrameNrReset}"},
        {{{"OpCode", "JumpOnZero"}, {"Address", "5"}, {"ControllerRegister", "2"}},
         {0xA2050000},
         "{JumpOnZero,[Register: 2, Address: 5]}"},
        {{{"OpCode", "JumpOnNotZero"}, {"Address", "7"}, {"ControllerRegister", "3"}},
         {0x93070000},
         "{JumpOnNotZero,[Register: 3, Address: 7]}"},
        {{{"OpCode", "RegisterSet"}, {"ControllerRegister", "0"}, {"RegisterValue", "16777215"}},
         {0x40FFFFFF},
         "{RegisterSet,[Register: 0, Value: 16777215]}"},
        {{{"OpCode", "RegisterAdd"}, {"ControllerRegister", "1"}, {"RegisterValue", "100"}},
         {0x51000064},
         "{RegisterAdd,[Register: 1, Value: 100]}"},
        {{{"OpCode", "RegisterSub"}, {"ControllerRegister", "3"}, {"RegisterValue", "1"}},
         {0x63000001},
         "{RegisterSub,[Register: 3, Value: 1]}"},
    };
    Create();
    for (const auto& [step, words, caption] : cases) {
        SCOPED_TRACE(caption);
        EXPECT_EQ(Compile(step), words);
        EXPECT_EQ(At("ProgramState").ReadString(), "Successfully compiled 8 program steps");
        EXPECT_EQ(Caption(At("Step0")), caption);
        for (const ComponentRef feature : At("Step0").Children()) {
            // Exactly the operands that the case lists may be visible, so the steps above have to
            // name each one, even where the default would do.
            const bool isUsed = std::ranges::count(step, feature.GetName(), &Step::value_type::first) != 0;
            EXPECT_EQ((feature.GetFlags() & ComponentFlag::Invisible) == 0, isUsed) << feature.GetName();
        }
    }
    EXPECT_THAT(m_logger.Take(), HasSubstr("Unsupported opcode 9"));
}

TEST_F(Controller, WordsFollowWhatTheDeviceSaysOfItself) {
    // One version below the fixture's default, TriggerSet is encoded in another way.
    Create(kLimits, 0x1000003);
    EXPECT_EQ(Compile({{"OpCode", "TriggerSet"}, {"SensorHeads", "On,Off"}}), Words{0x20500100});
    // The device would allow longer waits, but the upper four bits of the word hold the
    // instruction. At 1 MHz the 268435456 clocks are 0x10000000, one more than the remaining 28
    // bits can take, hence a second word for 1 clock.
    Create({.maxWords = 300, .waitClocksMax = UINT32_MAX, .clockFrequency_Hz = 1'000'000});
    EXPECT_EQ(Compile({{"OpCode", "WaitClocks"}, {"Clocks_us", "268435456"}}), (Words{0x3FFFFFFF, 0x30000001}));
}

// With 280 steps the last address is 279, so a jump to 280 leads out of the program. Address 256
// does exist, but JumpOnZero has 8 bits for it. The long wait would need about 10^11 words at one
// clock each, and a limit of 0 clocks makes waiting impossible.
TEST_F(Controller, FaultyProgramIsNotStartedAndSaysWhy) {
    const struct {
        Step step;
        const char* reason;
        uint64_t waitClocksMax = 1;
    } cases[] = {
        {{{"OpCode", "Jump"}, {"Address", "280"}}, "Illegal Jump Addr 280 in Step0"},
        {{{"OpCode", "JumpOnZero"}, {"Address", "256"}}, "Jump address value too large"},
        {{{"OpCode", "WaitClocks"}, {"Clocks_us", "2147483647"}}, "more than the 300 instructions"},
        {{{"OpCode", "WaitClocks"}, {"Clocks_us", "1"}}, "cannot wait", 0},
    };
    for (const auto& [step, reason, waitClocksMax] : cases) {
        Create({.maxWords = 300, .waitClocksMax = waitClocksMax, .clockFrequency_Hz = 50'000'000});
        Compile(step, 280);
        EXPECT_THAT(At("ProgramState").ReadString(), HasSubstr(reason));
        EXPECT_EQ(At("Mode").ReadAsString(), "Stop");
        EXPECT_EQ(Caption(Program()), "HRTC: Program stopped");
    }
    Create(kLimits, 0, 40);
    for (const auto& [line, reason] : {std::pair{12, "Invalid parameter"}, {32, "shift value too large"}}) {
        At("Step0").ChildNamed("OpCode").WriteString("SetDigout");
        At("Step0").ChildNamed("DigitalOutputs").WriteString("On", line);
        At("Mode").WriteString("Run");
        EXPECT_THAT(At("ProgramState").ReadString(), HasSubstr(reason));
    }
    // The notes cover every controller created in this test. Stopping is allowed, whereas a faulty
    // program must be neither written nor started.
    EXPECT_THAT(TakeCalls(), Not(ContainsRegex("write|on")));
}

TEST_F(Controller, EditingStopsAProgramAndRestartsItWhenAskedTo) {
    Create();
    EXPECT_EQ(At("RTCtrProgram").GetEntryCount(), 5);
    EXPECT_EQ(TakeCalls(), "");

    // Changing from Run to RunRestart leaves the running program alone, so it is written and
    // started just once.
    At("Mode").WriteString("Run").WriteString("RunRestart");
    EXPECT_EQ(TakeCalls(), "write on ");
    Edit(1, {{"OpCode", "Jump"}});
    EXPECT_EQ(TakeCalls(), "off write on ");
    // A new program has five steps. The jump without an address goes to 0.
    EXPECT_EQ(m_words, (Words{0, 0x80000000, 0, 0, 0}));
    EXPECT_EQ(Caption(Program()), "HRTC: Program running");

    m_hrtc->ReapplyAllPrograms();
    EXPECT_EQ(TakeCalls(), "write on off ");  // the second program is stopped

    // Moving from RunRestart back to Run makes no call either: the only one noted below comes from
    // the edit, which stops the program for good in this mode.
    At("Mode").WriteString("Run");
    Edit(1, {{"Address", "1"}});
    EXPECT_EQ(TakeCalls(), "off ");
    EXPECT_EQ(At("Mode").ReadAsString(), "Stop");
}

TEST_F(Controller, ProgramStoppedWhileTheCameraWasAwayIsWrittenAgain) {
    Create();
    At("Mode").WriteString("Run");
    m_state.WriteInt(DeviceState::Absent);
    // While the camera is absent the mode falls back to Stop and no call is made; the calls
    // checked next are those of the first start.
    EXPECT_EQ(At("Mode").WriteString("RunRestart").ReadAsString(), "Stop");
    EXPECT_EQ(TakeCalls(), "write on ");
    m_state.WriteInt(DeviceState::Present);
    // The program has not changed, but the device may have lost it meanwhile, so starting has to
    // write it again.
    At("Mode").WriteString("Run");
    EXPECT_EQ(TakeCalls(), "write on ");
}

TEST_F(Controller, SavedProgramCompilesToTheSameWordsInAnotherController) {
    Create();
    At("ProgramSize").WriteInt(7);
    Edit(0, {{"OpCode", "SetDigout"}, {"DigitalOutputs", "On,Off,Keep,On"}});
    Edit(6, {{"OpCode", "JumpOnNotZero"}, {"ControllerRegister", "3"}, {"Address", "6"}});
    // Saving adds the extension .rtp itself. Loading does not, so the bare name is refused below,
    // while an extension in capitals passes that check and fails on the missing file.
    EXPECT_EQ(CallWithFile("Save", "program"), errNone);
    EXPECT_THAT(At("ProgramState").ReadString(), EndsWith("program.rtp successfully saved"));

    Create();
    // A step that the file does not have, in a program of five steps. Loading has to replace both,
    // which the seven words at the end show: the third is 0 again.
    Edit(2, {{"OpCode", "Jump"}});
    EXPECT_EQ(CallWithFile("Load", "program"), errInputParameterInvalid);
    EXPECT_LT(CallWithFile("Load", "missing.RTP"), 0);
    EXPECT_THAT(At("ProgramState").ReadString(), StartsWith("Error while loading RTCProg from "));
    EXPECT_LT(CallWithFile("Save", "no/such/folder"), 0);
    EXPECT_EQ(CallWithFile("Load", "program.rtp"), errNone);
    At("Mode").WriteString("Run");
    EXPECT_EQ(m_words, (Words{0x2000B009, 0, 0, 0, 0, 0, 0x93060000}));
}

}  // namespace
}  // namespace kq::test
