/*
 * Checks what a property accepts, how it converts and what it hands back: write rights, limits,
 * choices, texts, binary data and the lifetime of texts that were read. Most steps write as owner
 * or client, compare the result code and then read back, to show that a refused write left nothing
 * behind. Limits and choices stay in force for the rest of a test, so the order of the writes
 * matters.
 */
#include <thread>

#include "Fixture.h"

namespace kq::test {
namespace {

using namespace std::string_literals;
using Values = PropertyTree;

TEST_F(Values, OnlyTheOwnerWritesReadOnlyAndResizesFixedProperties) {
    const Handle result = Add(root, "Result", {.flags = ComponentFlag::ReadOnlyFixed});
    EXPECT_EQ(Write(result, 1, 0, kClient), errNoWriteRights);
    EXPECT_EQ(Write(result, 1), 0);

    const Handle fixed = Add(root, "Fixed", {.flags = ComponentFlag::ReadWriteFixed | ComponentFlag::Invisible});
    EXPECT_EQ(Write(fixed, 1, 0, kClient), 0);
    // Being allowed to write the value does not let a client change its limits.
    EXPECT_EQ(Write(fixed, 1, ValueIndex::Max, kClient), errNoWriteRights);
    // The property holds one value, so index 1 is out of bounds even for the owner.
    EXPECT_EQ(Write(fixed, 1, 1), errValIDOutOfBounds);
    // Two texts would make the property grow, which its fixed size allows only the owner to do.
    EXPECT_EQ(WriteTexts(fixed, {"2", "3"}, kClient), errNoModifySizeRights);
    EXPECT_EQ(WriteTexts(fixed, {"2", "3"}), 0);
    EXPECT_EQ(Text(fixed), "2,3");
}

TEST_F(Values, SeveralAreWrittenWhollyOrNotAtAll) {
    const Handle table = Add(root, "Table", {.flags = ComponentFlag::ReadWrite});
    Write(table, 9, ValueIndex::Max);
    EXPECT_EQ(WriteTexts(table, {"1", "2", "3"}, kClient), 0);
    // Replaces the first two values and leaves the third, so the table holds 4,5,3.
    EXPECT_EQ(WriteTexts(table, {"4", "5"}, kClient), 0);
    // Only the 10 exceeds the maximum of 9, but 6, 7 and 8 must not be written either.
    EXPECT_EQ(WriteTexts(table, {"6", "7", "8", "10"}, kClient), errValTooLarge);
    EXPECT_EQ(Text(table), "4,5,3");
}

TEST_F(Values, LimitsAndStepsBindWritesButNotTheCurrentValue) {
    const Handle width = Add(root, "Width");
    EXPECT_EQ(Write(width, 0, ValueIndex::Max), 0);
    // Accepted although it lies above both the maximum of 0 and the current value of 0: setting a
    // limit checks neither.
    EXPECT_EQ(Write(width, 6, ValueIndex::Min), 0);
    Write(width, 30, ValueIndex::Max);
    Write(width, 4, ValueIndex::Step);
    // Steps count from the minimum: 6, 10, 14 and so on up to 30. So 12 is off the grid, while 34
    // is on it but above the maximum.
    const std::pair<int, int> cases[] = {
        {5, errValTooSmall}, {6, 0}, {12, errInvalidValue}, {30, 0}, {34, errValTooLarge}};
    for (const auto& [value, result] : cases) {
        EXPECT_EQ(Write(width, value, 0, kClient), result) << value;
    }

    const Handle gain = Add(root, "Gain", {.type = ValueType::Double});
    Write(gain, 2, ValueIndex::Step);
    Write(gain, 3, ValueIndex::Max);
    // Gain has a step of 2 but no minimum, and 0.3 is accepted all the same.
    EXPECT_EQ(WriteTexts(gain, {"0.3"}, kClient), 0);
    EXPECT_EQ(WriteTexts(gain, {"3.01"}), errValTooLarge);
    // Not-a-number compares false with every limit, so a range check alone would let it through.
    EXPECT_EQ(WriteTexts(gain, {"nan"}), errInvalidValue);
    EXPECT_EQ(Query(gain, Attribute::HasValue, IntCell(ValueIndex::Min)).i32, 0);
}

TEST_F(Values, WhatTheOwnerReportsOfADeviceIgnoresTheLimitsButNotTheChoices) {
    const Handle exposure = Add(root, "Exposure");
    Write(exposure, 20, ValueIndex::Max);
    EXPECT_EQ(Write(exposure, 30, 0, kOwner, WriteMode::Reported), 0);
    EXPECT_EQ(Read(exposure), 30);
    EXPECT_EQ(Write(exposure, 30, 0, kClient, WriteMode::Reported), errNoWriteRights);
    // The value is already 30, yet a plain write of the same number is still held to the maximum
    // of 20.
    EXPECT_EQ(Write(exposure, 30, 0, kClient), errValTooLarge);

    const Handle mode = Add(root, "Mode");
    AddChoices(mode, {{"Off", 0}, {"On", 1}});
    EXPECT_EQ(Write(mode, 2, 0, kOwner, WriteMode::Reported), errInvalidValue);
}

TEST_F(Values, DictionaryNamesAndRestrictsValues) {
    const Handle mode = Add(root, "Mode");
    // The second Left replaces the 8 with 1 and keeps its place in front. Top and Upper share the
    // value 2.
    AddChoices(mode, {{"Left", 8}, {"Top", 2}, {"Upper", 2}, {"Left", 1}});
    EXPECT_EQ(Read(mode), 1);
    EXPECT_EQ(Write(mode, 3), errInvalidValue);
    EXPECT_EQ(WriteTexts(mode, {"Upper"}), 0);
    // Upper was written, but the first name with the value 2 is shown.
    EXPECT_EQ(Text(mode), "Top");

    SetFlag(mode, ComponentFlag::CombinableBits, true);
    // 5 is 4 plus 1, and no choice supplies the 4.
    EXPECT_EQ(Write(mode, 5), errInvalidValue);
    EXPECT_EQ(WriteTexts(mode, {"Top|Left"}), 0);
    // Both bits together make 3, and the names follow the order of the dictionary, not that of the
    // text written.
    EXPECT_EQ(Text(mode), "Left | Top");

    ASSERT_EQ(phDictRemove(mode, "Top", kOwner), 0);
    CellValue texts[2], numbers[2];
    ValueBuffer textBuffer{ValueType::String, 2, texts}, numberBuffer{ValueType::Int64, 2, numbers};
    ASSERT_EQ(phDictRead(mode, &textBuffer, &numberBuffer, kClient), 0);
    // Upper has moved up to index 1 behind Left.
    EXPECT_STREQ(texts[1].text, "Upper");
    EXPECT_EQ(numbers[1].i64, 2);
    ASSERT_EQ(phDictClear(mode, kOwner), 0);
    // Without choices the value remains and is shown as a number.
    EXPECT_EQ(Text(mode), "3");
}

TEST_F(Values, TextsConvertBothWays) {
    // A leading zero does not mean octal, and hexadecimal may fill all 32 bits while decimal has
    // to fit the signed range. Text from the format, such as ms, is accepted on input. Formats
    // that do not suit the type fall back to the plain number, and a string is never treated as a
    // format. Refused texts leave the initial 0.
    const struct {
        ValueType type;
        const char* format;
        const char* written;
        int result;
        const char* shown;
    } cases[] = {
        {ValueType::Int, "", " 010 ", 0, "10"},
        {ValueType::Int, "0x%08x", "0x80000001", 0, "0x80000001"},
        {ValueType::Int, "%d ms", "-25 ms", 0, "-25 ms"},
        {ValueType::Int, "", "2147483648", errValTooLarge, "0"},
        {ValueType::Int, "", "1.5", errInvalidValue, "0"},
        {ValueType::Int, "%s%s%n", "7", 0, "7"},
        {ValueType::Int64, "0x%x", "0x123456789a", 0, "0x123456789a"},
        {ValueType::Int64, "%I64d", "-99999999999", 0, "-99999999999"},
        {ValueType::Double, "", "0.1", 0, "0.1"},
        {ValueType::Double, "%.2f %%", "12.5 %", 0, "12.50 %"},
        {ValueType::Double, "%n", "2", 0, "2"},
        {ValueType::String, "", "100%d", 0, "100%d"},
    };
    for (const auto& [type, format, written, result, shown] : cases) {
        // The written text doubles as the property's name, so each has to be unique. The lookups
        // below rely on it.
        const Handle property = Add(root, written, {.type = type, .format = format});
        EXPECT_EQ(WriteTexts(property, {written}), result) << written;
        EXPECT_EQ(Text(property), shown);
    }
    // A format given with the call takes precedence over the property's own.
    EXPECT_EQ(Text(Find(root, "0.1"), "%.3f"), "0.100");
    CellValue slot{};
    // Too small for 32 bits, so the read is refused instead of cutting the number off.
    EXPECT_EQ(TryRead(Find(root, "-99999999999"), slot, ValueType::Int), errValTooSmall);
    EXPECT_EQ(TryRead(Find(root, "-25 ms"), slot, ValueType::Int64), 0);
    EXPECT_EQ(slot.i64, -25);
}

TEST_F(Values, BinaryDataKeepsItsZerosAndSmallBuffersAreRefused) {
    const Handle data = Add(root, "Data", {.type = ValueType::String, .flags = 0x807});
    const std::string large = std::string(3 << 20, '\0') + "end";
    ASSERT_EQ(WriteBytes(data, large), 0);
    // Compared as a condition, so that a failure does not print three megabytes.
    EXPECT_TRUE(ReadBytes(data) == large);

    // Text written to binary data is read as hexadecimal, here the three bytes 00, ff and 41.
    ASSERT_EQ(WriteTexts(data, {"0x00ff41"}), 0);
    EXPECT_EQ(ReadBytes(data), "\0\xff\x41"s);
    EXPECT_EQ(Text(data), "0x00ff41");
    char buffer[8];
    std::uint64_t size = sizeof buffer;
    EXPECT_EQ(phReadAsText(data, nullptr, buffer, &size, 0, kClient), errInputBufferTooSmall);
    // Eight characters and the terminator need 9 bytes, one more than the buffer has, and the size
    // reports the need.
    EXPECT_EQ(size, 9);
    EXPECT_EQ(phReadBinary(data, buffer, 2, 0, kClient), errInputBufferTooSmall);
}

TEST_F(Values, ValueLockKeepsTextsAliveAndExcludesNobody) {
    const char* const first = "a text that is too long to be stored in place";
    const Handle name = Add(root, "Name", {.type = ValueType::String});
    WriteTexts(name, {first});
    CellValue slot{};
    phLockValues(0);
    ASSERT_EQ(TryRead(name, slot, ValueType::String), 0);
    // Writes and removes the property while this thread holds its lock. If the lock excluded
    // others, the join would never return.
    std::thread([&] {
        phLockValues(0);
        WriteTexts(name, {"another text of about the same length as that"});
        phRemoveEntry(name, kOwner);
        phUnlockValues();
    }).join();
    // The property is gone, but the text stays readable until this thread releases its own lock.
    EXPECT_STREQ(slot.text, first);
    phUnlockValues();
}

}  // namespace
}  // namespace kq::test
