/*
 * Drives trigger and digital I/O properties of the driver against a simulated camera and checks
 * what arrives there, above all when the camera refuses something. A test starts a camera from a
 * model name, changes properties, and then compares the property tree with the registers and the
 * writes that the camera saw. TakeWrites hands over the writes since its last call, so a call
 * whose result is dropped marks the start of the step under test. Trigger and DigitalIO are two
 * names of one fixture, which gives the tests two suite names.
 */
#include "gentl/GenTL.h"
#include "kqcamsim/engine/Device.h"
#include "props/PropHandling.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;
using Trigger = RedHERONTest;
using DigitalIO = RedHERONTest;

// On this model GP-IN1 stands for Line3. The request has to outlast a whole pulse on Line1 and the
// rising edge on Line3, and complete with the falling edge on Line3.
TEST_F(Trigger, RequestWaitsForItsEdgeOnItsInput) {
    const Client& client = Start(Model("s"));
    Set({{"TriggerMode", "OnFallingEdge"}, {"TriggerSource", "GP-IN1"}});
    client.Queue();
    // An edge that came before the camera was acquiring would prove nothing, so the inputs stay
    // untouched until then.
    ASSERT_TRUE(Eventually([&] { return Camera().IsAcquiring(); }));
    Camera().SetInput("Line1", true);
    Camera().SetInput("Line1", false);
    Camera().SetInput("Line3", true);
    // So far Line1 has given the right edge on the wrong input, and Line3 the wrong edge on the
    // right input.
    EXPECT_FALSE(client.Functions().waitForImage(100));
    Camera().SetInput("Line3", false);
    EXPECT_EQ(client.Next().result(), "OK");
    // Had the pulse on Line1 released a frame as well, the count would be higher than 1.
    EXPECT_EQ(Camera().GetCounters().framesSent, 1);
}

// No input is touched here, so a request queued under OnRisingEdge stays open. Both reset and
// close have to return all the same, with further requests still waiting behind it.
TEST_F(Trigger, NeitherResetNorCloseWaitsForATriggerThatNeverComes) {
    const Client& client = Start(Model("x"));
    // Leaves one request waiting in the camera with an exposure of 1000 and two behind it that
    // were queued with 2000.
    const auto queueBehindATrigger = [&] {
        Set({{"TriggerMode", "OnRisingEdge"}, {"Expose_us", "1000"}});
        client.Queue();
        // A failed ASSERT returns from the lambda alone; the test itself goes on.
        ASSERT_TRUE(Eventually([&] { return Camera().IsAcquiring(); }));
        Set({{"Expose_us", "2000"}});  // these wait until the first has its image
        client.Queue(2);
        EXPECT_FALSE(client.Functions().waitForImage(100));
        // The camera still holds 1000: the new exposure must not overtake the request that is
        // waiting for its trigger.
        EXPECT_EQ(Camera().GetFloat("ExposureTime"), 1000);
    };
    // The second round shows that a reset leaves the device fit to build up the same queue again,
    // with the exposure going back from 2000 to 1000.
    for (int round = 0; round < 2; ++round) {
        queueBehindATrigger();
        client.Functions().reset();
    }
    // With the trigger off, a shot that delivers an image shows that the resets left nothing
    // blocking the stream.
    Set({{"TriggerMode", "Continuous"}});
    EXPECT_EQ(BrightestPixel(Shoot()), 49);
    client.Functions().reset();
    queueBehindATrigger();
    // Closes with the three requests still outstanding; afterwards the camera must no longer be
    // under control.
    client.Device().close();
    EXPECT_FALSE(Camera().IsControlled());
}

