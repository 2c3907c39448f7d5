#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>

#include "os/Files.h"
#include "os/KeyStore.h"
#include "props/StorageLocation.h"
#include "src/driver/TestDriver.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::Pair;

class Settings : public DriverTest {
protected:
    int Save(const StoredSetting& where) const { return Transfer(MethodEntry::SaveSettings, where); }
    int Load(const StoredSetting& where) const { return Transfer(MethodEntry::LoadSettings, where); }
    int Create(const char* name, const char* base) const {
        return Call(MethodEntry::CreateSetting, {TextCell(name), TextCell(base)});
    }
    ComponentRef Timeout(const std::string& setting) const {
        return At("ImagingSubsystem/Setting").ChildNamed(setting).FindComponentByName("ImageRequestTimeout_ms");
    }

private:
    int Transfer(MethodEntry method, const StoredSetting& where) const {
        return Call(method,
                    {TextCell(where.name.c_str()), IntCell(static_cast<int32_t>(where.flags)), IntCell(where.scope)});
    }
};

class StoredSettings : public Settings, public testing::WithParamInterface<uint32_t> {
protected:
    const StoredSetting m_where{Sandbox::Folder() / "stored", GetParam(), StorageScope::User};
};

INSTANTIATE_TEST_SUITE_P(FileAndKeyStore, StoredSettings,
                         testing::Values(StorageFlag::File, StorageFlag::Registry,
                                         StorageFlag::Registry | StorageFlag::VolatileHierarchy));

TEST_P(StoredSettings, HierarchySurvivesClosing) {
    ASSERT_EQ(Create("A/<&>", "Base"), 0);
    ASSERT_EQ(Create("B", "A/<&>"), 0);
    Timeout("Base").WriteInt(10);
    Timeout("A/<&>").WriteInt(20);
    ASSERT_EQ(Save(m_where), 0);
    Open();
    ASSERT_EQ(Load(m_where), 0);

    EXPECT_EQ(At("ImagingSubsystem/Setting/B/BasedOn").ReadString(), "A/<&>");
    EXPECT_EQ(Timeout("Base").ReadInt(), 10);
    EXPECT_EQ(Timeout("B").ReadInt(), 20);
    Timeout("A/<&>").WriteInt(30);
    EXPECT_EQ(Timeout("B").ReadInt(), 30);
}

TEST_P(StoredSettings, LoadRepointsRequestControls) {
    Create("Kept", "Base");
    Save(m_where);
    Create("Dropped", "Base");
    ASSERT_EQ(Call(MethodEntry::CreateRequestControl, {TextCell("Second"), TextCell("Base")}), 0);
    const ComponentRef first = At("ImagingSubsystem/ImageRequestCtrl/Base/Setting").WriteString("Kept");
    At("ImagingSubsystem/ImageRequestCtrl/Second/Setting").WriteString("Dropped");
    ASSERT_EQ(Load(m_where), 0);

    EXPECT_EQ(first.GetDictSize(), 2);
    Single(0);
    EXPECT_EQ(OfRequest(WaitFor(), "Info/SettingUsed").ReadAsString(), "Kept");
    Single(1);
    EXPECT_EQ(OfRequest(WaitFor(), "Info/SettingUsed").ReadAsString(), "Base");
}

TEST_P(StoredSettings, SavingOnlyBaseForgetsTheEarlierHierarchy) {
    Create("A", "Base");
    Save(m_where);
    Open();
    ASSERT_EQ(Save(m_where), 0);
    ASSERT_EQ(Load(m_where), 0);
    EXPECT_EQ(At("ImagingSubsystem/Setting").GetEntryCount(), 1);
}

TEST_P(StoredSettings, DamagedDocumentChangesNothing) {
    Create("A", "Base");
    Save(m_where);
    Timeout("A").WriteInt(7);
    const props::StorageLocation location(m_where.name, m_where.flags, m_where.scope);
    std::string document;
    ASSERT_FALSE(location.Read(document));
    ASSERT_FALSE(location.Write(document.substr(0, document.size() - 30)));

    EXPECT_EQ(Load(m_where), errInvalidFileContent);
    EXPECT_EQ(Timeout("A").ReadInt(), 7);
}

