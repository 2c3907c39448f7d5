#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;
using SensorUpdate = RedHERONTest;

TEST_F(SensorUpdate, WritesOnlyTheDifferencesInASafeOrder) {
    Start(Model("x"));
    EXPECT_EQ(BrightestPixel(Shoot()), 243);
    EXPECT_THAT(WritesFor({{"Expose_us", "2500"}, {"Gain_dB", "6"}, {"Aoi/W", "16"}, {"Aoi/H", "8"}, {"Aoi/X", "40"}}),
                ElementsAre("OffsetX=0", "Height=8", "Width=16", "OffsetX=40", "Gain=6", "ExposureTime=2500"));
    Camera().TakeWrites();
    EXPECT_EQ(Shoot().image().width, 16);
    EXPECT_THAT(TakeWrites(), IsEmpty());

    // It grows while it moves, and is cut at the sensor's edge.
    EXPECT_THAT(WritesFor({{"Aoi/X", "8"}, {"Aoi/W", "64"}, {"Aoi/H", "48"}}),
                ElementsAre("OffsetX=0", "Height=48", "Width=56", "OffsetX=8"));
    EXPECT_EQ(BrightestPixel(Shoot()), 121);  // a quarter of the time, and twice the gain

    EXPECT_THAT(WritesFor({{"BinningMode", "Binning3H"}}),
                ElementsAre("BinningHorizontal=4", "OffsetX=0", "Width=8", "OffsetX=8"));
    EXPECT_THAT(
        WritesFor({{"Offset_pc", "-50"}, {"TestMode", "White"}, {"FrameRate_Hz", "150"}, {"PixelClock_KHz", "20000"}}),
        ElementsAre("BlackLevelRaw=-32", "TestImageSelector=White", "kqDeviceClockFrequency=kHz_20000",
                    "AcquisitionFrameRate=150"));
    EXPECT_THAT(WritesFor({{"ExposeMode", "NoShutter"}, {"Expose_us", "700"}}),
                AllOf(Contains("ExposureMode=Off"), Not(Contains("ExposureTime=700"))));
    EXPECT_THAT(WritesFor({{"ExposeMode", "Standard"}}), IsSupersetOf({"ExposureMode=Timed", "ExposureTime=700"}));
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(SensorUpdate, ARequestTellsTheExposureAndGainThatTheCameraKeptAfterARefusal) {
    struct Case {
        const char* refused;
        const char* setting;
        const char* value;
    };
    for (const Case& row : {Case{"ExposureTime", "Expose_us", "5000"}, Case{"Gain", "Gain_dB", "6"}}) {
        SCOPED_TRACE(row.refused);
        Start(Model("x"));
        Camera().RefuseWrites(row.refused, gev::Status::InvalidParameter);
        Set({{row.setting, row.value}});
        const acquire::Request request = Shoot();
        EXPECT_EQ(BrightestPixel(request), 243);  // the whole chart at 10 ms and 0 dB
        EXPECT_EQ(NumberIn(request, "Info/ExposeTime_us"), Camera().GetFloat("ExposureTime"));
        EXPECT_EQ(NumberIn(request, "Info/Gain_dB"), Camera().GetFloat("Gain"));
        EXPECT_THAT(TakeComplaints(), HasSubstr("(-1009)"));  // GC_ERR_INVALID_PARAMETER
    }
}

/// By the camera's acquisition mode, and whether the images come as chunks.
class SettingsInTurn : public RedHERONTest, public WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(SettingsInTurn, EachGetTheirOwnImageAndInformation) {
    const Client& client = Start(Model("x"));
    Set({{"System/AcquisitionMode", GetParam().first}, {"RequestInfo/TimeStamp_us", GetParam().second ? "On" : "Off"}});
    const acquire::Component dark = client.Functions().createSetting("Dark");
    acquire::Property(dark.child("Camera/Expose_us")).writeText("2000");
    acquire::Property(dark.child("Camera/BinningMode")).writeText("BinningV");
    for (int round = 0; round < 10; ++round) {
        const Texts order = {"Base", "Dark", "Dark", "Base"};
        for (const std::string& name : order) {
            client.Set("ImageRequestCtrl/Base/Setting", name);
            client.Queue();
        }
        for (const std::string& name : order) {
            const acquire::Request request = client.Next();
            ASSERT_EQ(request.result(), "OK");
            ASSERT_EQ(request.image().height, name == "Dark" ? 24 : 48);
            ASSERT_EQ(BrightestPixel(request), name == "Dark" ? 49 : 243);
            ASSERT_EQ(NumberIn(request, "Info/ExposeTime_us"), name == "Dark" ? 2000 : 10000);
        }
    }
    EXPECT_EQ(TakeComplaints(), "");
}

INSTANTIATE_TEST_SUITE_P(, SettingsInTurn,
                         Values(std::pair("Continuous", false), std::pair("Continuous", true),
                                std::pair("SingleFrame", false)),
                         [](const auto& row) {
                             return std::string(row.param.first) + (row.param.second ? "Chunks" : "");
                         });

TEST_F(SensorUpdate, CameraGetsTheWholeSettingAfterAPowerCycle) {
    sim::CameraConfig config = Model("x");
    config.heartbeatTimeoutMs = 1000;
    const Client& client = Start(config);
    Set({{"Expose_us", "5000"}, {"Aoi/H", "44"}});
    Shoot();

    Camera().PowerCycle();
    // It comes up with values that are not the setting's, although those are all zero.
    for (const char* name : {"Gain", "kqHDREnable", "LUTEnable", "ChunkModeActive", "TestImageSelector"}) {
        Camera().Set(name, 1);
    }
    ASSERT_TRUE(Eventually([&] { return Camera().IsControlled() && client.Grab().isOK(); }));
    EXPECT_THAT(TakeWrites(), IsSupersetOf({"Height=44", "ExposureTime=5000", "Gain=0", "kqHDREnable=0", "LUTEnable=0",
                                            "ChunkModeActive=0", "TestImageSelector=Off"}));
    EXPECT_EQ(BrightestPixel(Shoot()), 122);
}

TEST_F(SensorUpdate, RefusedWriteStillGivesAnImageAndIsMadeUpFor) {
    Start(Model("x"));
    Shoot();
    Camera().RefuseWrites("ExposureTime");
    EXPECT_THAT(WritesFor({{"Gain_dB", "3"}, {"Expose_us", "5000"}}), ElementsAre("Gain=3"));
    EXPECT_THAT(TakeComplaints(), HasSubstr("kq::CRedHERONFunc::UpdateSensor"));

    // Back to the last complete setting, which the camera no longer holds.
    Camera().RefuseWrites("ExposureTime", gev::Status::Success);
    EXPECT_THAT(WritesFor({{"Gain_dB", "0"}, {"Expose_us", "10000"}}), Contains("Gain=0"));
    EXPECT_THAT(WritesFor({}), IsEmpty());
}

TEST_F(SensorUpdate, ChunksFollowTheRequestInformation) {
    Start(Model("x"));
    Shoot();
    const Texts writes = WritesFor({{"RequestInfo/ExposureTime", "On"}, {"Expose_us", "4000"}});
    const Texts tail(writes.end() - 7, writes.end());
    EXPECT_THAT(tail,
                ElementsAre("ChunkSelector=Image", "ChunkEnable=1", "ChunkSelector=PixelFormat", "ChunkEnable[5]=1",
                            "ChunkSelector=ExposureTime", "ChunkEnable[40]=1", "ChunkModeActive=1"));
    EXPECT_THAT(writes, Contains("ChunkEnable[6]=0"));
    EXPECT_EQ(NumberIn(Shoot(), "Info/ChunkData/ChunkExposureTime"), 4000);
    EXPECT_THAT(WritesFor({{"RequestInfo/ExposureTime", "Off"}}), Contains("ChunkModeActive=0"));
}

TEST_F(SensorUpdate, AutomaticControlRunsInTheCameraOrInTheDriver) {
    Start(Model("x"));
    Shoot();
    EXPECT_THAT(WritesFor({{"AutoControlParameters/DesiredAverageGreyValue", "64"},
                           {"AutoControlParameters/ControllerDelay_Images", "500"},
                           {"AutoControlParameters/ExposeUpperLimit_us", "900000"},
                           {"AutoGainControl", "On"},
                           {"AutoExposeControl", "On"}}),
                ElementsAre("GainAuto=Continuous", "ExposureAuto=Continuous", "kqExposureAutoAverageGrey=25",
                            "kqExposureAutoDelayImages=100", "kqExposureAutoUpperLimit=500000"));
    EXPECT_FALSE(Base("Gain_dB").isVisible());
    EXPECT_THAT(Base("AutoControlParameters/ControllerSpeed").choices(), Not(Contains("User")));
    EXPECT_THAT(WritesFor({{"AutoGainControl", "Off"}}), ElementsAre("GainAuto=Off", "Gain=0"));

    EXPECT_THAT(WritesFor({{"AutoControlMode", "Standard"}, {"AutoControlParameters/ControllerDelay_Images", "0"}}),
                Contains("ExposureAuto=Off"));
    EXPECT_TRUE(Eventually([&] { return NumberIn(Shoot(), "Info/ExposeTime_us") < 9000; }));
    EXPECT_LT(Camera().GetFloat("ExposureTime"), 9000);

    // The camera has no speed for the client's own parameters.
    WritesFor({{"AutoControlParameters/ControllerSpeed", "User"}, {"AutoControlMode", "DeviceSpecific"}});
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(SensorUpdate, DualKneePointIsWrittenOnceItIsEnabled) {
    Start(Model("x"));
    EXPECT_THAT(Base("HDRControl/HDRMode").choices(), ElementsAre("Fixed0", "Fixed1", "Fixed2", "User"));
    Shoot();
    EXPECT_THAT(WritesFor({{"HDRControl/HDRMode", "User"}, {"HDRKneePoint-0/HDRExposure_ppm", "7000"}}), IsEmpty());
    EXPECT_THAT(
        WritesFor({{"HDRControl/HDREnable", "On"}}),
        ElementsAre("kqHDREnable=1", "kqHDRPreset=kqDualKneePointUser", "kqHDRSelector=kqDualKneePointUser",
                    "kqHDRExposure1[3]=7000", "kqHDRVoltage1[3]=1500", "kqHDRExposure2[3]=0", "kqHDRVoltage2[3]=0"));
    EXPECT_THAT(WritesFor({{"HDRKneePoint-0/HDRControlVoltage_mV", "900"}}),
                ElementsAre("kqHDRSelector=kqDualKneePointUser", "kqHDRVoltage1[3]=900"));
    EXPECT_THAT(WritesFor({{"HDRControl/HDRMode", "Fixed2"}}), ElementsAre("kqHDRPreset=kqDualKneePoint2"));
}

TEST_F(SensorUpdate, IndexedKneePointsTakePrecedence) {
    Start(Model("x", "<sim:Include Name='IndexedKneePoints'/>"));
    Shoot();
    EXPECT_THAT(WritesFor({{"HDRControl/HDREnable", "On"}}), ElementsAre("HDREnable=1", "HDRMode=Fixed0"));
    WritesFor({{"HDRControl/HDRMode", "User"}, {"HDRControl/HDRKneePointCount", "3"}});
    EXPECT_THAT(WritesFor({{"HDRKneePoint-2/HDRExposure_ppm", "800"}}),
                ElementsAre("HDRParameterIndex=2", "HDRExposure_ppm[2]=800", "HDRVoltage_mV[2]=1500"));
}

TEST_F(SensorUpdate, LookupTableRunsInTheCameraAndIsLoadedOnlyWhenItChanges) {
    Start(Model("x"));
    const auto loads = [&] { return !TakeWrites("LUTValueAll").empty(); };
    Set({{"Expose_us", "2500"},
         {"LUTEnable", "On"},
         {"LUTImplementation", "Hardware"},
         {"LUTMode", "Gamma"},
         {"LUT-0/Gamma", "2"}});
    EXPECT_EQ(Base("LUTMappingHardware").readText(), "12To10");
    Camera().RefuseWrites("LUTValueAll");
    Shoot();
    Camera().RefuseWrites("LUTValueAll", gev::Status::Success);
    EXPECT_NEAR(BrightestPixel(Shoot()), 124, 1);  // 255 * sqrt(243 / 255 / 4)
    EXPECT_TRUE(loads());

    EXPECT_THAT(WritesFor({{"Gain_dB", "1"}}), ElementsAre("Gain=1"));
    EXPECT_THAT(WritesFor({{"Gain_dB", "0"}, {"LUTEnable", "Off"}}),
                ElementsAre("Gain=0", "LUTSelector=Luminance", "LUTEnable=0"));
    Set({{"LUT-0/Gamma", "0.5"}});
    EXPECT_EQ(BrightestPixel(Shoot()), 61);
    Set({{"LUTEnable", "On"}});
    EXPECT_NEAR(BrightestPixel(Shoot()), 14, 1);
}

TEST_F(SensorUpdate, TransferFormatFollowsWhatTheClientWants) {
    sim::CameraConfig config = Model("s");
    config.format = "BayerGB8";
    Start(config);
    EXPECT_EQ(Base("Info/Camera/SensorColorPattern").readText(), "Green-blue");
    const struct {
        const char* transfer;
        const char* destination;
        const char* sent;
        const char* delivered;
    } kCases[] = {
        {"Auto", "Auto", "BayerGB8", "RGBx888Packed"},
        {"Auto", "Mono8", "Mono8", "Mono8"},
        {"Auto", "RGB888Packed", "BGR8Packed", "RGB888Packed"},
        {"Mono8", "Auto", "BayerGB8", "Mono8"},
        {"Auto", "YUV422_UYVYPacked", "YUV422Packed", "YUV422_UYVYPacked"},
        {"Mono10", "Raw", "BayerGB10", "Mono10"},
    };
    for (const auto& row : kCases) {
        EXPECT_THAT(WritesFor({{"PixelFormat", row.transfer}, {"ImageDestination/PixelFormat", row.destination}}),
                    Contains(std::string("PixelFormat=") + row.sent));
        EXPECT_EQ(Shoot().image().format, row.delivered);
    }
}

TEST_F(SensorUpdate, SWritesItsOwnFeatures) {
    Start(Model("s",
                "<Enumeration Name='GainSelector' sim:reg='RW' sim:entries='All AnalogBlue AnalogRed AnalogGreen'/>"));
    EXPECT_THAT(TakeWrites(), IsSupersetOf({"BalanceWhiteAuto=Off", "ALCAdjustMode=On", "TapCalibrationMode=Auto"}));
    Base("Gain_dB").writeTexts({"1", "2", "3"});
    EXPECT_THAT(WritesFor({}), AllOf(IsSupersetOf({"Gain[2]=1", "Gain[3]=2", "Gain[1]=3", "BlackLevelRaw=0"}),
                                     Each(Not(HasSubstr("PixelClock")))));
    EXPECT_THAT(WritesFor({{"Sharpness", "4"}, {"PartialScanMode", "Half"}, {"DesiredAverageGreyValue", "255"}}),
                IsSupersetOf({"ALCAdjustRaw=240", "PartialScanMode=Half", "SharpnessMode=On", "SharpnessRaw=4"}));
    EXPECT_FALSE(Base("FrameRate_Hz").isVisible());
    EXPECT_EQ(TakeComplaints(), "");
}

}  // namespace
}  // namespace kq::test