// Each simple trigger mode has to turn into one exact sequence of camera writes, and the
// properties that make no sense in that mode have to disappear from view.
TEST_F(Trigger, SimplePropertiesBecomeTheFrameTrigger) {
    Start(Model("x"));
    EXPECT_THAT(Base("TriggerMode").choices(), ElementsAre("Continuous", "OnLowLevel", "OnHighLevel", "OnFallingEdge",
                                                           "OnRisingEdge", "OnAnyEdge", "OnHighExpose"));
    // Hidden as long as no triggered mode is chosen; the check after the loop finds it visible.
    EXPECT_FALSE(Base("TriggerSource").isVisible());
    Shoot();
    // No trigger comes in this test, so a time-out of 1 ms ends each grab quickly, after its
    // settings have reached the camera.
    Set({{"ImageRequestTimeout_ms", "1"}, {"TriggerSource", "GP-IN1"}, {"FrameDelay_us", "30"}});
    const Client client(*m_device);
    // The first element names its type, which lets the second be a plain braced list.
    for (const auto& [mode, exposure, activation] : {std::tuple("OnAnyEdge", "ExposureMode=Timed", "AnyEdge"),
                                                     {"OnHighExpose", "ExposureMode=TriggerWidth", "LevelHigh"}}) {
        TakeWrites();
        Set({{"TriggerMode", mode}});
        EXPECT_EQ(client.Grab().result(), "Timeout");
        // ElementsAre checks the order too: TriggerSelector has to precede the registers that it
        // selects. GP-IN1 arrives as Line5 and the delay of 30 as TriggerDelay=30, and both are
        // expected again in the second round although only the mode has changed.
        EXPECT_THAT(TakeWrites(), ElementsAre("GainSelector=All", exposure, "TriggerSelector=FrameStart",
                                              std::string("TriggerActivation=") + activation, "TriggerMode=On",
                                              "TriggerSource=Line5", "TriggerDelay=30"));
    }
    EXPECT_TRUE(Base("TriggerSource").isVisible());
    // The loop ends in OnHighExpose, where the width of the pulse sets the exposure, so an
    // exposure time has no meaning.
    for (const char* hidden : {"Expose_us", "ExposeMode", "FrameRate_Hz", "TriggerControls"}) {
        EXPECT_FALSE(Base(hidden).isVisible()) << hidden;
    }
}

TEST_F(Trigger, AdvancedInterfaceReachesEveryTriggerAndTheSoftwareOne) {
    const Client& client = Start(Model("x"));
    const acquire::Method fire(Base("TriggerControls/FrameStart/TriggerSoftware@i"));
    // Nothing is queued yet, so the software trigger is refused with an error instead of being
    // sent.
    EXPECT_EQ(fire.call(), errNoPendingBuffer);
    Set({{"TriggerInterface", "Advanced"},
         {"TriggerControls/FrameStart/TriggerMode", "On"},
         {"TriggerControls/FrameStart/TriggerSource", "Software"},
         {"TriggerControls/AcquisitionStart/TriggerMode", "On"}});
    EXPECT_TRUE(Base("TriggerControls").isVisible());
    client.Queue();
    EXPECT_EQ(fire.call(), errNone);  // at once: it waits for the request to reach the camera
    EXPECT_EQ(client.Next().result(), "OK");
    const Texts writes = TakeWrites("Trigger");
    // A write carries its selector's index in brackets, and index 0 is left out: [1] is
    // AcquisitionStart here, and a bare TriggerMode is FrameStart.
    EXPECT_THAT(writes, Contains("TriggerMode[1]=On"));
    // The trigger is fired last, and FrameStart is selected right before it, because the settings
    // written earlier may have left the selector on another trigger.
    EXPECT_THAT(Texts(writes.end() - 2, writes.end()), ElementsAre("TriggerSelector=FrameStart", "TriggerSoftware=1"));

    // Both triggers that were turned on have to go off, including the one at index 1, which the
    // advanced interface had reached.
    EXPECT_THAT(WritesFor({{"TriggerInterface", "Standard"}}), IsSupersetOf({"TriggerMode=Off", "TriggerMode[1]=Off"}));
}

/// A camera whose frame trigger cannot listen to the line of "GP-IN0", the input that the simple properties name.
struct DeafTrigger {
    // Handed to Model, and also used as the name of the test instance.
    const char* model;
    // Node description handed to Model as its second argument; its sim:entries are the sources
    // that the frame trigger offers.
    const char* triggerSource;
};

// Takes snapshots of the frame trigger's values and of property visibility, so that a test can
// compare the state before and after a refused change.
class RefusedTrigger : public RedHERONTest, public WithParamInterface<DeafTrigger> {
protected:
    Texts FrameStart() const {
        Texts values;
        for (const char* entry : {"TriggerMode", "TriggerSource", "TriggerActivation"}) {
            // Values are read as text and in a fixed order, so two snapshots can be compared with
            // ==.
            values.push_back(Base(std::string("TriggerControls/FrameStart/") + entry).readText());
        }
        return values;
    }

