/*
 * Checks what survives a trip through an XML file or the key store, and what a load does with
 * content that is partial, refused or malformed. Content comes from Store or, written by hand,
 * from Put. Load then applies it to an existing list, while Import builds a new list below root
 * from it. Tests change the values between storing and loading, since otherwise a load that did
 * nothing would pass. A bad value separates the two ways: Load reports it and goes on, Import
 * fails and leaves no list behind.
 */
#include "Fixture.h"
#include "os/Files.h"
#include "os/KeyStore.h"
#include "support/Sandbox.h"
#include "support/XmlTexts.h"

namespace kq::test {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;

class Storage : public PropertyTree {
protected:
    int Store(Handle from, std::uint32_t flags = 0) const {
        return phStoreList(Id(from), file.c_str(), flags, 0, kOwner);
    }
    int Load(Handle into, std::uint32_t flags = 0) const {
        return phLoadList(Id(into), file.c_str(), flags, 0, kOwner);
    }
    // The writer's result is true on failure. The assertion leaves only this helper, so the test
    // itself goes on.
    void Put(const std::string& xml) const { ASSERT_FALSE(os::WriteFileAtomically(file, xml)); }
    // Sets the handle even on failure, so check the result before using it.
    int Import(Handle& imported) const {
        int position = kAppend;
        const int result = phCreateListFromFile(Id(root), &position, file.c_str(), 40, 0, kOwner);
        imported = position;
        return result;
    }

