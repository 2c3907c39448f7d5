#include <gmock/gmock.h>

#include "devices/DeviceIdentification.h"
#include "support/TestLogger.h"

namespace kq::test {
namespace {

using enum DeviceType;
using testing::HasSubstr;

constexpr uint64_t kMaker = 0x024B51'000000;

TEST(Identification, VersionsArePackedByBytesOrByFields) {
    constexpr int kWidths[] = {8, 8, 12, 4};
    const struct {
        const char* text;
        uint32_t bytes;
        uint32_t fields;
    } cases[] = {
        {"2.1.15.3", 0x02010F03, 0x020100F3},
        {"v1.2", 0x0102, 0x01020000},
        {"300..1x", 0xFF01, 0xFF010000},
        {"1.-2.5000.4.9", 0x0100FF04, 0x01FFFFF4},
        {"none", 0, 0},
        {"99999999999999999999", 0xFF, 0xFF000000},
    };
    for (const auto& [text, bytes, fields] : cases) {
        EXPECT_EQ(PackVersionBytes(text), bytes) << text;
        EXPECT_EQ(PackVersionFields(text, kWidths), fields) << text;
    }
}

TEST(Identification, TheAddressDecidesTheKindAndWhereTheFirmwareVersionStands) {
    const struct {
        uint64_t mac;
        DeviceType type;
        const char* family;
        bool intelligent;
        uint32_t version;
        const char* versionText;
    } cases[] = {
        {kMaker + 0x304000, GreyFINCH_P, "kqGreyFINCH", true, 0x0205, "2.5"},
        {kMaker + 0x407FFF, RedHERON_P, "kqRedHERON", true, 0x0205, "2.5"},
        {kMaker + 0x500000, RedHERON_S, "kqRedHERON", false, 0x010203, "1.02.03"},
        {kMaker + 0x60FFFF, RedHERON_X, "kqRedHERON", false, 0x01020334, "1.2.51.4"},
        {kMaker + 0x707FFF, RedHERON_X2, "kqRedHERON", false, 0x01020334, "1.2.51.4"},
        {kMaker + 0x708000, RedHERON_X, "kqRedHERON", false, 0x01020334, "1.2.51.4"},
        {kMaker + 0x70C000, RedHERON_X3, "kqRedHERON", false, 0x01020334, "1.2.51.4"},
        {kMaker + 0x800000, GreyFINCH, "kqGreyFINCH", true, 0, "Unknown"},
        {kMaker + 0x408000, Generic, "GigEVisionDevice", false, 0, "Unknown"},  // listed, but the maker's
        {0x0A0000'600000, Generic, "GigEVisionDevice", false, 0, "Unknown"},
        {0x0A0000'00000B, RedHERON_S, "kqRedHERON", false, 0x010203, "1.02.03"},
    };
    const TestLogger logger;
    for (const auto& expected : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << expected.mac);
        DetectedDeviceInfo info{.manufacturerSpecificInfo = "RFS=1;RFS=2.5;FW=1.2.51.4",
                                .deviceVersion = "Firmware:v01.02.03 FPGA:1234",
                                .mac = expected.mac};
        ParseManufacturerSpecificInfo(info, {"0a:00:00:00:00:0b", "02:4b:51:40:80:00"}, logger);
        EXPECT_EQ(info.type, expected.type);
        EXPECT_EQ(info.family, expected.family);
        EXPECT_EQ(info.deviceClass == DeviceClass::IntelligentCamera, expected.intelligent);
        EXPECT_EQ(info.firmwareVersion, expected.version);
        EXPECT_EQ(info.firmwareVersionText, expected.versionText);
        EXPECT_EQ(info.defaultRequestCount, expected.type == GreyFINCH ? 6 : 10);
    }
}

TEST(Identification, StrayEntriesAreLoggedAndSkipped) {
    TestLogger logger;
    DetectedDeviceInfo info{.serial = "S1", .manufacturerSpecificInfo = "RFS;XYZ=1", .mac = kMaker + 0x400000};
    ParseManufacturerSpecificInfo(info, {}, logger);
    EXPECT_EQ(info.firmwareVersionText, "Unknown");
    EXPECT_THAT(logger.Take(), testing::AllOf(HasSubstr("Invalid manufacturer specific string entry(RFS)"),
                                              HasSubstr("Unsupported manufacturer specific string entry(XYZ=1)")));
}

}  // namespace
}  // namespace kq::test