    /// Of the properties that a triggered mode shows or hides.
    std::vector<std::pair<std::string, bool>> Shown() const {
        std::vector<std::pair<std::string, bool>> shown;
        for (const char* name : {"TriggerSource", "FrameDelay_us", "Expose_us"}) {
            shown.emplace_back(name, Base(name).isVisible());
        }
        return shown;
    }
};

// OnHighExpose needs a source that this camera lacks. The error must leave no half-mapped trigger
// behind, neither in the tree nor in the camera.
TEST_P(RefusedTrigger, TakesBackWhatItMappedOntoTheFrameTrigger) {
    const Client& client = Start(Model(GetParam().model, GetParam().triggerSource));
    // The shot brings the initial settings to the camera first, so that they cannot be mistaken
    // later for writes of the refused mode.
    Shoot();
    const Texts frameStart = FrameStart();
    const auto shown = Shown();
    TakeWrites();
    EXPECT_EQ(ErrorOf([&] { Set({{"TriggerMode", "OnHighExpose"}}); }), errInvalidValue);
    EXPECT_EQ(Base("TriggerMode").readText(), "Continuous");
    EXPECT_EQ(FrameStart(), frameStart);
    EXPECT_EQ(Shown(), shown);

    // Settings travel with a request, so a leftover of the refused mode would show up in the
    // trigger writes now.
    client.Queue();
    ASSERT_TRUE(Eventually([&] { return Camera().IsAcquiring(); }));
    EXPECT_THAT(TakeWrites("Trigger"), IsEmpty());
    EXPECT_EQ(Camera().Get("TriggerMode"), 0);  // Off: a free run, as the tree says
    EXPECT_TRUE(client.Next().isOK());
}

TEST_P(RefusedTrigger, FreeRunNeedsNoSourceOfTheFrameTrigger) {
    const Client& client = Start(Model(GetParam().model, GetParam().triggerSource));
    // Starting up must not log a complaint about the source either, as the trigger is off.
    EXPECT_THAT(TakeComplaints(), Not(HasSubstr("CamPropHandler")));
    Set({{"FrameDelay_us", "30"}});  // the trigger's handler runs, and maps the delay
    EXPECT_EQ(Base("TriggerControls/FrameStart/TriggerDelay").readText(), "30.000");
    EXPECT_EQ(Base("TriggerControls/FrameStart/TriggerMode").readText(), "Off");
    EXPECT_TRUE(client.Grab().isOK());
}

// Software and HRTC are the sources of "p", Software and Line5 those of "x". The last argument
// names each instance after its model, which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(All, RefusedTrigger,
                         Values(DeafTrigger{"p",
                                            "<Enumeration Name='TriggerSource' sim:reg='RW' sim:by='TriggerSelector' "
                                            "sim:entries='Software HRTC=4'/>"},
                                DeafTrigger{"x",
                                            "<Enumeration Name='TriggerSource' sim:reg='RW' sim:by='TriggerSelector' "
                                            "sim:entries='Software Line5=5'/>"}),
                         [](const auto& row) { return std::string(row.param.model); });

