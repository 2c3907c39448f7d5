#include "gentl/GenTL.h"
#include "kqcamsim/engine/Device.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;

class PCamera : public RedHERONTest {
protected:
    /// The first words in the memory of a program.
    std::vector<uint32_t> Words(size_t count, uint32_t program = 0) const {
        std::vector<uint32_t> words(count);
        Camera().With([&](sim::Device& device) {
            os::ByteReader reader(device.Registers().Memory("HRTCProgram", program), std::endian::big);
            std::ranges::generate(words, [&] { return reader.U32(); });
        });
        return words;
    }

    void WritePulseProgram() const {
        Set({{"HRTCtrl_0/RTCtrProgram/Step0/OpCode", "SetDigout"},
             {"HRTCtrl_0/RTCtrProgram/Step0/DigitalOutputs", "On"},
             {"HRTCtrl_0/RTCtrProgram/Step1/OpCode", "WaitClocks"},
             {"HRTCtrl_0/RTCtrProgram/Step1/Clocks_us", "100"}});
    }
};

TEST_F(PCamera, ProgramsReachTheirOwnMemoryAndRunSideBySide) {
    Start(Model("p"));
    WritePulseProgram();
    Set({{"HRTCtrl_0/Mode", "Run"}, {"HRTCtrl_1/RTCtrProgram/Step0/OpCode", "TriggerSet"}, {"HRTCtrl_1/Mode", "Run"}});
    EXPECT_THAT(Words(3), ElementsAre(0x20001001, 0x30000FA0, 0));
    EXPECT_THAT(Words(1, 1), ElementsAre(0xB0000000));
    Set({{"HRTCtrl_1/Mode", "Stop"}});
    EXPECT_EQ(Camera().Get("HRTCActive", 0), 1);
    EXPECT_EQ(Camera().Get("HRTCActive", 1), 0);

    Set({{"HRTCtrl_0/Mode", "Stop"}, {"HRTCtrl_0/ProgramSize", "1"}, {"HRTCtrl_0/Mode", "Run"}});
    EXPECT_THAT(Words(2), ElementsAre(0x20001001, 0));
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(PCamera, ProgramThatDoesNotArriveIsNotStarted) {
    Start(Model("p"));
    WritePulseProgram();
    const auto expectRefusal = [&](const char* reason) {
        Set({{"HRTCtrl_0/Mode", "Run"}});
        EXPECT_EQ(Base("HRTCtrl_0/Mode").readText(), "Stop");
        EXPECT_THAT(Base("HRTCtrl_0/ProgramState").readText(), HasSubstr(reason));
        EXPECT_THAT(TakeWrites("HRTCActive"), Not(Contains("HRTCActive=1")));
    };
    Camera().RefuseWrites("HRTCActive");
    expectRefusal("Failed to start the program");
    Camera().RefuseWrites("HRTCActive", gev::Status::Success);
    Camera().RefuseWrites("HRTCProgram");
    expectRefusal("Failed to write the program");
    Camera().Set("DigitalIOSectionLocked", 1);
    expectRefusal("section is locked");
    Set({{"HRTCtrl_0/RTCtrProgram/Step1/Clocks_us", "200000000"}});
    expectRefusal("more than the 256 instructions");
}

TEST_F(PCamera, TriggerAndExposureModeReachTheCameraTogether) {
    // FrameStart is not the first of its triggers.
    Start(Model("p", "<Enumeration Name='TriggerSelector' sim:reg='RW' sim:entries='AcquisitionStart FrameStart'/>"));
    EXPECT_EQ(BrightestPixel(Shoot()), 243);
    EXPECT_THAT(Base("PixelClock_KHz").choices(), ElementsAre("20000", "40000"));
    EXPECT_THAT(WritesFor({{"PixelClock_KHz", "20000"}}), ElementsAre("AcquisitionPixelClock=kHz_20000"));

    const Client client(*m_device);
    const auto arm = [&](const char* mode, const char* source) {
        Set({{"TriggerMode", mode}, {"TriggerSource", source}});
        TakeWrites();
        client.Queue();
        Texts writes;
        EXPECT_TRUE(Eventually([&] {
            std::ranges::copy(TakeWrites(), std::back_inserter(writes));
            return std::ranges::count(writes, "TriggerDelay[1]=0") != 0 && Camera().IsAcquiring();
        }));
        return writes;
    };
    EXPECT_THAT(arm("OnHighExpose", "GP-IN1"),
                IsSupersetOf({"ExposureMode=TriggerWidth", "TriggerActivation[1]=RisingEdge", "TriggerMode[1]=On",
                              "TriggerSource[1]=Line3"}));
    EXPECT_FALSE(Base("Expose_us").isVisible());
    Camera().SetInput("Line3", true);
    EXPECT_TRUE(client.Next().isOK());
    EXPECT_THAT(arm("OnAnyEdge", "RTCtrl"),
                IsSupersetOf({"ExposureMode=Timed", "TriggerActivation[1]=AnyEdge", "TriggerSource[1]=HRTC"}));
}

TEST_F(PCamera, OpeningAdoptsTheCamerasTrigger) {
    Start(Model("p",
                "<Enumeration Name='ExposureMode' sim:reg='RW' sim:value='3' sim:entries='Timed TriggerWidth=3'/>"
                "<Enumeration Name='TriggerMode' sim:reg='RW' sim:value='1' sim:entries='Off On'/>"
                "<Enumeration Name='TriggerSource' sim:reg='RW' sim:value='4' sim:entries='HRTC=4'/>"));
    EXPECT_EQ(Base("ExposeMode").readText(), "Standard");
    EXPECT_EQ(Base("TriggerMode").readText(), "OnHighExpose");
    EXPECT_EQ(Base("TriggerSource").readText(), "RTCtrl");
}

TEST_F(PCamera, DigitalLinesFollowTheirProperties) {
    Start(Model("p"));
    EXPECT_THAT(TakeWrites("UserOutput"), IsEmpty());
    Set({{"GP-OUT0/Mode", "ExposureActive"}, {"GP-OUT1/State", "On"}, {"DigitalInputThreshold_mV", "3300"}});
    EXPECT_THAT(TakeWrites(), IsSupersetOf({"LineSource=ExposureActive", "LineSource[1]=UserOutput1",
                                            "UserOutputValue[1]=1", "LineThreshold=3300"}));
    Camera().SetInput("Line3", true);
    EXPECT_EQ(Base("GP-IN0").readText(), "Off");
    EXPECT_EQ(Base("GP-IN1").readText(), "On");
}

TEST_F(PCamera, ARefusedInputThresholdFailsWithTheCamerasCode) {
    Start(Model("p"));
    Set({{"DigitalInputThreshold_mV", "3300"}});
    Camera().RefuseWrites("LineThreshold", gev::Status::AccessDenied);
    EXPECT_EQ(ErrorOf([&] { Set({{"DigitalInputThreshold_mV", "2000"}}); }), GenICam::Client::GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(Base("DigitalInputThreshold_mV").readText(), "3300");
    EXPECT_EQ(Camera().Get("LineThreshold"), 3300);
}

TEST_F(PCamera, LockedSectionsAreReadOnlyAndALocalApplicationIsLeftAlone) {
    Start(Model("p"));
    const std::pair<const char*, const char*> sections[] = {
        {"ImageFormatControlSectionLocked", "Aoi/W"},
        {"AcquisitionAndTriggerControlsSectionLocked", "PixelClock_KHz"},
        {"DigitalIOSectionLocked", "GP-OUT0/State"},
        {"AnalogControlsSectionLocked", "Gain_dB"}};
    for (const auto& [lock, property] : sections) {
        EXPECT_TRUE(Base(property).isWritable()) << property;
        m_device->close();
        Camera().Set(lock, 1);
        m_device->open();
        EXPECT_FALSE(Base(property).isWritable()) << property;
    }
    Camera().Set("LocalApplicationConnected", 1);
    TakeWrites();
    Client(*m_device).Grab();
    EXPECT_THAT(TakeWrites(), IsEmpty());
}

TEST_F(PCamera, ProgramThatTheCameraKeepsRunningIsNotShownStopped) {
    Start(Model("p"));
    WritePulseProgram();
    Set({{"HRTCtrl_0/Mode", "Run"}});
    Camera().RefuseWrites("HRTCActive", gev::Status::AccessDenied);
    EXPECT_EQ(ErrorOf([&] { Set({{"HRTCtrl_0/Mode", "Stop"}}); }), GenICam::Client::GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(Base("HRTCtrl_0/Mode").readText(), "Run");
    EXPECT_EQ(Camera().Get("HRTCActive", 0), 1);
    Camera().RefuseWrites("HRTCActive", gev::Status::Success);
    Set({{"HRTCtrl_0/Mode", "Stop"}});
    EXPECT_EQ(Camera().Get("HRTCActive", 0), 0);
}

TEST_F(PCamera, OlderFirmwareOpensWithWhatItHas) {
    const Client& client = Start(Model("p",
                                       "<sim:Remove Name='LineUpdate'/><sim:Remove Name='AcquisitionPixelClock'/>"
                                       "<sim:Remove Name='ExposureMode'/>"));
    EXPECT_THROW(client["HardwareRealTimeController"], std::exception);
    EXPECT_THAT(WritesFor({{"Expose_us", "5000"}}), Contains("ExposureTime=5000"));
}

TEST_F(PCamera, EachSensorHeadHasItsOwnLimitsAndImages) {
    Start(Model("p2"));
    EXPECT_EQ(Base("HRTCtrl_0/RTCtrProgram/Step0/SensorHeads").valueCount(), 2);
    EXPECT_EQ(Shoot().image().width, 64);
    Set({{"Gain_dB", "20"}, {"BinningMode", "BinningV"}, {"Connector/VideoChannel", "1"}});
    EXPECT_EQ(Base("Connector/PinDescription").readText(), "SensorHead1");
    EXPECT_EQ(Base("Aoi/W").readText(acquire::Limit::Max), "32");
    EXPECT_EQ(Base("Expose_us").readText(acquire::Limit::Max), "50000");
    EXPECT_THAT(Base("BinningMode").choices(), ElementsAre("Off", "BinningH", "Binning3H"));
    {
        const acquire::Request request = Shoot();
        EXPECT_EQ(request.image().width, 32);
        EXPECT_EQ(request.image().height, 24);
        EXPECT_EQ(NumberIn(request, "Info/VideoChannel"), 1);
    }
    EXPECT_EQ(Camera().GetFloat("Gain", 0), 0);
    EXPECT_EQ(Camera().GetFloat("Gain", 1), 12);
    Set({{"Connector/VideoChannel", "0"}});
    EXPECT_EQ(Shoot().image().width, 64);
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(PCamera, RefusedSwitchOfTheSensorHeadLeavesTheOldHead) {
    struct Case {
        const char* refused;  // the head's selector itself, or a write that follows it
        gev::Status status;
        int code;
    };
    Start(Model("p2"));
    const std::string exposeMax = Base("Expose_us").readText(acquire::Limit::Max);
    for (const Case& c :
         {Case{"DeviceSensorSelector", gev::Status::AccessDenied, GenICam::Client::GC_ERR_ACCESS_DENIED},
          Case{"TriggerSelector", gev::Status::InvalidParameter, GenICam::Client::GC_ERR_INVALID_PARAMETER}}) {
        SCOPED_TRACE(c.refused);
        Camera().RefuseWrites(c.refused, c.status);
        EXPECT_EQ(ErrorOf([&] { Set({{"Connector/VideoChannel", "1"}}); }), c.code);
        EXPECT_EQ(Base("Connector/VideoChannel").readText(), "0");
        EXPECT_EQ(Base("Connector/PinDescription").readText(), "SensorHead0");
        EXPECT_EQ(Base("Aoi/W").readText(acquire::Limit::Max), "64");
        EXPECT_EQ(Base("Expose_us").readText(acquire::Limit::Max), exposeMax);
        EXPECT_EQ(Camera().Get("DeviceSensorSelector"), 0);
        Camera().RefuseWrites(c.refused, gev::Status::Success);
        EXPECT_EQ(Shoot().image().width, 64);
    }
}

TEST_F(PCamera, TwoSettingsTakeTurnsOnTwoHeads) {
    const Client& client = Start(Model("p2"));
    acquire::Property(client.Functions().createSetting("Second").child("Connector/VideoChannel")).writeText("1");
    for (int round = 0; round < 6; ++round) {
        client.Set("ImageRequestCtrl/Base/Setting", round % 2 == 0 ? "Base" : "Second");
        EXPECT_EQ(Shoot().image().width, round % 2 == 0 ? 64 : 32);
    }
    EXPECT_EQ(TakeComplaints(), "");
}

}  // namespace
}  // namespace kq::test
