#include <gmock/gmock.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "driver/device/DriverConfiguration.h"
#include "driver/device/FeatureFile.h"
#include "driver/device/UserDataImage.h"
#include "foundation/Directories.h"
#include "os/ByteCursor.h"
#include "src/driver/TestDriver.h"

namespace kq::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Damage = UserDataContent::Damage;
using testing::ElementsAre;
using testing::IsEmpty;

Bytes Version1(const Bytes& payload) {
    Bytes image;
    const auto sum = static_cast<uint16_t>(std::accumulate(payload.begin(), payload.end(), 0));
    os::ByteWriter(image, std::endian::little).U32(0xC2324242).U16(payload.size()).U16(sum).Bytes(payload);
    return image;
}

Bytes Version2(Bytes payload, size_t filledTo = 0) {
    Bytes image;
    payload.resize(std::max(payload.size(), filledTo));
    const auto crc = static_cast<uint32_t>(crc32_z(0, payload.data(), payload.size()));
    os::ByteWriter(image, std::endian::little).U32(0x029A0002).U32(payload.size()).U32(crc).Bytes(payload);
    return image;
}

TEST(UserDataImage, ReadsBothVersions) {
    EXPECT_THAT(InterpretUserData(Version1({3, 'a', 'b', 'c', 0, 2, 'x', 'y'})).records,
                ElementsAre(UserDataRecord{"Entry0", "abc"}, UserDataRecord{"Entry2", "xy"}));
    // An empty record, a protected one, the end mark, and a record behind it.
    EXPECT_THAT(
        InterpretUserData(Version2({0, 0, 0, 3, 1, 'A', 1, 0, 'B', 5, 2, 'p', 'w', 0, 0, 0, 0, 1, 'C', 0, 0, 3}))
            .records,
        ElementsAre(UserDataRecord{"A", "B", "pw", 5}));
}

TEST(UserDataImage, WritesVersion2AndReadsItBackHoweverLittleFillIsLeft) {
    const std::vector<UserDataRecord> records = {{"A", "B"}};
    EXPECT_EQ(BuildUserDataImage(records, 512), Version2({1, 'A', 1, 0, 'B', 3}, 500));
    EXPECT_EQ(BuildUserDataImage(records, 17), std::nullopt);
    for (size_t size = 18; size < 24; ++size) {
        EXPECT_EQ(InterpretUserData(BuildUserDataImage(records, size).value()).records, records) << size;
    }
}

TEST(UserDataImage, AFieldLongerThanItsLengthFieldCanCountIsNotCut) {
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    const std::pair<UserDataRecord, bool> cases[] = {
        {{longest, "B", longest, 7}, true},
        {{"A", "B", tooLong, 3}, true},  // an unprotected record stores no password
        {{tooLong, "B"}, false},
        {{"A", "B", tooLong, 7}, false},
        {{"A", std::string(65536, 'd')}, false},
    };
    for (const auto& [record, stored] : cases) {
        const std::vector<UserDataRecord> records = {record};
        const auto image = BuildUserDataImage(records, 70000);
        ASSERT_EQ(image.has_value(), stored) << record.name.size() << " " << record.data.size();
        if (stored) {
            UserDataRecord expected = record;
            expected.password = record.IsProtected() ? record.password : "";
            EXPECT_THAT(InterpretUserData(*image).records, ElementsAre(expected));
        }
    }
}

TEST(UserDataImage, DamagedImagesHaveNoRecords) {
    const auto flipped = [](Bytes image) {
        image.back() ^= 1;
        return image;
    };
    const auto cut = [](Bytes image) {
        image.pop_back();
        return image;
    };
    const std::pair<Bytes, Damage> cases[] = {
        {Bytes(512), Damage::None},
        {flipped(Version1({1, 'a'})), Damage::Version1Checksum},
        {flipped(Version2({1, 'A', 0, 0, 3})), Damage::Version2Checksum},
        {cut(Version1({1, 'a'})), Damage::Overrun},
        {cut(Version2({1, 'A', 0, 0, 3})), Damage::Overrun},
        {Version1({1, 'a', 9, 'b'}), Damage::Overrun},
        {Version2({1, 'A', 0, 0, 3, 1, 'B', 0xFF, 0xFF, 3}), Damage::Overrun},
        {Version2({1, 'A', 0, 0, 7, 9, 'p'}), Damage::Overrun},
    };
    for (const auto& [image, damage] : cases) {
        const UserDataContent content = InterpretUserData(image);
        EXPECT_EQ(content.damage, damage) << testing::PrintToString(image);
        EXPECT_THAT(content.records, IsEmpty());
    }
}

