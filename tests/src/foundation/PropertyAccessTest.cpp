/*
 * Checks typed access to the property tree: how refused reads, writes and calls come back as
 * exceptions or error codes, and how methods are withdrawn while a call is running. The fixture
 * owns a list with one integer in it and is itself the object whose methods the tests register
 * there, so a call travels from a ComponentRef through the registered handler back into the
 * fixture.
 */
#include <gmock/gmock.h>

#include <future>

#include "foundation/ComponentScopes.h"
#include "foundation/Globals.h"
#include "foundation/Handlers.h"
#include "foundation/PropertyErrors.h"
#include "foundation/Sync.h"
#include "support/Sandbox.h"

namespace kq {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

class PropertyAccess : public testing::Test {
public:
    LogMsgWriter& Logger() const { return GetDriverLogger(); }
    // Subtraction tells swapped arguments apart: 5 - 3 gives 2, the other way round -2.
    int Subtract(int a, int b) const { return a - b; }
    void Fail() const { throw std::invalid_argument("not one of ours"); }
    // Tells the test that a call is under way, then holds it there until the test lets go.
    void Block() {
        m_entered.Set();
        m_release.WaitFor(kInfinite);
    }

protected:
    const OwnedList m_list{AddList(ComponentRef::TopLevel(), {.name = "Setting"})};
    const ComponentRef m_gain = AddInt(m_list, {.name = "Gain", .position = 3, .min = 1, .max = 9, .value = 5});
    CEvent m_entered;
    CEvent m_release;
};

TEST_F(PropertyAccess, FailuresBecomeTheirExceptions) {
    EXPECT_THAT([&] { m_gain.FindChild("Gone"); },
                ThrowsMessage<EComponentNotFound>(StrEq("EPropertyList: Component Gone is no member of list Setting")));
    EXPECT_THAT([&] { m_gain.WriteInt(10); }, ThrowsMessage<EValTooLarge>(StrEq("EProperty: Gain")));
    EXPECT_THAT([&] { m_gain.ReadInt(1); },
                ThrowsMessage<EProperty>(StrEq("Val ID range (-1 - -1) out of bounds for Gain")));
    EXPECT_THAT([&] { m_list.CreateList("Gain", 0, 3); },
                ThrowsMessage<EComponentAlreadyRegistered>(testing::HasSubstr("the name Gain is")));
    EXPECT_THAT([&] { ThrowPropHandlingError(kInvalidHandle, -2028); },
                ThrowsMessage<Ekq>(StrEq("unknown errorcode occurred during processing of component ")));
    // These two questions answer with an empty or false result where the calls above throw; 0 is
    // below the minimum of 1.
    EXPECT_FALSE(m_gain.EntryAt(4));
    EXPECT_FALSE(m_gain.IsIntValueAcceptable(0));
}

TEST_F(PropertyAccess, LongTextsAndBinaryDataArriveWhole) {
    const std::string text(20'000, 'x');
    EXPECT_EQ(AddString(m_list, {.name = "Text", .value = text}).ReadAsString(), text);
    const ComponentRef binary =
        AddString(m_list, {.name = "Bytes", .flags = ComponentFlag::ReadWrite | ComponentFlag::Binary});
    EXPECT_THAT(binary.ReadBinary(), ElementsAre());
    // The length of 3 counts, not the zero in the middle, at which a C string would end.
    EXPECT_THAT(binary.WriteBinaryString("a\0b", 3).ReadBinary(), ElementsAre('a', 0, 'b'));
}

TEST_F(PropertyAccess, WalkVisitsTheStartFirstAndInnerListsAfterTheirEntries) {
    // Position 0 puts Inner in front of Gain, which sits at 3.
    AddInt(AddList(m_list, {.name = "Inner", .position = 0}), {.name = "Leaf"});
    std::vector<std::string> names;
    VisitComponentTree(m_list, [&](ComponentRef component) { names.push_back(component.GetName()); });
    EXPECT_THAT(names, ElementsAre("Setting", "Leaf", "Inner", "Gain"));
}

TEST_F(PropertyAccess, HandlersCheckTheirCallAndLetNothingEscape) {
    PropertyAccess& self = *this;
    // The letters after the @ stand for the result and then for each parameter; a void method
    // without parameters still has one.
    const ComponentRef subtract = AddMethod<&PropertyAccess::Subtract>(m_list, self, {"Subtract@iii"});
    ParameterCell cells[] = {IntCell(5), IntCell(3)};
    EXPECT_EQ(subtract.Call(cells).i32, 2);
    EXPECT_EQ(subtract.Call({cells, 1}).i32, errParameterCountMismatch);
    EXPECT_EQ(subtract.Call().i32, errInputParameterInvalid);
    EXPECT_EQ(AddMethod<&PropertyAccess::Fail>(m_list, self, {"Fail@i"}).Call().i32, errInternalError);
    // The error comes back and not the 0 of the body.
    EXPECT_EQ(ObjectHandlerCall<PropertyAccess>(cells, 1, [](auto&) { return 0; }), errInvalidObjectHandle);
}

TEST_F(PropertyAccess, RefusingAdmitsNoMoreCallsAndRetiringAlsoWaitsForThoseInFlight) {
    PropertyAccess& self = *this;
    const ComponentRef block = AddMethod<&PropertyAccess::Block>(m_list, self, {"Block@i"});
    const ComponentRef fail = AddMethod<&PropertyAccess::Fail>(m_list, self, {"Fail@i"});
    // The futures of std::async wait in their destructors, so m_release has to be set before this
    // scope is left. An early return, as from an ASSERT, would hang the test.
    const auto call = std::async(std::launch::async, [&] { block.Call(); });
    m_entered.WaitFor(kInfinite);
    const auto refusing = std::async(std::launch::async, [&] { m_list.RefuseMethods(); });
    EXPECT_TRUE(
        test::Eventually([&] { return refusing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(phCallMethod(fail.Handle(), nullptr, 0, nullptr, Caller::Client), errMethodPtrInvalid);
    const auto retiring = std::async(std::launch::async, [&] { m_list.RetireMethods(); });
    // Block is still inside, so retiring cannot have finished, whereas refusing did not wait for
    // it.
    EXPECT_EQ(retiring.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    m_release.Set();
}

}  // namespace
}  // namespace kq