// The camera's refusal has to reach the caller as an error, and the property must keep its old
// value. Once writes are accepted again, the same call succeeds, so the failure leaves no lasting
// mark.
TEST_F(DigitalIO, OutputThatTheCameraRefusesFailsAndStaysAsItWas) {
    const Client& client = Start(Model("x"));
    Camera().RefuseWrites("UserOutputValue", gev::Status::AccessDenied);
    EXPECT_EQ(ErrorOf([&] { client.Set("GP-OUT1/State", "On"); }), GenICam::Client::GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(client.Get("GP-OUT1/State"), "Off");
    EXPECT_THAT(TakeComplaints(), HasSubstr("Failed to update output pin GP-OUT1"));
    Camera().RefuseWrites("UserOutputValue", gev::Status::Success);
    client.Set("GP-OUT1/State", "On");
    EXPECT_EQ(Camera().Get("UserOutputValue", 1), 1);
}

TEST_F(DigitalIO, EachOutputAnswersForItselfAndNotForAnotherThatIsRefused) {
    const Client& client = Start(Model("p"));
    Camera().With([](sim::Device& device) {
        // Refuses the register of index 1 alone, which belongs to GP-OUT1; GP-OUT0 stays writable.
        device.RefuseWrites(device.Registers().AddressOf("UserOutputValue", 1), gev::Status::AccessDenied);
    });
    TakeWrites();
    client.Set("GP-OUT0/State", "On");
    EXPECT_EQ(Camera().Get("UserOutputValue", 0), 1);
    EXPECT_EQ(ErrorOf([&] { client.Set("GP-OUT1/State", "On"); }), GenICam::Client::GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(client.Get("GP-OUT1/State"), "Off");
    client.Set("GP-OUT0/State", "Off");
    // Both entries are without an index and so belong to GP-OUT0. The refused write to GP-OUT1
    // would appear as UserOutputValue[1].
    EXPECT_THAT(TakeWrites("UserOutputValue"), ElementsAre("UserOutputValue=1", "UserOutputValue=0"));
    EXPECT_EQ(Camera().Get("UserOutputValue", 0), 0);
    EXPECT_EQ(Camera().Get("UserOutputValue", 1), 0);
}

// Going to Manual takes two steps, the line's source and then the output's value. The second is
// refused, so the first has to be undone.
TEST_F(DigitalIO, OutputRefusedPartWayLeavesTheCameraAsItWas) {
    const Client& client = Start(Model("x"));
    client.Set("GP-OUT1/Mode", "ExposureActive");
    const auto source = Camera().Get("LineSource", 1);
    Camera().With([](sim::Device& device) {
        device.RefuseWrites(device.Registers().AddressOf("UserOutputValue", 1), gev::Status::AccessDenied);
    });
    TakeWrites();
    EXPECT_EQ(ErrorOf([&] { client.Set("GP-OUT1/Mode", "Manual"); }), GenICam::Client::GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(client.Get("GP-OUT1/Mode"), "ExposureActive");
    EXPECT_EQ(Camera().Get("LineSource", 1), source);
    // The source goes to UserOutput1 and, after the refusal, back to ExposureActive, with the
    // selector left on Line1.
    EXPECT_THAT(TakeWrites("Line"), ElementsAre("LineSelector=Line1", "LineSource[1]=UserOutput1",
                                                "LineSource[1]=ExposureActive", "LineSelector=Line1"));
}

TEST_F(DigitalIO, XShowsTheLinesThatItDescribes) {
    const Client& client = Start(Model("x"));
    // Line5 is GP-IN1 on this model, so GP-IN0 has to stay Off.
    Camera().SetInput("Line5", true);
    EXPECT_EQ(client.Get("DigitalInputs/GP-IN0"), "Off");
    EXPECT_EQ(client.Get("DigitalInputs/GP-IN1"), "On");

    EXPECT_THAT(client["GP-OUT1/Mode"].choices(),
                ElementsAre("Manual", "ExposureActive", "ExposureAndAcquisitionActive"));
    EXPECT_FALSE(client["GP-OUT1/Inverter"].isVisible());
    TakeWrites();
    client.Set("GP-OUT1/State", "On");
    const Texts writes = TakeWrites();
    EXPECT_THAT(writes, IsSupersetOf({"LineSource[1]=UserOutput1", "UserOutputValue[1]=1"}));
    EXPECT_THAT(writes, Not(Contains("UserOutputValue=0")));  // the other output is left as it is
    client.Set("GP-OUT0/Mode", "ExposureAndAcquisitionActive");
    client.Set("GP-OUT0/Inverter", "On");
    // The bare names are index 0, which is GP-OUT0. Its inverter can be set, whereas that of
    // GP-OUT1 is hidden.
    EXPECT_THAT(TakeWrites(), IsSupersetOf({"LineSource=kqExposureAndAcquisitionActive", "LineInverter=1"}));
    // State goes out of view once the mode has handed the output to a camera signal.
    EXPECT_FALSE(client["GP-OUT0/State"].isVisible());
}

TEST_F(DigitalIO, SHasOneOutputWhoseLevelIsFixed) {
    const Client& client = Start(Model("s"));
    EXPECT_FALSE(client["GP-OUT0/State"].isWritable());
    // The start itself sets the output's source to Off, on Line2, which has index 1 here.
    EXPECT_THAT(TakeWrites("Line"), ElementsAre("LineSelector=Line2", "LineSource[1]=Off"));
    client.Set("GP-OUT0/Mode", "InternalVD");
    EXPECT_THAT(TakeWrites(), ElementsAre("LineSelector=Line2", "LineSource[1]=InternalVD", "LineInverter[1]=0"));
}

}  // namespace
}  // namespace kq::test
