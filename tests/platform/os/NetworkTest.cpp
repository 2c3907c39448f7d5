/*
 * Checks two helpers that don't depend on each other. One lists network adapters as narrowed by an
 * environment variable, and the other writes and reads fields in a chosen byte order, including
 * what happens where space runs out.
 */
#include <gtest/gtest.h>

#include <array>

#include "os/ByteCursor.h"
#include "os/NetworkAdapters.h"

namespace kq::os {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NetworkAdapters, ListIsNarrowedToWholeNames) {
    setenv("KQ_NETWORK_INTERFACES", "none,lo", 1);
    const std::vector<NetworkAdapter> adapters = ListNetworkAdapters();
    ASSERT_EQ(adapters.size(), 1U);
    EXPECT_TRUE(adapters[0].loopback);
    EXPECT_GT(adapters[0].mtu, 0);
    EXPECT_EQ(FormatIpv4(adapters[0].addresses.at(0).address), "127.0.0.1");
    EXPECT_EQ(FormatIpv4(adapters[0].addresses.at(0).DirectedBroadcast()), "127.255.255.255");

    // A part of the name and a longer name both miss. The variable is left at lo, since the
    // environment is shared by the whole process.
    setenv("KQ_NETWORK_INTERFACES", "l,lo0", 1);
    EXPECT_TRUE(ListNetworkAdapters().empty());
    setenv("KQ_NETWORK_INTERFACES", "lo", 1);
}

TEST(ByteCursor, FieldsFollowTheByteOrder) {
    Bytes bytes;
    // The number is the field's width: "abc" is cut to fit, and "a" is filled up with a zero that
    // the reader drops.
    ByteWriter(bytes, std::endian::big).U16(0x0102).Text("abc", 2);
    ByteWriter(bytes, std::endian::little).U32(0x01020304).Text("a", 2);
    EXPECT_EQ(bytes, (Bytes{1, 2, 'a', 'b', 4, 3, 2, 1, 'a', 0}));

    ByteReader reader(bytes, std::endian::little);
    EXPECT_EQ(reader.U16(), 0x0201);
    EXPECT_EQ(reader.Text(2), "ab");
    EXPECT_EQ(reader.U32(), 0x01020304U);
    EXPECT_EQ(reader.Text(2), "a");
    EXPECT_TRUE(reader.Ok());
}

TEST(ByteCursor, StepPastTheEndFailsForGood) {
    std::array<std::uint8_t, 3> space{7, 7, 7};
    // U32 needs four bytes where two are left, so it writes none of them. U8(3) would fit but is
    // refused, because the failure sticks.
    EXPECT_FALSE(ByteWriter(space, std::endian::big).U8(1).U32(2).U8(3).Ok());
    EXPECT_EQ(space, (std::array<std::uint8_t, 3>{1, 7, 7}));

    ByteReader reader(space, std::endian::big);
    reader.Skip(1);
    // At position 1, adding SIZE_MAX wraps round to 0, so a bounds check on that sum would let it
    // pass. The next U8 answers 0 and not the 7 that is still there.
    EXPECT_TRUE(reader.Bytes(SIZE_MAX).empty());
    EXPECT_EQ(reader.U8(), 0);
    EXPECT_FALSE(reader.Ok());
}

}  // namespace
}  // namespace kq::os
