/*
 * Opens simulated cameras through the driver and checks what their features become in its property
 * tree: starting values, limits, positions, access rights and stored settings. A test shapes its
 * camera with an XML fragment that removes or replaces features, and does so before the open,
 * because the driver builds its tree from what it finds then. Values are then read through a
 * Client or the fixture's current camera, while the simulator reports the writes that reached it.
 * Complaints and writes are taken, so a later check sees just what came after the earlier one.
 */
#include "props/StorageLocation.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;
using acquire::Limit;
using Features = RedHERONTest;

// The elements are joined without a wrapper or separator, so a caller can append further elements
// to the result, as GainNeedsNoSelector does. An empty list gives an empty fragment.
std::string Without(std::initializer_list<std::string> names) {
    std::string fragment;
    for (const std::string& name : names) {
        fragment += "<sim:Remove Name='" + name + "'/>";
    }
    return fragment;
}

TEST_F(Features, BaseSettingStartsFromTheCameraAndSurvivesAReopen) {
    sim::Camera& camera = AddCamera(Model("x"));
    // The first pair is spelled out because the type of the whole list is deduced from it; the
    // bare braces after it could not be deduced alone.
    for (const auto& [name, value] : {std::pair("Width", 32),
                                      {"OffsetX", 8},
                                      {"Gain", 3},
                                      {"ExposureTime", 777},
                                      {"GainAuto", 1},
                                      {"kqHDRPreset", 2}}) {
        camera.Set(name, value);
    }
    Client client = Open(camera, {{"InterfaceLayout", "DeviceSpecific"}});
    // Looks the path up again on each call, so the checks after the reopen go to the new tree and
    // not to a handle kept from before.
    const auto base = [&](const std::string& path) { return client["ImagingSubsystem/Setting/Base/Camera/" + path]; };
    for (const auto& [path, text] : {std::pair("Aoi/W", "32"),
                                     {"Aoi/X", "8"},
                                     {"Gain_dB", "3.000"},
                                     {"Expose_us", "777"},
                                     {"AutoGainControl", "On"},
                                     {"HDRControl/HDRMode", "Fixed2"}}) {
        EXPECT_EQ(base(path).readText(), text) << path;
    }
    EXPECT_EQ(acquire::PropertyI(base("Aoi/W")).read(Limit::Max), 64);
    // 98.4375 is 100 * 63 / 64, which a double holds exactly, so plain equality is enough here.
    EXPECT_EQ(acquire::PropertyF(base("Offset_pc")).read(Limit::Max), 98.4375);
    EXPECT_EQ(client.Get("RecommendedListsForUIs"), "ImagingSubsystem/Setting");
    EXPECT_EQ(client["RecommendedListsForUIs"].readText(2), "IOSubSystem");

    EXPECT_EQ(TakeComplaints(), "");

    // Both values go in through the setting's top level, and the source is read back from
    // TriggerControls, where GP-IN1 appears as Line5. The save must come before the close, since
    // the reopen starts from the stored default.
    base("TriggerMode").writeText("OnLowLevel");
    base("TriggerSource").writeText("GP-IN1");
    ASSERT_EQ(client.Call("SaveSettingsToDefault@i"), errNone);
    client.Device().close();
    client.Device().open();
    EXPECT_EQ(base("TriggerControls/FrameStart/TriggerSource").readText(), "Line5");
    EXPECT_TRUE(base("TriggerSource").isVisible());
}

