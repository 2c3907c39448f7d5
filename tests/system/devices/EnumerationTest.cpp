#include <atomic>
#include <deque>
#include <future>

#include "system/devices/LibraryTest.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Enumeration : public LibraryTest {
protected:
    acquire::Property Feature(const std::string& name) const {
        return acquire::Property(acquire::DeviceComponentLocator(m_device, acquire::dltSetting).findComponent(name));
    }
    std::string DriverState() const { return acquire::Property(m_device->driverData().child("Info/State")).readText(); }

    bool Captures() const {
        const acquire::FunctionInterface capture(m_device);
        capture.requestImage();
        capture.startAcquisition();
        const auto request = capture.waitForImage(30'000);
        capture.stopAcquisition();
        return request && request->isOK();
    }
};

TEST_F(Enumeration, EachCameraGetsAnEntryThatFitsItsKind) {
    const sim::Camera plain(
        {.identity = {.userName = "left"}, .capabilities = sim::kAllCapabilities & ~gev::CapabilityBit::Switchover});
    const sim::Camera oldS({.identity = {.mac = 0x024B51'500001, .version = "Firmware:v01.00.19 FPGA:1"}});
    Find(plain);
    ASSERT_TRUE(Rediscover(2));
    EXPECT_EQ(Entry("Family").readText(), "GigEVisionDevice");
    EXPECT_EQ(Entry("Manufacturer").readText(), "Example Optics");
    EXPECT_EQ(Entry("DeviceID").readText(), "left");
    EXPECT_EQ(Entry("DeviceMACAddress").readText(), os::FormatMac(plain.Mac()));
    EXPECT_EQ(Entry("InterfaceGUID").readText(), "lo");
    EXPECT_EQ(Entry("InterfaceLayout").readText(), "Generic");
    EXPECT_THAT(Entry("InterfaceLayout").choices(), ElementsAre("Generic", "GenICam"));
    EXPECT_THAT(Entry("AcquisitionStartStopBehaviour").choices(), ElementsAre("Default", "User"));
    EXPECT_EQ(Entry("RegisterErrorEvent").readText(), "Yes");
    EXPECT_EQ(Entry("AutoNegotiatePacketSize").readText(), "Yes");
    EXPECT_FALSE(Entry("PrimaryApplicationSwitchoverKey").isValid());

    m_device = m_manager->find(oldS.Serial());
    EXPECT_EQ(Entry("FirmwareVersion").readText(), "1.00.19");
    EXPECT_EQ(Entry("InterfaceLayout").readText(), "DeviceSpecific");
    EXPECT_FALSE(Entry("AcquisitionStartStopBehaviour").isVisible());
    EXPECT_EQ(Entry("AutoNegotiatePacketSize").readText(), "No");
    EXPECT_FALSE(Entry("AutoNegotiatePacketSize").isWritable());
    Entry("DesiredAccess").writeText("Exclusive");
    EXPECT_FALSE(Entry("PrimaryApplicationSwitchoverEnable").isVisible());
    EXPECT_TRUE(Entry("PrimaryApplicationSwitchoverKey").isVisible());
}

TEST_F(Enumeration, TheLogOfAReloadedDriverIsTakenFromItsStart) {
    const sim::Camera camera;
    Find(camera).open();
    ASSERT_TRUE(Captures());
    EXPECT_THAT(TakeLog(), testing::HasSubstr("output set to file"));
    Find(camera);
    EXPECT_THAT(TakeLog(), testing::HasSubstr("output set to file"));
}

TEST_F(Enumeration, AMirroredWriteReachesTheCameraAndMovesWhatDependsOnIt) {
    const sim::Camera camera({.extraFeatures = R"(<Category Name="Extra">
        <Integer Name="Latch" sim:reg="RW"/>
        <Integer Name="Guarded" sim:reg="RW"><pIsLocked>Latch</pIsLocked></Integer></Category>)"});
    Find(camera);
    Entry("InterfaceLayout").writeText("GenICam");
    EXPECT_TRUE(Feature("Guarded").isWritable());
    Feature("Latch").writeText("1");
    EXPECT_FALSE(Feature("Guarded").isWritable());
    Feature("Width").writeText("600");
    EXPECT_EQ(camera.Get("Width"), 600);
    EXPECT_EQ(Feature("OffsetX").readText(acquire::Limit::Max), "40");
    EXPECT_THROW(acquire::FunctionInterface(m_device).createSetting("Second"), acquire::Exception);
}

TEST_F(Enumeration, ACameraThatReturnsAtAnotherAddressCapturesAgain) {
    sim::Camera camera({.width = 64, .height = 8});
    Find(camera);
    Entry("RegisterErrorEvent").writeText("No");
    ASSERT_TRUE(Captures()) << TakeLog();

    camera.SetFaults({.silent = true});
    // An open camera is lost to a pass once its heartbeat has failed too.
    ASSERT_TRUE(Eventually([&] { return m_manager->update() == 0 && Entry("State").readText() == "Absent"; }));
    EXPECT_EQ(DriverState(), "Absent");

    camera.MoveTo(0x7F000063);
    camera.SetFaults({});
    Occupy(camera, gev::PrivilegeBit::Control);
    ASSERT_TRUE(Rediscover());
    EXPECT_EQ(Entry("State").readText(), "Absent") << "it cannot be opened";

    camera.PowerCycle();
    ASSERT_TRUE(Rediscover());
    EXPECT_EQ(Entry("State").readText(), "Present");
    EXPECT_EQ(DriverState(), "Present");
    EXPECT_EQ(Entry("DeviceIPAddress").readText(), "127.0.0.99");
    EXPECT_TRUE(Captures()) << TakeLog();
}

TEST_F(Enumeration, PassesAndTheErrorListenerMayReportTheSameLoss) {
    sim::Camera camera({.width = 64, .height = 8, .heartbeatTimeoutMs = 500});
    Find(camera).open();
    for (const bool listenerFirst : {true, false}) {
        camera.SetFaults({.silent = true});
        ASSERT_TRUE(!listenerFirst || Eventually([&] { return DriverState() == "Absent"; }));
        EXPECT_EQ(m_manager->update() + m_manager->update(), 0);
        camera.PowerCycle();
        camera.SetFaults({});
        ASSERT_TRUE(Eventually([&] { return m_manager->update() == 1 && DriverState() == "Present"; }));
        EXPECT_TRUE(Captures()) << TakeLog();
    }
}

TEST_F(Enumeration, CamerasThatPutOffEveryAnswerHoldUpNoSearch) {
    using namespace std::chrono_literals;
    const sim::Camera good;
    std::deque<sim::Camera> stalling(2);
    for (sim::Camera& camera : stalling) {
        camera.SetFaults({.putOff = 65535ms});
    }
    auto search = std::async(std::launch::async, [&] { Find(good); });
    EXPECT_TRUE(Eventually([&] { return search.wait_for(0s) == std::future_status::ready; }));
    for (sim::Camera& camera : stalling) {
        camera.SetFaults({});
    }
    search.get();
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();

    ASSERT_TRUE(Rediscover(3));
    m_device = m_manager->find(stalling.front().Serial());
    ASSERT_NE(m_device, nullptr);
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();
}

TEST_F(Enumeration, AnInterfaceThatGoesTakesItsListAndItsCamerasWithIt) {
    const sim::Camera camera;
    Find(camera);
    const acquire::Component genTL = m_manager->libraryFeatures().child("GenTL");
    ASSERT_TRUE(genTL.child("Interfaces/Interface0/DeviceEnumeration/DeviceSelector").isValid());

    setenv("KQ_NETWORK_INTERFACES", "none", 1);
    EXPECT_EQ(m_manager->update(), 0);
    EXPECT_THAT(genTL.child("Interfaces").children(), IsEmpty());
    EXPECT_EQ(Entry("State").readText(), "Absent");

    setenv("KQ_NETWORK_INTERFACES", "lo", 1);
    EXPECT_EQ(acquire::Method(genTL.child("System/InterfaceEnumeration/InterfaceUpdateList@i")).call(), errNone);
    EXPECT_TRUE(genTL.child("Interfaces/Interface0").isValid());
    ASSERT_TRUE(Rediscover());
    EXPECT_EQ(Entry("State").readText(), "Present");
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();
}

/// A client renews the interfaces while another's write of an interface's feature is under way, and a third's command
/// of the same features waits for that write; the host's callback of the write searches once the old features refuse
/// their methods: the search, the write, the command and the renewal all end, and one list of the interface is left,
/// which works.
TEST_F(Enumeration, InterfacesAreRenewedWhileACallbackOfTheirFeaturesSearches) {
    const sim::Camera camera;
    Find(camera);
    const acquire::Component genTL = m_manager->libraryFeatures().child("GenTL");
    const acquire::Method renew(genTL.child("System/InterfaceEnumeration/InterfaceUpdateList@i"));
    const acquire::Component enumeration = genTL.child("Interfaces/Interface0/DeviceEnumeration");
    const ComponentHandle oldUpdate = enumeration.child("DeviceUpdateList@i").handle();
    const ComponentHandle selector = enumeration.child("DeviceSelector").handle();
    const auto callOldUpdate = [oldUpdate] {
        CellValue result{};
        return phCallMethod(oldUpdate, nullptr, 0, &result, Caller::Owner);
    };
    ASSERT_EQ(callOldUpdate(), errNone);  // and so the selector's write of the same value is a change
    std::atomic<bool> armed = false;
    std::future<int32_t> command;
    std::future<int64_t> renewal;
    int found = -1;
    const ReadCallback callback(selector, [&] {
        if (!armed.exchange(false)) {
            return;
        }
        const uint64_t heard = camera.GetCounters().broadcastDiscoveries;
        command = std::async(std::launch::async, callOldUpdate);  // its features' changes wait for this write
        if (!Eventually([&] { return camera.GetCounters().broadcastDiscoveries > heard; })) {
            return;
        }
        renewal = std::async(std::launch::async, [&] { return renew.call(); });
        const bool refused = Eventually([&] { return callOldUpdate() != errNone; });  // refused, or gone
        found = refused ? m_manager->update() : -2;
    });
    armed = true;
    Bounded("a write of the interface's DeviceSelector", [&] {
        try {
            acquire::Property(acquire::Component(selector)).writeText("0");
        } catch (const std::exception&) {  // its list has been replaced meanwhile
        }
        return 0;
    });
    EXPECT_EQ(found, 1);
    ASSERT_TRUE(command.valid());
    EXPECT_EQ(Bounded("the old features' command", [&] { return command.get(); }), errNone);
    ASSERT_TRUE(renewal.valid());
    EXPECT_EQ(Bounded("the interfaces' renewal", [&] { return renewal.get(); }), errNone);
    EXPECT_EQ(genTL.child("Interfaces").children().size(), 1U);
    EXPECT_EQ(acquire::Method(genTL.child("Interfaces/Interface0/DeviceEnumeration/DeviceUpdateList@i")).call(),
              errNone);
    EXPECT_TRUE(Rediscover());
}

TEST_F(Enumeration, ACameraThatIsHeldExclusivelyIsUnreachableUntilItIsFree) {
    sim::Camera camera;
    Occupy(camera, gev::PrivilegeBit::Exclusive);
    Find(camera);
    EXPECT_EQ(Entry("State").readText(), "Unreachable");
    camera.PowerCycle();
    ASSERT_TRUE(Rediscover());
    EXPECT_EQ(Entry("State").readText(), "Present");
    EXPECT_EQ(Entry("DescriptionToUse").readText(), "XMLLocation0");
}

TEST_F(Enumeration, TheRightKeyTakesControlOver) {
    sim::Camera camera;
    Occupy(camera, gev::PrivilegeBit::Control | gev::PrivilegeBit::SwitchoverEnable, 0x1234);
    Find(camera);
    EXPECT_EQ(TryOpen(), errAccessDenied);
    Entry("PrimaryApplicationSwitchoverKey").writeText("4660");
    Entry("PrimaryApplicationSwitchoverEnable").writeText("On");
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();
    EXPECT_NE(camera.Get("GevCCP") & gev::PrivilegeBit::SwitchoverEnable, 0);
}

TEST_F(Enumeration, AnyStandardProducerWillDo) {
    const sim::Camera camera({.width = 64, .height = 8});
    Configure("<Property name='CustomCTIFileName' type='string'>StandardProducer.cti</Property>");
    setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
    m_manager.emplace();
    ASSERT_TRUE(Rediscover());
    m_device = m_manager->find("PlainCam " + camera.Serial());
    ASSERT_NE(m_device, nullptr) << TakeLog();
    EXPECT_EQ(Entry("DeviceVersion").readText(), "Unavailable");
    EXPECT_THAT(Entry("AcquisitionStartStopBehaviour").choices(), ElementsAre("User"));
    EXPECT_TRUE(Captures()) << TakeLog();
}

}  // namespace
}  // namespace kq::test
