/*
 * Checks how lists hold their entries, how handles and ids behave once they are stale or used up,
 * and how derived lists follow their source. A handle combines a list id with a position, so
 * entries stay where they are put and gaps remain when others go. A derived list passes on what
 * its source holds until an entry overrides it, through several levels if need be, while a copy is
 * independent from the start. The derivation tests depend on the order of their writes, since an
 * override lasts for the rest of the test.
 */
#include "Fixture.h"

namespace kq::test {
namespace {

using ::testing::ElementsAre;
using Lists = PropertyTree;
using Derivation = PropertyTree;

TEST_F(Lists, AreSparseAndEntriesNeverShift) {
    const Handle five = Add(root, "Five", {.position = 5});
    const Handle two = AddList(root, "Two", 2);
    // Appending goes behind the last entry, so after 5 comes 6, although lower positions are free.
    // FirstFree takes 0.
    const Handle six = Add(root, "Six");
    const Handle zero = Add(root, "Zero", {.position = InsertPosition::FirstFree});
    EXPECT_EQ(six, EntryHandle(Id(root), 6));
    // A sibling's handle serves as well as the list id to name a position in the same list.
    EXPECT_EQ(zero, EntryHandle(five, 0));
    EXPECT_THAT(Names(root), ElementsAre("Zero", "Two", "Five", "Six"));

    Delete(two);
    EXPECT_FALSE(IsValid(two));
    EXPECT_EQ(Query(zero, Attribute::NextSibling).handle, five);
    EXPECT_EQ(Query(zero, Attribute::LastSibling).handle, six);
    EXPECT_EQ(Query(six, Attribute::SiblingByName, TextCell("Five")).handle, five);
    EXPECT_EQ(Query(six, Attribute::Parent).handle, root);
    EXPECT_EQ(Query(root, Attribute::EntryCount).i32, 3);
    // The last entry is at 6, so appending would use 7. With 0 taken and 2 freed, the lowest gap
    // is 1.
    EXPECT_EQ(Query(root, Attribute::AppendPosition).i32, 7);
    EXPECT_EQ(Query(root, Attribute::FirstFreePosition).i32, 1);
    EXPECT_EQ(Query(kTopLevel, Attribute::FirstSibling).handle, root);
}

TEST_F(Lists, FullListRefusesMoreAndReusesWhatIsFreed) {
    constexpr int kCapacity = 0xFFFF;  // the position of the list itself ends the entries
    const Handle list = AddList(root, "Full");
    std::vector<Handle> entries;
    for (int i = 0; i < kCapacity; ++i) {
        // As there are no gaps, both ways give the next position, so entries[i] sits at position
        // i.
        entries.push_back(
            Add(list, std::to_string(i).c_str(), {.position = i % 2 ? kAppend : int{InsertPosition::FirstFree}}));
    }
    // Returns the code, where Add would report the refusal as a test failure.
    const auto add = [&](const char* name, int position) {
        return phCreateProperty(Id(list), name, ValueType::Int, 1, ComponentFlag::ReadWrite, nullptr, &position,
                                kOwner);
    };
    EXPECT_EQ(add("More", kAppend), errListEntryOccupied);
    EXPECT_EQ(add("More", InsertPosition::FirstFree), errListEntryOccupied);

    // Frees two gaps in the middle and the last two positions, none of them in ascending order.
    for (const int freed : {100, 7, kCapacity - 1, kCapacity - 2}) {
        EXPECT_EQ(phRemoveEntry(entries[freed], kOwner), 0);
    }
    EXPECT_EQ(Query(list, Attribute::FirstFreePosition).i32, 7);
    EXPECT_EQ(Query(list, Attribute::AppendPosition).i32, kCapacity - 2);
    // Appending first uses the free tail, 65533 and 65534, and only then the gaps from the lowest
    // up, 7 and 100.
    const int expected[] = {kCapacity - 2, kCapacity - 1, 7, 100};
    for (const int position : expected) {
        EXPECT_EQ(PositionOf(Add(list, ("Again" + std::to_string(position)).c_str())), position);
    }
    EXPECT_EQ(add("More", InsertPosition::FirstFree), errListEntryOccupied);
}

TEST_F(Lists, RefuseAnInsertionThatCannotHold) {
    const Handle inner = AddList(root, "Inner");
    const auto insert = [](ListId parent, ListId list, int position) {
        return phInsertIntoList(parent, list, &position, kOwner);
    };
    ListId namesake = 0, derived = 0;
    ASSERT_EQ(phCreateList(&namesake, "Inner", 0, 3, kOwner), 0);
    ASSERT_EQ(phDeriveList(&derived, Id(inner), "Derived", kOwner), 0);

    EXPECT_EQ(insert(Id(root), namesake, kAppend), errComponentAlreadyRegistered);
    // The refused list still exists and can be used further.
    EXPECT_STREQ(Query(namesake, Attribute::Name).text, "Inner");
    // Position 0 of root is held by Inner.
    EXPECT_EQ(insert(Id(root), derived, 0), errListEntryOccupied);
    EXPECT_EQ(insert(namesake, Id(inner), kAppend), errComponentHasOwnerAlready);
    EXPECT_EQ(insert(namesake, namesake, kAppend), errUnsupportedOperation);
    EXPECT_EQ(insert(Id(inner), derived, kAppend), errUnsupportedOperation);  // it would have to contain itself
    // Reuses the variable for a new list, this time derived from the one that is not inserted
    // anywhere.
    ASSERT_EQ(phDeriveList(&derived, namesake, "Derived", kOwner), 0);
    EXPECT_EQ(insert(derived, namesake, kAppend), errUnsupportedOperation);  // or its own source
    // A list's handle does not pass for its id.
    EXPECT_EQ(insert(inner, derived, kAppend), errInvalidListID);
}

TEST_F(Lists, MisuseGetsItsErrorCode) {
    const Handle gone = AddList(root, "Gone");
    const Handle stale = Add(gone, "Stale");
    Delete(gone);
    // Created right after the deletion and also at position 0. If the freed id is given out again,
    // the stale handle must still not reach this property.
    const Handle number = Add(AddList(root, "Successor"), "Number");
    CellValue slot{};

    EXPECT_EQ(Write(stale, 1), errComponentIDInvalid);
    EXPECT_EQ(TryRead(kInvalidHandle, slot), errComponentIDInvalid);
    EXPECT_FALSE(IsValid(kInvalidHandle));
    EXPECT_EQ(Write(root, 1), errNotAProperty);
    EXPECT_EQ(TryQuery(number, Attribute::FirstChild), errNotAList);
    EXPECT_EQ(TryQuery(number, Attribute::SiblingByName, TextCell("None")), errComponentNotFound);
    EXPECT_EQ(TryQuery(number, Attribute::SiblingByName, TextCell(nullptr)), errInvalidInputParameter);
    EXPECT_EQ(TryQuery(number, Attribute{999}), errUnsupportedParameter);
    EXPECT_EQ(TryRead(number, slot, ValueType::Pointer), errInvalidValueType);
    EXPECT_EQ(phReadValues(number, nullptr, 0, kOwner), errInvalidInputParameter);
    EXPECT_EQ(WriteTexts(number, {nullptr}), errInvalidInputParameter);
    EXPECT_EQ(phSetAttribute(number, Attribute::Flags, nullptr, 0, kOwner), errWrongParamCount);
    EXPECT_EQ(phCallMethod(number, nullptr, 0, nullptr, kOwner), errNotAMethod);
    EXPECT_EQ(phDeleteList(kInvalidHandle, kOwner), errInvalidListID);
    EXPECT_EQ(phDeleteList(kTopLevel, kOwner), errUnsupportedOperation);
    // Nothing was locked, so there is nothing to unlock.
    EXPECT_EQ(phUnlockGlobal(), errUnsupportedOperation);
}

TEST_F(Lists, IdsRunOutCleanlyAndComeBack) {
    const Handle pair = AddList(root, "Pair");
    AddList(pair, "Inner");
    std::vector<ListId> lists;
    ListId list = 0;
    // The size check ends the loop should creation never fail, and the assertion below then
    // reports it.
    while (lists.size() <= 0xFFFF && phCreateList(&list, "Filler", 0, 3, kOwner) == 0) {
        lists.push_back(list);
    }
    ASSERT_LT(lists.size(), 0xFFFF);

    EXPECT_EQ(phDeleteList(lists.back(), kOwner), 0);
    // Just one id is free, but Pair and Inner need one each. The creation that follows succeeds
    // only if the failed copy has given back what it took.
    EXPECT_EQ(phCopyList(&list, Id(pair), nullptr, kOwner), errInvalidListID);  // needs two
    // Overwrites the deleted id, so the clean-up loop covers the new list too.
    EXPECT_EQ(phCreateList(&lists.back(), "Filler", 0, 3, kOwner), 0);
    for (const ListId filler : lists) {
        phDeleteList(filler, kOwner);
    }
}

TEST_F(Lists, SearchAndSelectorsStayWithinTheirOwnCopy) {
    const Handle camera = AddList(root, "Camera");
    Add(AddList(camera, "Deep"), "Gain");
    const Handle gain = Add(camera, "Gain");
    // Deep comes first and holds a Gain of its own, but the direct entry wins.
    EXPECT_EQ(Find(camera, "Gain"), gain);
    // The list being searched is not among its own results.
    EXPECT_EQ(Find(camera, "Camera"), kInvalidHandle);

    ASSERT_EQ(phLinkSelector(Add(camera, "GainSelector"), gain, kOwner), 0);
    const Handle copy = Copy(camera, "Copy");
    const Handle selector = Find(copy, "GainSelector");
    // The link inside the copy leads to the copy's Gain, not to the original's. Index 1 is past
    // the single linked property and gives kInvalidHandle.
    EXPECT_EQ(Query(selector, Attribute::SelectedFeature, IntCell(0)).handle, Find(copy, "Gain"));
    EXPECT_EQ(Query(selector, Attribute::SelectedFeature, IntCell(1)).handle, kInvalidHandle);
}

TEST_F(Derivation, FollowsTransitivelyUntilOverriddenWhileACopyDoesNot) {
    const Handle source = AddList(root, "Template");
    const Handle gain = Add(AddList(source, "Camera"), "Gain");
    const Handle base = Derive(source, "Base");
    const Handle baseGain = Find(base, "Gain");
    const Handle childGain = Find(Derive(base, "Child"), "Gain");
    const Handle copyGain = Find(Copy(base, "Copy"), "Gain");

    Write(gain, 3);
    EXPECT_EQ(Read(childGain), 3);
    // Overrides the value in Base. The 5 written to the template later stops there, so Child keeps
    // reading 4. The write does not travel up either, so the template still has 3.
    Write(baseGain, 4);
    EXPECT_EQ(Read(gain), 3);
    Write(gain, 5);
    EXPECT_EQ(Read(childGain), 4);
    // Taken before any of the writes, so it still has its initial 0.
    EXPECT_EQ(Read(copyGain), 0);

    SetFlag(baseGain, ComponentFlag::Invisible, false);
    SetFlag(gain, ComponentFlag::Invisible | ComponentFlag::ValueList, true);
    // Base has overridden the value but not the maximum, choices or user data, so these still pass
    // through to Child. Its 4 now shows as Four because the template gained that choice.
    Write(gain, 9, ValueIndex::Max);
    AddChoices(gain, {{"Four", 4}});
    Set(gain, Attribute::UserData, PointerCell(this));
    EXPECT_EQ(Query(childGain, Attribute::Flags).i32, 0x47);
    EXPECT_EQ(Read(childGain, ValueIndex::Max), 9);
    EXPECT_EQ(Text(childGain), "Four");
    EXPECT_EQ(Query(childGain, Attribute::UserData).pointer, this);
    EXPECT_EQ(Query(copyGain, Attribute::UserData).pointer, nullptr);

    EXPECT_EQ(Query(base, Attribute::Source).handle, source);
    // A component without a source answers itself, and so does the Gain that Base has overridden.
    EXPECT_EQ(Query(source, Attribute::Source).handle, source);
    EXPECT_EQ(Query(baseGain, Attribute::Source).handle, baseGain);
}

TEST_F(Derivation, EntriesComeAndGoWithTheSourceBesideOwnOnes) {
    const Handle source = AddList(root, "Template");
    const Handle base = Derive(source, "Base");
    const Handle child = Derive(base, "Child");
    Add(base, "Own");
    // Added after both derivations, and still appears in each of them, behind the entry Base
    // already had. Own in turn reaches Child but not the template.
    const Handle later = AddList(source, "Later");
    Write(Add(later, "Value"), 7);
    EXPECT_THAT(Names(source), ElementsAre("Later"));
    EXPECT_THAT(Names(child), ElementsAre("Own", "Later"));
    EXPECT_EQ(Read(Find(child, "Value")), 7);

    Delete(later);
    EXPECT_THAT(Names(child), ElementsAre("Own"));
    Delete(base);
    // Deleting the middle list does not take Child's entries with it. Child keeps them and has no
    // source from then on.
    EXPECT_EQ(Write(Find(child, "Own"), 1), 0);
    EXPECT_EQ(Query(child, Attribute::Source).handle, child);
}

TEST_F(Derivation, ChangeCountersCoverTheSubtreeAndTellListsApart) {
    const Handle source = AddList(root, "Template");
    Add(source, "BasedOn");
    const Handle gain = Add(AddList(source, "Camera"), "Gain");
    const Handle base = Derive(source, "Base");
    const Handle other = Derive(source, "Other");
    const Handle firstEntry = Find(base, "BasedOn");
    // Tells whether an action moves the counter of BasedOn, although the actions touch Gain in the
    // nested list beside it.
    const auto changes = [&](const std::function<void()>& action) {
        const std::int64_t before = Counter(firstEntry);
        action();
        return Counter(firstEntry) != before;
    };

    EXPECT_TRUE(changes([&] { Write(gain, 1); }));
    // Both lists have seen the same change, yet their counters differ, so a counter cannot be
    // mistaken for that of another list.
    EXPECT_NE(Counter(base), Counter(other));
    // Writing the value already held is no change.
    EXPECT_FALSE(changes([&] { Write(gain, 1); }));
    // An override in the sibling derivation does not concern Base.
    EXPECT_FALSE(changes([&] { Write(Find(other, "Gain"), 2); }));
    // Marking the source as out of date counts although no value changes.
    EXPECT_TRUE(changes([&] { Set(gain, Attribute::OutOfDate); }));
}

}  // namespace
}  // namespace kq::test