TEST_P(StoredSettings, FullDiskLeavesTheEarlierData) {
    Create("A", "Base");
    Timeout("A").WriteInt(7);
    Save(m_where);
    Timeout("A").WriteInt(8);

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    const rlimit tiny{100, usual.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tiny);
    const int result = Save(m_where);
    setrlimit(RLIMIT_FSIZE, &usual);

    EXPECT_EQ(result, errCantAccessData);
    ASSERT_EQ(Load(m_where), 0);
    EXPECT_EQ(Timeout("A").ReadInt(), 7);
}

TEST_F(Settings, AutomaticLoadPrefersTheMostSpecificAndThenTheUser) {
    EXPECT_EQ(At("Info/LoadedSettings").ReadString(), "none");
    int timeout = 0;
    for (const char* name : {"Default", "Family", "Model", "../S1"}) {
        for (const int32_t scope : {StorageScope::Machine, StorageScope::User}) {
            Timeout("Base").WriteInt(++timeout);
            ASSERT_EQ(Save({name, StorageFlag::Registry, scope}), 0);
            Open();
            EXPECT_EQ(At("Info/LoadedSettings").ReadString(), name);
            EXPECT_EQ(Timeout("Base").ReadInt(), timeout);
        }
    }
    EXPECT_THAT(os::Key::Settings(os::KeyScope::User).ChildNames(), ElementsAre("../S1", "Default", "Family", "Model"));

    m_device.Entry(DeviceEntry::LoadSettings).WriteString("NoLoad");
    Open();
    EXPECT_EQ(Timeout("Base").ReadInt(), 2000);
}

TEST_F(Settings, DefaultsReplaceTheDevicesOwnSettingAndBringTheirRequestCount) {
    Save({"../S1", StorageFlag::Registry, StorageScope::User});
    Timeout("Base").WriteInt(5);
    At("System/RequestCount").WriteInt(6);
    ASSERT_EQ(Call(MethodEntry::SaveSettingsToDefault), 0);
    Open();
    EXPECT_EQ(Timeout("Base").ReadInt(), 5);
    EXPECT_EQ(At("System/RequestCount").ReadInt(), 3);

    At("System/RequestCount").WriteInt(6);
    ASSERT_EQ(Call(MethodEntry::SaveSystemToDefault), 0);
    Open();
    EXPECT_EQ(At("ImagingSubsystem/Requests").GetEntryCount(), 6);
}

TEST_F(Settings, DocumentationFileBringsBackItsTexts) {
    const std::string file = Sandbox::Folder() / "texts";
    m_driver->Templates().setting.ChildAt(SettingEntry::BasedOn).SetDocString("Grundlage");
    ASSERT_EQ(Call(MethodEntry::SaveDocFile, {TextCell(file.c_str())}), 0);
    Open();
    ASSERT_EQ(Call(MethodEntry::LoadDocFile, {TextCell(file.c_str())}), 0);
    EXPECT_EQ(At("ImagingSubsystem/Setting/Base/BasedOn").GetDocString(), "Grundlage");
}

TEST_F(Settings, WrongCallsGetTheirCodes) {
    EXPECT_EQ(Create("A", ""), errInputParameterInvalid);
    EXPECT_EQ(Create("A", "Missing"), errComponentNotFound);
    EXPECT_EQ(Create("Base", "Base"), errComponentAlreadyRegistered);
    EXPECT_EQ(Call(MethodEntry::SaveSettings, {TextCell("x"), IntCell(0)}), errParameterCountMismatch);
    EXPECT_EQ(Call(MethodEntry::LoadSettings), errInputParameterInvalid);
    EXPECT_EQ(Load({"never stored", StorageFlag::Registry, StorageScope::User}), errCantAccessData);
}

TEST_F(Settings, OddHierarchyTablesGiveSoundParents) {
    const auto hierarchy = ParseSettingHierarchy(
        R"(<HierarchyTable><HierarchyEntry name="Base"><HierarchyEntry/><HierarchyEntry name="A"/>
           <HierarchyEntry name=""/></HierarchyEntry></HierarchyTable>)",
        m_driver->Logger());
    EXPECT_THAT(*hierarchy, ElementsAre(Pair("", "Base"), Pair("A", "Base"), Pair("Base", "")));
    int visits = 0;
    VisitDerivedSettings(*hierarchy, [&](const std::string&, const std::string&, size_t) { ++visits; });
    EXPECT_EQ(visits, 2);  // "" and "Base" are each other's parent
}

}  // namespace
}  // namespace kq::test