TEST_F(Features, StoredDefaultThatNamesThousandsOfSettingsLeavesThisCameraAndTheNextUsable) {
    sim::CameraConfig one = Model("x");
    sim::CameraConfig two = Model("x");
    one.identity.serial = "ONE";
    two.identity.serial = "TWO";
    const sim::Camera& first = AddCamera(one);
    const sim::Camera& second = AddCamera(two);
    const Client client = Open(first, {{"InterfaceLayout", "DeviceSpecific"}});
    // Setting A gives the stored document an entry to insert in front of. Without it the find
    // further down would yield npos and the insert would throw.
    ASSERT_EQ(client.Call("CreateSetting@iss", {"A", "Base"}), errNone);
    ASSERT_EQ(client.Call("SaveSettings@isii", {"Default", StorageFlag::Registry, StorageScope::User}), errNone);
    client.Device().close();
    // The name, flag and scope must equal those of the save above, or the test would read and
    // change another document than the one the next open loads.
    const props::StorageLocation stored("Default", StorageFlag::Registry, StorageScope::User);
    std::string document;
    ASSERT_FALSE(stored.Read(document));
    std::string entries;
    for (int setting = 0; setting < 2000; ++setting) {
        entries += "<HierarchyEntry name=\"S" + std::to_string(setting) + "\">\n</HierarchyEntry>\n";
    }
    document.insert(document.find("<HierarchyEntry name=\"A\">"), entries);
    ASSERT_FALSE(stored.Write(document));

    client.Device().open();  // which loads the setting, and refuses it
    EXPECT_EQ(client.Get("LoadedSettings"), "none");
    // The one child left shows that the refused document is dropped as a whole: neither A nor a
    // part of the 2000 entries stays behind.
    EXPECT_EQ(client.Device().driverData().child("ImagingSubsystem/Setting").children().size(), 1U);
    EXPECT_EQ(Open(second, {{"InterfaceLayout", "DeviceSpecific"}}).Get("LoadedSettings"), "none");
}

/// The camera features of a setting, as (position, name); clients and each model's own code address them by position.
std::vector<std::pair<int, std::string>> Positions(const acquire::Component& list) {
    std::vector<std::pair<int, std::string>> entries;
    for (const acquire::Component& entry : list.children()) {
        // The low 16 bits of a child's handle are its position: a handle ending in 0x0014 is at
        // position 20.
        entries.emplace_back(entry.handle() & 0xFFFF, entry.name());
    }
    return entries;
}

TEST_F(Features, EachModelHasItsCameraFeaturesAtTheirPositions) {
    // A feature that a model lacks leaves a gap and does not move the later ones. Thus x goes from
    // 7 to 9 and on to 11, while s goes from 20 to 22. Renumbering a row would break clients that
    // address features by number.
    constexpr struct {
        int position;
        const char* name;
        bool onS;
        bool onX;
    } kRows[] = {
        {0, "Aoi", true, true},
        {1, "PixelFormat", true, true},
        {2, "AutoControlMode", true, true},
        {3, "AutoExposeControl", true, true},
        {4, "AutoGainControl", true, true},
        {5, "AutoControlParameters", true, true},
        {6, "Gain_dB", true, true},
        {7, "Offset_pc", true, true},
        {8, "Sharpness", true, false},
        {9, "ExposeMode", true, true},
        {10, "PartialScanMode", true, false},
        {11, "PixelClock_KHz", true, true},
        {12, "Expose_us", true, true},
        {13, "FrameRate_Hz", true, true},
        {14, "BinningMode", true, true},
        {15, "TestMode", true, true},
        {16, "TriggerInterface", true, true},
        {17, "TriggerMode", true, true},
        {18, "TriggerSource", true, true},
        {19, "FrameDelay_us", true, true},
        {20, "TriggerControls", true, true},
        {21, "HDRControl", false, true},
        {22, "ImageRequestTimeout_ms", true, true},
    };
    sim::Camera& s = AddCamera(Model("s"));
    sim::Camera& x = AddCamera(Model("x"));
    for (const bool isX : {false, true}) {
        std::vector<std::pair<int, std::string>> expected;
        for (const auto& row : kRows) {
            if (isX ? row.onX : row.onS) {
                expected.emplace_back(row.position, row.name);
            }
        }
        const Client client = Open(isX ? x : s, {{"InterfaceLayout", "DeviceSpecific"}});
        EXPECT_EQ(Positions(client.Device().driverData().child("ImagingSubsystem/Setting/Base/Camera")), expected)
            << (isX ? "x" : "s");
        client.Device().close();
    }
}

TEST_F(Features, InformationThatNeverReachesTheCameraIsReadOnly) {
    const Client client = Open(AddCamera(Model("x")), {{"InterfaceLayout", "DeviceSpecific"}});
    const acquire::Property userId = client["Info/Camera/DeviceUserID"];
    EXPECT_FALSE(userId.isWritable());
    // The refusal has to reach the client as an exception; a write that was silently dropped would
    // look like success.
    EXPECT_ANY_THROW(userId.writeText("abc"));
    EXPECT_EQ(userId.readText(), "");
    EXPECT_TRUE(client["Info/Camera/SensorXRes"].isReadable());
}

