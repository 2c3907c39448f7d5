#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "foundation/ScopeExit.h"
#include "os/Files.h"
#include "os/KeyStore.h"
#include "props/StorageLocation.h"
#include "src/driver/TestDriver.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::Pair;

void WithFullDisk(const std::function<void()>& action) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    const rlimit tiny{100, usual.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tiny);
    const ScopeExit restore([&] { setrlimit(RLIMIT_FSIZE, &usual); });
    action();
}

/// Takes the right to write out of the sandbox, and from this thread root's power to ignore that.
void WithReadOnlyDisk(const std::function<void()>& action) {
    namespace fs = std::filesystem;
    const auto changeWriteRight = [](fs::perm_options how) {
        fs::permissions(Sandbox::Folder(), fs::perms::owner_write, how);
        for (const auto& entry : fs::recursive_directory_iterator(Sandbox::Folder())) {
            fs::permissions(entry, fs::perms::owner_write, how);
        }
    };
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> usual{};
    syscall(SYS_capget, &header, usual.data());
    auto reduced = usual;
    reduced[0].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);

    changeWriteRight(fs::perm_options::remove);
    syscall(SYS_capset, &header, reduced.data());
    const ScopeExit restore([&] {
        syscall(SYS_capset, &header, usual.data());
        changeWriteRight(fs::perm_options::add);
    });
    action();
}

/// Runs `prepare` and `action` in a child process, and halts that at every system call of `action`. While `inspect`
/// runs, the files are just as a kill at that moment would leave them. False when the system allows no tracing.
/// Call it with no other thread running.
bool AtEverySystemCall(const std::function<void()>& prepare, const std::function<void()>& action,
                       const std::function<void()>& inspect) {
    const pid_t child = fork();
    if (child == 0) {
        prepare();
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) {
            raise(SIGSTOP);
            action();
        }
        raise(SIGKILL);
    }
    int halts = 0;
    for (int status = 0; child > 0 && waitpid(child, &status, 0) == child && WIFSTOPPED(status);) {
        if (halts++ % 2 == 0) {  // it halts on the way into a call and on the way out
            inspect();
        }
        ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    }
    return halts != 0;
}

class Settings : public DriverTest {
protected:
    /// What stays in the key store would be loaded by the next test's driver.
    void TearDown() override {
        for (const os::KeyScope scope : {os::KeyScope::User, os::KeyScope::Machine}) {
            os::Key::Settings(scope).Remove();
        }
    }

    int Save(const StoredSetting& where) const { return Transfer(MethodEntry::SaveSettings, where); }
    int Load(const StoredSetting& where) const { return Transfer(MethodEntry::LoadSettings, where); }
    int Create(const char* name, const char* base) const {
        return Call(MethodEntry::CreateSetting, {TextCell(name), TextCell(base)});
    }
    ComponentRef Timeout(const std::string& setting) const {
        return At("ImagingSubsystem/Setting").ChildNamed(setting).FindComponentByName("ImageRequestTimeout_ms");
    }