class MemoryDevice : public TestDevice {
public:
    using TestDevice::CreateUserDataFeatures;
    using TestDevice::TestDevice;

    int GetUserDataMemorySize() const override { return memorySize; }
    int WriteToHardware(std::span<const uint8_t> image) override {
        if (failure == errNone) {
            memory.assign(image.begin(), image.end());
        }
        return failure;
    }

    Bytes memory;
    int memorySize = 64;
    int failure = errNone;
};

class UserDataList : public testing::Test {
protected:
    void Load(const std::vector<UserDataRecord>& records) {
        m_device.CreateUserDataFeatures(BuildUserDataImage(records, 64).value());
    }
    ComponentRef Feature(const char* name) const { return m_device.Entry(DeviceEntry::UserData).ChildNamed(name); }
    ComponentRef Field(int entry, const char* name) const { return Feature("Entries").ChildAt(entry).ChildNamed(name); }
    /// As a client, who needs the right to.
    int Type(int entry, const char* name, const std::string& text) const {
        CellValue cell{.text = text.c_str()};
        const ValueBuffer buffer{ValueType::String, 1, &cell};
        return phWriteValues(Field(entry, name).Handle(), &buffer, 0, WriteMode::Plain, nullptr, 0, Caller::Client);
    }
    int Call(const char* method, std::vector<ParameterCell> cells = {}) const {
        return Feature(method).Call(cells).i32;
    }
    int Store() const { return Call("WriteUserDataToHardware@i"); }
    int Delete(int entry) const { return Call("DeleteUserDataEntry@ii", {IntCell(entry)}); }
    HWUpdateResult Outcome() const { return m_device.Entry(DeviceEntry::HWUpdateResult).ReadEnum<HWUpdateResult>(); }

    OwnedList m_deviceList{AddList(ComponentRef::TopLevel(), {.name = "Devices"})};
    MemoryDevice m_device{m_deviceList, "S1"};
};

TEST_F(UserDataList, ANewEntryReachesTheDeviceAndIsThenGuardedByItsPassword) {
    Load({});
    EXPECT_EQ(Feature("MemoryConsumed_bytes").ReadInt(), 10);
    ASSERT_EQ(Call("CreateUserDataEntry@i"), errNone);
    EXPECT_EQ(Type(0, "Name", "!key"), errValidationFailed);
    EXPECT_EQ(Type(0, "Name", "k!y"), errNone);
    EXPECT_EQ(Type(0, "Data", "value"), errNone);
    EXPECT_EQ(Type(0, "Password", "pw"), errNone);
    EXPECT_EQ(Feature("MemoryConsumed_bytes").ReadInt(), 10 + 3 + 5 + 4 + 3);
    ASSERT_EQ(Store(), errNone);
    EXPECT_THAT(InterpretUserData(m_device.memory).records, ElementsAre(UserDataRecord{"k!y", "value", "pw", 7}));
    EXPECT_EQ(Type(0, "Access", "Read/Write"), errNoWriteRights);

    m_device.CreateUserDataFeatures(m_device.memory);
    EXPECT_EQ(Field(0, "Data").ReadString(), "value");
    EXPECT_EQ(Field(0, "Password").ReadString(), "");
    EXPECT_EQ(Type(0, "Data", "other"), errNoWriteRights);
    EXPECT_EQ(Delete(0), errNoWriteAccess);
    EXPECT_EQ(Type(0, "Password", "pw"), errNone);
    EXPECT_EQ(Type(0, "Data", "other"), errNone);
    EXPECT_EQ(Delete(0), errNone);
    EXPECT_EQ(Delete(0), errInputParameterInvalid);
    EXPECT_EQ(Delete(-1), errInputParameterInvalid);
    EXPECT_EQ(Feature("MemoryConsumed_bytes").ReadInt(), 10);
}