    const std::string file = Sandbox::Folder() / "list.xml";
    const Handle list = AddList(root, "List");
};

TEST_F(Storage, EveryKindOfValueComesBackExactly) {
    const Handle mode = Add(list, "Mode");
    AddChoices(mode, {{"Off", 0}, {"On", 1}});
    const Handle gain = Add(AddList(list, "<\"Odd\" & name>"), "Gain", {.type = ValueType::Double, .format = "%.1f"});
    const Handle texts = Add(list, "Texts", {.type = ValueType::String, .flags = ComponentFlag::ReadWrite, .count = 9});
    const Handle data = Add(list, "Data", {.type = ValueType::String, .flags = 0x807});
    // Copied before the values are written, so it can get them only from the file.
    const Handle target = Copy(list, "Target");
    Write(mode, 1);
    // The format shows this number as 0.3, so storing the displayed text would lose it. It takes
    // 17 significant digits to come back exactly.
    WriteTexts(gain, {"0.30000000000000004"});
    // Six texts are then written into the emptied property, while the copy was made with nine
    // values, so the load has to adjust the count too.
    Set(texts, Attribute::ValueCount, Int64Cell(0));
    // Markup, a lone blank, an empty text, a carriage return and bytes that are not valid UTF-8
    // are all things XML would drop, alter or reject if written as they are.
    WriteTexts(texts, {"<PropList>&", " ", "", "a\r\nb", "\xff\x01", "grün"});
    WriteBytes(data, "\0\xff<"s);

    ASSERT_EQ(Store(list), 0);
    ASSERT_EQ(Load(target), 0);
    // With the original gone, the restored lists cannot draw on it, and its name is free again
    // below root, where a second entry of the same name is refused.
    Delete(list);
    Handle imported = 0;
    ASSERT_EQ(Import(imported), 0);
    for (const Handle restored : {target, imported}) {
        EXPECT_EQ(Read(Find(restored, "Mode")), 1);
        EXPECT_EQ(Text(Find(restored, "Gain"), "%.17g"), "0.30000000000000004");
        EXPECT_EQ(Text(Find(restored, "Texts")), "<PropList>&, ,,a\r\nb,\xff\x01,grün");
        EXPECT_EQ(ReadBytes(Find(restored, "Data")), "\0\xff<"s);
    }
}

TEST_F(Storage, ValueIsAllTheCharacterDataOfItsElement) {
    Add(list, "Single");
    Add(list, "Several", {.count = 2});
    Add(list, "Name", {.type = ValueType::String});
    // Each markup is tried as the whole content, inside a Value element, and after other text.
    for (const auto& [markup, text] : kSplitTexts) {
        SCOPED_TRACE(markup);
        Put(std::string("<PropList><Property name='Single' type='int'>") + markup +
            "</Property><Property name='Several' type='int'><Value>5</Value><Value>" + markup +
            "</Value></Property><Property name='Name' type='string'> &lt;a&gt;<!-- x --> <?y?> " + markup +
            "</Property></PropList>");
        ASSERT_EQ(Load(list), 0);
        Handle imported = 0;
        ASSERT_EQ(Import(imported), 0);
        for (const Handle loaded : {list, imported}) {
            EXPECT_EQ(Text(Find(loaded, "Single")), text);
            EXPECT_EQ(Text(Find(loaded, "Several")), std::string("5,") + text);
            // The comment and the processing instruction add nothing, but the blanks around them
            // count: one before the comment's neighbour, then one after each, giving " <a>  "
            // ahead of the markup's own text.
            EXPECT_EQ(Text(Find(loaded, "Name")), std::string(" <a>  ") + text);
        }
        // Leaves root as it was for the next round's import.
        Delete(imported);
    }
}

TEST_F(Storage, ResultsAndMarkedListsAreNotRestoredButLockedSettingsAre) {
    const Handle info = AddList(list, "Info");
    const Handle properties[] = {Add(info, "Unstored"), Add(list, "Result", {.flags = ComponentFlag::ReadOnlyFixed}),
                                 Add(list, "Locked")};
    // Set only while storing. It is cleared before the load, so the value stays out because the
    // file lacks it and not because the load skips the list.
    SetFlag(info, ComponentFlag::NotStored, true);
    ASSERT_EQ(Store(list), 0);
    SetFlag(info, ComponentFlag::NotStored, false);
    // Locked after its 0 was stored. The owner can still write 1, and the load has to bring back
    // the 0.
    SetFlag(properties[2], ComponentFlag::Writable, false);
    for (const Handle property : properties) {
        Write(property, 1);
    }
    ASSERT_EQ(Load(list), 0);
    // The first two keep the 1 written after storing, and the locked one returns to its stored 0.
    EXPECT_THAT((std::vector{Read(properties[0]), Read(properties[1]), Read(properties[2])}), ElementsAre(1, 1, 0));
}

TEST_F(Storage, LoadGoesInPositionOrderWithHandlersLive) {
    const Handle offset = Add(list, "Offset");
    // With a maximum of 0, the 50 in the file is refused until the handler of Size raises the
    // limit to 100.
    Write(offset, 0, ValueIndex::Max);
    OnChange(Add(list, "Size"), [&](Handle) {
        // Steps does not exist before this handler runs, yet the file names it first, so applying
        // the entries in file order would miss it.
        Add(AddList(list, "Steps"), "Step0");
        return Write(offset, 100, ValueIndex::Max);
    });
    // The differing list name, the hierarchy table and the unknown property must not make the load
    // fail.
    Put(R"(<PropList name="Other">
             <HierarchyTable><HierarchyEntry name="Base"/></HierarchyTable>
             <PropList name="Steps"><Property name="Step0" type="int">4</Property></PropList>
             <Property name="Unknown" type="int">1</Property>
             <Property name="Offset" type="int">50</Property>
             <Property name="Size" type="int">1</Property>
           </PropList>)");
    ASSERT_EQ(Load(list), 0);
    EXPECT_EQ(Read(Find(list, "Step0")), 4);
    // Offset comes before Size in the list as well as in the file, so 50 can hold only if it is
    // applied after the handler has run.
    EXPECT_EQ(Read(offset), 50);
}

TEST_F(Storage, DerivedListStillFollowsAfterALoad) {
    const Handle gain = Add(list, "Gain");
    const Handle derived = Derive(list, "Derived");
    // Storing root puts both lists in the file. If the load wrote the derived value as an
    // override, the later write of 2 would no longer reach it.
    ASSERT_EQ(Store(root), 0);
    Write(gain, 1);
    ASSERT_EQ(Load(root), 0);
    Write(gain, 2);
    EXPECT_EQ(Read(Find(derived, "Gain")), 2);
}

TEST_F(Storage, RefusedValueIsReportedAndTheRestIsLoaded) {
    Add(list, "First");
    const Handle second = Add(list, "Second");
    Put(R"(<PropList><Property name="First" type="int">x</Property>
                     <Property name="Second" type="int">2</Property></PropList>)");
    // The x is no integer, which gives the error, but Second still receives its 2.
    EXPECT_EQ(Load(list), errInvalidValue);
    EXPECT_EQ(Read(second), 2);
    // With this flag the same unreadable value no longer makes the load fail.
    EXPECT_EQ(Load(list, StorageFlag::Loading), 0);
    Handle imported = 0;
    EXPECT_EQ(Import(imported), errInvalidFileContent);
    // The failed import leaves no half-built list below root.
    EXPECT_THAT(Names(root), ElementsAre("List"));
}

TEST_F(Storage, ValueThatAHandlerRefusesFailsTheLoadAndKeepsWhatWasHeld) {
    const Handle first = Add(list, "First");
    const Handle second = Add(list, "Second");
    const Handle third = Add(list, "Third");
    constexpr int kRefused = -1009;  // whatever a device answers
    OnChange(second, [](Handle) { return kRefused; });
    Put(R"(<PropList><Property name="First" type="int">1</Property><Property name="Second" type="int">2</Property>
                     <Property name="Third" type="int">x</Property></PropList>)");
    // Both rounds expect the same: the flag that hides an unreadable value does not hide a
    // handler's refusal.
    for (const std::uint32_t flags : {0U, std::uint32_t{StorageFlag::Loading}}) {
        // Reset, so that the 1 read below comes from this round's load.
        Write(first, 0);
        // The handler's own code is passed on, even though Third's x is an error as well.
        EXPECT_EQ(Load(list, flags), kRefused);
        EXPECT_EQ(Read(first), 1);
        EXPECT_EQ(Read(second), 0);
        EXPECT_EQ(Read(third), 0);
        EXPECT_EQ(Query(kTopLevel, Attribute::LastRefused).handle, second);
    }
}

TEST_F(Storage, MalformedFileChangesNothing) {
    const Handle value = Add(list, "Value");
    const std::string good = R"(<Property name="Value" type="int">1</Property>)";
    // Well-formed but nested 50000 levels deep, so it has to be refused for its depth without
    // exhausting the stack.
    std::string deep = "<PropList>" + good;
    for (const char* tag : {"<PropList name='n'>", "</PropList>"}) {
        for (int level = 0; level < 50000; ++level) {
            deep += tag;
        }
    }
    // The valid property comes first wherever there is one, so the value would become 1 if
    // anything were applied before the whole file was checked. B is not in the list, yet its bad
    // digits or unknown type still reject the file.
    for (const std::string& xml : {""s, "<PropList>" + good, "<Other>" + good + "</Other>", deep + "</PropList>",
                                   "<PropList>" + good + "<Property name='B' type='binary'>0g</Property></PropList>",
                                   "<PropList>" + good + "<Property name='B' type='float'/></PropList>"}) {
        Put(xml);
        // The nested text has about 1.5 million characters, so the message shows only its start.
        EXPECT_EQ(Load(list), errInvalidFileContent) << xml.substr(0, 200);
    }
    EXPECT_EQ(Read(value), 0);
}

TEST_F(Storage, FileNameGetsAnExtensionUnlessItHasOne) {
    const auto previous = std::filesystem::current_path();
    // Relative names now resolve inside the sandbox. The setting belongs to the whole process,
    // hence the restoring at the end.
    std::filesystem::current_path(Sandbox::Folder());
    // Neither a dot at the end nor one at the start counts as an extension, so both names get one
    // added.
    const std::tuple<const char*, std::uint32_t, const char*> cases[] = {
        {"my", 0, "my.xml"},
        {"my.set", 0, "my.set"},
        {"abc.", 0, "abc..xml"},
        {".abc", 0, ".abc.xml"},
        {"plain", StorageFlag::ExactFileName, "plain"}};
    for (const auto& [name, flags, expected] : cases) {
        EXPECT_EQ(phStoreList(Id(list), name, flags, 0, kOwner), 0);
        EXPECT_TRUE(std::filesystem::exists(expected)) << expected;
    }
    EXPECT_EQ(phStoreList(Id(list), "no/such/folder", 0, 0, kOwner), errCantAccessData);
    EXPECT_EQ(phLoadList(Id(list), "absent", 0, 0, kOwner), errCantAccessData);
    std::filesystem::current_path(previous);
}

TEST_F(Storage, KeyStoreKeepsScopesApart) {
    const Handle value = Add(list, "Value");
    const char* const name = "../odd/name";
    constexpr auto kFlags = StorageFlag::Registry;
    ASSERT_EQ(phStoreList(Id(list), name, kFlags, StorageScope::User, kOwner), 0);
    // The name comes back as a single child, so its slashes and dots are not taken as a path.
    EXPECT_THAT(os::Key::Settings(os::KeyScope::User).ChildNames(), ElementsAre(name));
    Write(value, 1);
    // Nothing was stored under this name for the machine, and the load does not fall back to the
    // user's entry.
    EXPECT_EQ(phLoadList(Id(list), name, kFlags, StorageScope::Machine, kOwner), errCantAccessData);
    EXPECT_EQ(phLoadList(Id(list), name, kFlags, StorageScope::User, kOwner), 0);
    EXPECT_EQ(Read(value), 0);
    EXPECT_EQ(phDeleteStored(name, kFlags, StorageScope::User, kOwner), 0);
    EXPECT_EQ(phStoredExists(name, kFlags, StorageScope::User, kOwner), errCantAccessData);
}

TEST_F(Storage, DocumentationFileCarriesTextsAndNoValues) {
    const Handle value = Add(list, "Value");
    // Keeps values out of a store, but the documentation text below it is written all the same.
    SetFlag(list, ComponentFlag::NotStored, true);
    Set(value, Attribute::DocString, TextCell("two\nlines"));
    ASSERT_EQ(Store(root, StorageFlag::Documentation), 0);
    Set(value, Attribute::DocString, TextCell("other"));
    Write(value, 1);
    ASSERT_EQ(Load(root, StorageFlag::Documentation), 0);
    EXPECT_STREQ(Query(value, Attribute::DocString).text, "two\nlines");
    // The value was 0 when the file was stored, so a 1 shows that the load left it alone.
    EXPECT_EQ(Read(value), 1);
}

}  // namespace
}  // namespace kq::test