    /// Each setting with its base and its time-out.
    std::string Summary() const {
        std::string text;
        for (const ComponentRef setting : At("ImagingSubsystem/Setting").Children()) {
            text += setting.GetName() + "<" + setting.FirstChild().ReadString() + "=" +
                    std::to_string(Timeout(setting.GetName()).ReadInt()) + " ";
        }
        return text;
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

TEST_P(StoredSettings, NamesThatXmlCannotCarrySurvive) {
    ASSERT_EQ(Create("Gr\xF6\xDF", "Base"), 0);
    ASSERT_EQ(Create("a\tb%41", "Gr\xF6\xDF"), 0);
    Timeout("a\tb%41").WriteInt(7);
    const std::string saved = Summary();
    ASSERT_EQ(Save(m_where), 0);
    Open();
    ASSERT_EQ(Load(m_where), 0);
    EXPECT_EQ(Summary(), saved);
}

TEST_P(StoredSettings, DamagedDocumentChangesNothing) {
    Create("A", "Base");
    Save(m_where);
    const props::StorageLocation location(m_where.name, m_where.flags, m_where.scope);
    std::string document;
    ASSERT_FALSE(location.Read(document));
    const std::string cutShort = document.substr(0, document.size() - 30);
    const std::string wellFormed = document.replace(document.rfind("type="), 4, "tipe");

    for (const std::string& damaged : {cutShort, wellFormed}) {
        Timeout("A").WriteInt(7);
        ASSERT_FALSE(location.Write(damaged));
        EXPECT_EQ(Load(m_where), errInvalidFileContent);
        EXPECT_EQ(Timeout("A").ReadInt(), 7);
    }
}

TEST_P(StoredSettings, HierarchyOfMoreSettingsThanACameraMayHaveIsRefusedAndChangesNothing) {
    Create("A", "Base");
    Timeout("A").WriteInt(7);
    Save(m_where);
    const props::StorageLocation location(m_where.name, m_where.flags, m_where.scope);
    std::string document;
    ASSERT_FALSE(location.Read(document));
    const size_t table = document.find("<HierarchyTable>");
    const size_t tableEnd = document.find("</HierarchyTable>\n");
    ASSERT_NE(tableEnd, std::string::npos);
    const auto withTableOf = [&](size_t count) {  // "Base" and its children
        std::string entries;
        for (size_t child = 1; child < count; ++child) {
            entries += "<HierarchyEntry name=\"S" + std::to_string(child) + "\">\n</HierarchyEntry>\n";
        }
        return document.substr(0, table) + "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n" + entries +
               "</HierarchyEntry>\n" + document.substr(tableEnd);
    };
    const std::string before = Summary();
    for (const size_t count : {257, 2000}) {
        ASSERT_FALSE(location.Write(withTableOf(count)));
        EXPECT_EQ(Load(m_where), errInvalidFileContent) << count;
        EXPECT_EQ(Summary(), before);
    }
    ASSERT_FALSE(location.Write(withTableOf(256)));
    EXPECT_EQ(Load(m_where), 0);
    EXPECT_EQ(At("ImagingSubsystem/Setting").Children().size(), 256U);
}

TEST_P(StoredSettings, AsManySettingsAsCanBeCreatedAreSavedAndLoadedAgain) {
    for (int setting = 1; setting < 256; ++setting) {
        ASSERT_EQ(Create(("S" + std::to_string(setting)).c_str(), "Base"), 0) << setting;
    }
    EXPECT_EQ(Create("OneTooMany", "Base"), errValTooLarge);
    ASSERT_EQ(Save(m_where), 0);
    ASSERT_EQ(Load(m_where), 0);
    EXPECT_EQ(At("ImagingSubsystem/Setting").Children().size(), 256U);
}

TEST_F(Settings, LoadThatRunsOutOfListsChangesNothingAndGivesThemBack) {
    const StoredSetting where{Sandbox::Folder() / "stored", StorageFlag::File, StorageScope::User};
    Create("A", "Base");
    Create("B", "A");
    Create("C", "B");
    Timeout("A").WriteInt(7);
    ASSERT_EQ(Save(where), 0);
    Open();
    Create("A", "Base");
    Create("Spare", "Base");
    Timeout("A").WriteInt(9);

    // All lists of the process taken, but room for one setting: the one that the old one would leave.
    std::vector<ListId> taken;
    const ScopeExit giveBack([&] {
        for (const ListId list : taken) {
            phDeleteList(list, Caller::Client);
        }
    });
    for (ListId list = 0; phCreateList(&list, "Taken", 0, 0, Caller::Client) == errNone;) {
        taken.push_back(list);
    }
    At("ImagingSubsystem/Setting").ChildNamed("Spare").DeleteList();
    const std::string before = Summary();
    EXPECT_EQ(Load(where), errInvalidListID);
    EXPECT_EQ(Summary(), before);
    EXPECT_EQ(Create("Spare", "A"), 0) << "the lists of the settings made on the way came back";
}

TEST_P(StoredSettings, OlderDocumentOfTheSettingsAloneLoadsAndAForeignOneFails) {
    Create("A", "Base");
    Timeout("Base").WriteInt(10);
    Timeout("A").WriteInt(20);
    Save(m_where);  // in the key store this leaves the keys, which were all that older versions had
    At("ImagingSubsystem/Setting").Store(m_where.name, m_where.flags, m_where.scope);
    Open();
    ASSERT_EQ(Load(m_where), 0);
    EXPECT_EQ(Summary(), GetParam() == StorageFlag::File ? "Base<Default=10 " : "Base<Default=10 A<Base=20 ");

    At("Statistics").Store(m_where.name, m_where.flags, m_where.scope);
    EXPECT_EQ(Load(m_where), errCantAccessData);
}

TEST_P(StoredSettings, FullOrReadOnlyDiskGivesAnErrorWhileCaptureGoesOn) {
    const StoredSetting fresh{m_where.name + "2", m_where.flags, m_where.scope};
    for (const char* derived : {"", "A"}) {
        if (*derived != '\0') {
            Create(derived, "Base");
        }
        const std::string saved = Summary();
        ASSERT_EQ(Save(m_where), 0);
        for (const auto trouble : {WithFullDisk, WithReadOnlyDisk}) {
            Timeout("Base").WriteInt(8);
            std::vector<int> results;  // judged afterwards: the test's own output may be a file
            trouble([&] {
                results = {std::min(Single(), 0),
                           Save(m_where),
                           Save(fresh),
                           Call(MethodEntry::SaveSettingsToDefault),
                           Call(MethodEntry::SaveSystemToDefault),
                           Unlock(WaitFor()),
                           Unlock(Grab())};
            });
            constexpr int kFailed = errCantAccessData;
            EXPECT_THAT(results, ElementsAre(0, kFailed, kFailed, kFailed, kFailed, 0, 0));
            EXPECT_NE(phStoredExists(fresh.name.c_str(), fresh.flags, fresh.scope, Caller::Client), 0);
            ASSERT_EQ(Load(m_where), 0);
            EXPECT_EQ(Summary(), saved);
        }
    }
    EXPECT_EQ(At("Statistics/ErrorCount").ReadInt(), 0);
}

TEST_P(StoredSettings, ProcessKilledAtAnyPointOfASaveLeavesTheOldOrTheNew) {
    using Derivations = std::vector<std::pair<const char*, const char*>>;
    const auto arrange = [this](const Derivations& derivations, int timeout) {
        Open();
        Timeout("Base").WriteInt(timeout);
        for (const auto& [name, base] : derivations) {
            Create(name, base);
            Timeout(name).WriteInt(++timeout);
        }
        return Summary();
    };

    for (const Derivations& next : {Derivations{{"B", "Base"}, {"C", "B"}}, Derivations{}}) {
        const std::string after = arrange(next, 20);
        const std::string before = arrange({{"A", "Base"}, {"B", "A"}}, 10);
        ASSERT_EQ(Save(m_where), 0);
        Close();

        std::vector<std::string> found;
        const auto load = [&] {
            Open();
            const std::string state = Load(m_where) == 0 ? Summary() : "not loadable";
            if (found.empty() || found.back() != state) {
                found.push_back(state);
            }
        };
        if (!AtEverySystemCall([&] { arrange(next, 20); }, [this] { Save(m_where); }, load)) {
            GTEST_SKIP() << "this system does not let a process trace its child";
        }
        EXPECT_THAT(found, ElementsAre(before, after));
    }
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