TEST_F(UserDataList, ReadOnlyEntriesStaySoAndKeepTheirPasswordsThroughAWrite) {
    const std::vector<UserDataRecord> records = {{"a", "1", "", 1}, {"b", "2", "pw", 5}, {"c", "0x41", "", 0x11}};
    Load(records);
    ASSERT_EQ(Store(), errNone);
    EXPECT_EQ(InterpretUserData(m_device.memory).records, records);
    EXPECT_EQ(Type(1, "Password", "pw"), errNone);
    EXPECT_EQ(Type(0, "Data", "x"), errNoWriteRights);
    EXPECT_EQ(Type(1, "Data", "x"), errNoWriteRights);
}

TEST_F(UserDataList, AFailedWriteIsReportedAndValidatesNothing) {
    Load({});
    Call("CreateUserDataEntry@i");
    Type(0, "Data", std::string(48, 'd'));
    EXPECT_EQ(Store(), errValTooLarge);
    EXPECT_EQ(Outcome(), HWUpdateResult::UserDataTooLong);

    Type(0, "Data", std::string(47, 'd'));
    m_device.failure = errOperationFailed;
    EXPECT_EQ(Store(), errOperationFailed);
    EXPECT_EQ(Outcome(), HWUpdateResult::UserDataWriteError);

    m_device.failure = errNone;
    m_device.Entry(DeviceEntry::State).WriteInt(DeviceState::Absent);
    EXPECT_EQ(Store(), errNone);
    EXPECT_THAT(m_device.memory, IsEmpty());
    EXPECT_FALSE(Field(0, "ValidatedEntry").ReadBool());
}

TEST_F(UserDataList, AnEntryWithAFieldTooLongToStoreIsRefusedAndTheDeviceKeepsItsBytes) {
    m_device.memorySize = 512;
    Load({});
    Call("CreateUserDataEntry@i");
    Type(0, "Name", "kept");
    ASSERT_EQ(Store(), errNone);
    const Bytes stored = m_device.memory;

    const std::pair<const char*, std::string> cases[] = {{"Name", std::string(256, 'n')},
                                                         {"Password", std::string(256, 'p')}};
    for (const auto& [field, text] : cases) {
        Call("CreateUserDataEntry@i");
        ASSERT_EQ(Type(1, field, text), errNone);
        m_device.Entry(DeviceEntry::HWUpdateResult).WriteInt(HWUpdateResult::NoUpdatePerformed);
        EXPECT_EQ(Store(), errValTooLarge) << field;
        EXPECT_EQ(Outcome(), HWUpdateResult::UserDataTooLong);
        EXPECT_EQ(m_device.memory, stored);
        EXPECT_FALSE(Field(1, "ValidatedEntry").ReadBool());
        ASSERT_EQ(Delete(1), errNone);
    }
}

TEST(FeatureFile, APathThatIsTooLongDoesNotCountAsTheFile) {
    const std::string folder = GetDataDirectory() + "/" + std::string(200, 'd') + "/";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(IsFeatureFilePresent(folder));
    EXPECT_EQ(BuildFeatureFilePath(std::string(242, 'd')), std::string(242, 'd') + "/features.xml");
    EXPECT_EQ(BuildFeatureFilePath(std::string(243, 'd')), std::string(243, 'd') + "/");
}

TEST(FeatureFile, SettingsAreReadOneByOne) {
    std::filesystem::create_directories(GetDataDirectory());
    std::ofstream(BuildFeatureFilePath({})) << R"(<PropList><PropList name="kqRedHERON">
        <Property name="RegisterSetSerialAndTypeFunction" type="string">yes</Property>
        <Property name="RegisterSetDeviceVersionFunction" type="int">2</Property>
        <Property name="MACsToTreatAskqRedHERON-S" type="string"><Value>AA:BB</Value><Value>cc</Value></Property>
        <Property name="ManufacturerModeKey" type="int">0xF0000001</Property>
        <Property name="FlashCommitWord" type="int64">0xF0000002</Property></PropList></PropList>)";
    const DriverConfiguration configuration = ReadDriverConfiguration();
    EXPECT_FALSE(configuration.offerSetSerialAndType);
    EXPECT_TRUE(configuration.offerSetDeviceVersion);
    EXPECT_THAT(configuration.macsToTreatAsS, ElementsAre("aa:bb", "cc"));
    EXPECT_EQ(configuration.manufacturerModeKey, 0xF0000001);
    EXPECT_EQ(configuration.flashCommitWord, 0xF0000002);

    std::ofstream(BuildFeatureFilePath({})) << "<PropList>";
    EXPECT_THROW(ReadDriverConfiguration(), Ekq);
}

}  // namespace
}  // namespace kq::test