TEST_F(Features, StreamParametersAreLockedWhileTheCameraStreams) {
    // Without TLParamsLocked the camera has no lock feature of its own to rely on, so the
    // parameters must be locked by the driver's knowledge that it streams.
    const Client& client = Start(Model("x", Without({"GevSCPInterfaceIndex", "TLParamsLocked"})));
    // Ten minutes of idle time keep the camera streaming after the shot, so the lock can be
    // checked without a race.
    Set({{"AcquisitionIdleTimeMax_ms", "600000"}});
    Shoot();
    EXPECT_FALSE(client["TransportLayer/GevSCPD"].isWritable());
    Set({{"AcquisitionIdleTimeMax_ms", "150"}});
    // The stream ends some time after the idle time has run out, hence the polling for both the
    // stop and the unlock.
    EXPECT_TRUE(Eventually([&] { return !Camera().IsAcquiring() && client["TransportLayer/GevSCPD"].isWritable(); }));
}

class Sparse : public RedHERONTest, public WithParamInterface<const char*> {};

TEST_P(Sparse, CameraWithFewFeaturesStillCaptures) {
    Start(Model(GetParam(),
                Without({"Gain", "ExposureTime", "ExposureMode", "BlackLevelRaw", "TriggerActivation", "LineSelector",
                         "LineMode", "LineSource", "LineStatus", "LineInverter", "BinningVertical", "TestImageSelector",
                         "TransportLayerControl", "kqHDREnable", "ChunkEnable"})));
    // Taking the complaints of the open here lets the last line of the test prove that the capture
    // added none.
    EXPECT_THAT(TakeComplaints(), HasSubstr("The Expose_us feature is currently unsupported by this device"));
    // With BinningVertical removed, just the horizontal modes remain on offer.
    EXPECT_THAT(Base("BinningMode").choices(), ElementsAre("Off", "BinningH", "Binning3H"));
    Set({{"AutoControlMode", "Standard"}, {"AutoGainControl", "On"}, {"AutoExposeControl", "On"}});
    EXPECT_EQ(BrightestPixel(Shoot()), 243);
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_P(Sparse, CameraOpensForReadingWithoutAWrite) {
    Start(Model(GetParam()), {{"DesiredAccess", "Read"}});
    // Start has opened the camera and nothing was taken since, so this covers the writes of the
    // open itself.
    EXPECT_THAT(Camera().TakeWrites(), IsEmpty());
    for (const char* path : {"Aoi/W", "Gain_dB", "Expose_us", "AutoGainControl", "PixelFormat", "TriggerMode"}) {
        EXPECT_FALSE(Base(path).isWritable()) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(, Sparse, Values("s", "x"), [](const auto& row) { return row.param; });

TEST_F(Features, GainNeedsNoSelector) {
    // The old Gain is replaced by a plain float from 0 to 9, and 2 dB must arrive as 2 with no
    // selector written first.
    Start(Model("x", Without({"GainSelector"}) + "<Float Name='Gain' sim:reg='RW'><Min>0</Min><Max>9</Max></Float>"));
    EXPECT_THAT(WritesFor({{"Gain_dB", "2"}}), Contains("Gain=2"));
}

TEST_F(Features, UnusableCameraIsRefusedAndLeftClosed) {
    // A sensor count of zero, an acquisition mode with no choice but Continuous, and a WidthMax
    // that is a string where a number is needed.
    const std::string fragments[] = {
        "<Integer Name='DeviceSensorCount' sim:reg='RO' sim:value='0'/>",
        "<Enumeration Name='AcquisitionMode' sim:reg='RW' sim:entries='Continuous'/>",
        "<String Name='WidthMax' sim:reg='RO' sim:size='4'/>",
    };
    for (const std::string& fragment : fragments) {
        // The camera lives for one round, so the next Find does not meet the one before it.
        const sim::Camera camera(Model("x", fragment));
        Find(camera);
        Entry("InterfaceLayout").writeText("DeviceSpecific");
        EXPECT_EQ(TryOpen(), errInternalError) << fragment;
        // The open fails after the driver has begun to talk to the camera, so control must be
        // given up again or other hosts would stay locked out.
        EXPECT_FALSE(camera.IsControlled());
    }
}

}  // namespace
}  // namespace kq::test
