/*
 * Checks the callbacks of a property tree: methods, change handlers, read callbacks and
 * validators. Lists can be derived from others, and a derived property follows its source until it
 * is written itself, so one write may concern handlers in several lists. The caller decides what a
 * handler's refusal means: a client's write fails and is taken back together with what the
 * handlers changed, while an owner's write stands. The later tests let several threads write,
 * read, derive and delete at once, often from inside callbacks, and would hang if a lock were held
 * across a callback.
 */
#include <array>
#include <atomic>
#include <latch>
#include <thread>
#include <utility>

#include "Fixture.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Calls : public PropertyTree {
protected:
    // The recording handler answers -1 on purpose: writes made as the owner must succeed all the
    // same.
    Handle Record(Handle component) {
        return OnChange(component, [this](Handle changed) {
            m_changed.push_back(changed);
            return -1;
        });
    }
    // Empties the record as well, so each expectation covers only what happened since the previous
    // one.
    std::vector<Handle> TakeRecorded() { return std::exchange(m_changed, {}); }

    const Handle list = AddList(root, "List");
    const Handle value = Add(list, "Value");

private:
    std::vector<Handle> m_changed;
};

TEST_F(Calls, MethodGetsItsOwnHandleAndTheCallersCells) {
    const auto body = [](Handle method, void*, const ParameterCell* context, std::size_t, ParameterCell* parameters,
                         std::size_t) {
        parameters->value.handle = method;
        // Deletes the derived list that holds the running method. The call must still finish and
        // hand over its result.
        Delete(Query(method, Attribute::Parent).handle);
        return reinterpret_cast<std::intptr_t>(context->value.pointer);
    };
    // The body captures nothing, so the fixture reaches it as context and comes back as the
    // result.
    AddMethod(list, "GetInstance@p", body, this);
    const Handle method = Find(Derive(list, "Derived"), "GetInstance@p");
    ParameterCell parameter;
    CellValue result{};
    ASSERT_EQ(phCallMethod(method, &parameter, 1, &result, kClient), 0);
    // The handle is that of the derived entry which was called, not of the method it was derived
    // from, and it arrives through the caller's own cell.
    EXPECT_EQ(parameter.value.handle, method);
    EXPECT_EQ(result.pointer, this);
}

TEST_F(Calls, HandlersFireOnRealChangesInEachListThatChanged) {
    const Handle derived = Derive(list, "Derived");
    const Handle derivedValue = Find(derived, "Value");
    const Handle method = Record(value);
    Record(list);
    EXPECT_THAT(TakeRecorded(), IsEmpty());

    EXPECT_EQ(Write(value, 1), 0);
    // First the written property and its list hear of it, then the derived pair, whose value
    // changed with its source.
    EXPECT_THAT(TakeRecorded(), ElementsAre(value, list, derivedValue, derived));
    // The derived value is 1 already by following its source, so this is no change; neither is a
    // new maximum or the mark set below.
    Write(derivedValue, 1);
    Write(value, 5, ValueIndex::Max);
    Set(derivedValue, Attribute::OutOfDate);
    EXPECT_THAT(TakeRecorded(), IsEmpty());
    // The mark set above makes the next write count as a change although the value stays 1. That
    // write clears it, so the second one is silent.
    Write(derivedValue, 1);
    Write(derivedValue, 1);
    EXPECT_THAT(TakeRecorded(), ElementsAre(derivedValue, derived));

    ASSERT_EQ(phRemoveEntry(method, kOwner), 0);
    Write(value, 2);
    // The derived value has been written itself and no longer follows, so its list stays silent;
    // the handler of the value is gone.
    EXPECT_THAT(TakeRecorded(), ElementsAre(list));
}

TEST_F(Calls, HeldHandlersFireOnceWhenReleased) {
    const Handle derived = Derive(list, "Derived");
    Record(list);
    // While held, the two writes are only noted. Release then makes one call per list, and a
    // second release finds nothing left to report.
    Set(list, Attribute::HoldHandlers, IntCell(1));
    Write(value, 1);
    Write(value, 2);
    EXPECT_THAT(TakeRecorded(), IsEmpty());
    Set(list, Attribute::HoldHandlers, IntCell(0));
    Set(list, Attribute::HoldHandlers, IntCell(0));
    EXPECT_THAT(TakeRecorded(), ElementsAre(list, derived));
}

TEST_F(Calls, ClientWriteFailsWithTheFirstRefusalAndKeepsWhatWasHeld) {
    const Handle values = Add(list, "Values", {.flags = ComponentFlag::ReadWrite, .count = 3});
    const Handle derivedValues = Find(Derive(list, "Derived"), "Values");
    std::vector<std::pair<Handle, std::string>> seen;
    // Captured by reference, so the test can later switch the refusing handler to consent.
    int refusal = errInvalidValue;
    OnChange(values, [&](Handle changed) {
        seen.emplace_back(changed, Text(changed));
        return 0;
    });
    OnChange(list, [&](Handle) { return refusal; });
    OnChange(list, [&](Handle changed) {
        seen.emplace_back(changed, "later");
        return 0;
    });
    const auto write = [&](Caller caller) {
        CellValue slots[] = {{.i32 = 7}, {.i32 = 8}, {.i32 = 9}, {.i32 = 10}};
        const ValueBuffer buffer{ValueType::Int, 4, slots};
        // Writes four values from index 1 on, which makes the three values five: 0,7,8,9,10.
        return phWriteValues(values, &buffer, 1, WriteMode::Plain, nullptr, 0, caller);
    };

    // The handler before the refusal hears of the new values and then of the old ones; the one after hears nothing.
    EXPECT_EQ(write(kClient), errInvalidValue);
    // Taking the write back restores the number of values too, not just their contents.
    EXPECT_EQ(Text(values), "0,0,0");
    EXPECT_EQ(Text(derivedValues), "0,0,0");
    EXPECT_THAT(seen, ElementsAre(std::pair(values, "0,7,8,9,10"), std::pair(values, "0,0,0")));
    EXPECT_EQ(Query(kTopLevel, Attribute::LastRefused).handle, values);

    // The derived list still follows, and so does a client's resize.
    EXPECT_EQ(Write(values, 4), 0);
    // Restoring must not count as a write of the derived property, or it would have stopped
    // following here.
    EXPECT_EQ(Text(derivedValues), "4,0,0");
    EXPECT_EQ(phSetAttribute(values, Attribute::ValueCount, std::array{Int64Cell(1)}.data(), 1, kClient),
              errInvalidValue);
    EXPECT_EQ(Text(values), "4,0,0");

    // The owner's own write stands whatever the handlers answer, and so does a value that a handler writes itself.
    seen.clear();
    EXPECT_EQ(write(kOwner), 0);
    EXPECT_EQ(Text(values), "4,7,8,9,10");
    // For an owner's write the refusal does not end the round, so the handler behind it is called
    // as well.
    EXPECT_EQ(seen.back().second, "later");
    refusal = 0;
    OnChange(values, [&](Handle changed) { return Read(changed) == 1 ? errInvalidValue : 0; });
    // For 2 the handler writes 3 itself and then answers 0 - 1 = -1, so the write fails, yet the 3
    // remains instead of the old 4.
    OnChange(values, [&](Handle changed) { return Read(changed) == 2 ? Write(changed, 3) - 1 : 0; });
    EXPECT_EQ(Write(values, 1, 0, kClient), errInvalidValue);
    EXPECT_EQ(Read(values), 4);
    EXPECT_EQ(Write(values, 2, 0, kClient), -1);
    EXPECT_EQ(Read(values), 3);
}

TEST_F(Calls, ARefusalTakesBackWhatItsHandlersWroteElsewhereAndTellsTheirHandlers) {
    const Handle side = AddList(root, "Side");
    const Handle mapped = Add(side, "Mapped");    // where the handler maps the value
    const Handle fetched = Add(side, "Fetched");  // what a device holds, as a read callback finds it
    const Handle cache = Add(side, "Cache");      // where that read callback puts it
    const Handle inDerived = Find(Derive(side, "Derived"), "Mapped");
    int device = 0;  // holds what the handler of "Mapped" sends
    OnChange(mapped, [&](Handle changed) {
        device = Read(changed);
        return 0;
    });
    // Stores the device's value plus one, so the cache can be told from "Mapped". What a read
    // callback writes is knowledge about the device and outlasts a refusal.
    AttachCallback(fetched, CallbackKind::Read, [&](Handle) { return Write(cache, device + 1); });
    // For 3 this writes 30 and then 300 to "Mapped" and lets the cache become 301 before it
    // refuses.
    OnChange(value, [&](Handle changed) -> int {
        const int wanted = Read(changed);
        Write(mapped, wanted * 10);
        if (wanted == 4) {
            // Joining inside the handler works only if another thread can write while this write
            // is still undecided.
            std::thread([&] { Write(mapped, 7); }).join();
            return errInvalidValue;
        }
        Write(mapped, wanted * 100);
        Read(fetched);
        return wanted == 3 ? int{errInvalidValue} : 0;
    });

    EXPECT_EQ(Write(value, 2, 0, kClient), 0);
    EXPECT_EQ(Read(mapped), 200);
    EXPECT_EQ(Write(value, 3, 0, kClient), errInvalidValue);
    EXPECT_EQ(Read(value), 2);
    // Back to the value from before the whole write, not to the 30 that stood there in between.
    EXPECT_EQ(Read(mapped), 200);
    EXPECT_EQ(Read(inDerived), 200);
    // The restored value reaches the handler of "Mapped" too, so the device follows back from 300
    // to 200.
    EXPECT_EQ(device, 200);
    EXPECT_EQ(Read(cache), 301);  // fetched from the device, which did take 300 before the refusal

    // What another thread has written meanwhile stays; so does all that an owner's write makes its handlers write.
    EXPECT_EQ(Write(value, 4, 0, kClient), errInvalidValue);
    EXPECT_EQ(Read(mapped), 7);
    EXPECT_EQ(device, 7);
    EXPECT_EQ(Write(value, 3, 0, kOwner), 0);
    EXPECT_EQ(Read(mapped), 300);
}

TEST_F(Calls, ARefusalTakesBackTheFlagsChoicesLimitsAndSizesThatItsHandlersChanged) {
    const Handle side = AddList(root, "Side");
    const Handle shown = Add(side, "Shown");      // a handler hides it for a refused value
    const Handle choices = Add(side, "Choices");  // and offers one choice more
    const Handle limited = Add(side, "Limited");  // and raises its maximum
    const Handle sized = Add(side, "Sized");      // and gives it more values
    const Handle derived = Derive(side, "Derived");
    const Handle shownInDerived = Find(derived, "Shown");
    // One choice and a maximum of 10 give the refusal something other than the defaults to
    // restore.
    AddChoices(choices, {{"Off", 0}});
    EXPECT_EQ(Write(limited, 10, ValueIndex::Max), 0);
    const auto isHidden = [](Handle property) {
        return (Query(property, Attribute::Flags).i32 & ComponentFlag::Invisible) != 0;
    };
    const auto valueCount = [](Handle property) { return Query(property, Attribute::ValueCount).i64; };
    // For 2 this hides "Shown", adds a second choice, raises the maximum to 30, sets three values
    // and then refuses. For 1 it does the same with 20 and two values and agrees.
    OnChange(value, [&](Handle changed) -> int {
        const int wanted = Read(changed);
        SetFlag(shown, ComponentFlag::Invisible, wanted != 0);
        AddChoices(choices, {{"On", 1}});
        Write(limited, 10 * (wanted + 1), ValueIndex::Max);
        Set(sized, Attribute::ValueCount, Int64Cell(wanted + 1));
        return wanted == 2 ? int{errInvalidValue} : 0;
    });

    EXPECT_EQ(Write(value, 2, 0, kClient), errInvalidValue);
    EXPECT_FALSE(isHidden(shown));
    EXPECT_FALSE(isHidden(shownInDerived));
    EXPECT_EQ(Query(choices, Attribute::DictionarySize).i64, 1);
    CellValue max{};
    EXPECT_EQ(TryRead(limited, max, ValueType::Int, ValueIndex::Max), 0);
    EXPECT_EQ(max.i32, 10);
    EXPECT_EQ(valueCount(sized), 1);

    // The follower still follows its source's flags: the refusal left no override of its own behind.
    EXPECT_EQ(Write(value, 1, 0, kClient), 0);
    EXPECT_TRUE(isHidden(shownInDerived));
    // The choice "On" can be added again, so the refusal removed it completely.
    EXPECT_EQ(Query(choices, Attribute::DictionarySize).i64, 2);
    EXPECT_EQ(valueCount(sized), 2);
}

TEST_F(Calls, ReadCallbackRefreshesWithoutRecursing) {
    int failure = 0;
    // Reading and writing the same property inside its read callback does not call it again. Each
    // read from outside thus adds one: Read gives 1, then Text gives 2.
    const CallbackId callback = AttachCallback(
        value, CallbackKind::Read, [&](Handle read) { return failure != 0 ? failure : Write(read, Read(read) + 1); });
    EXPECT_EQ(Read(value), 1);
    EXPECT_EQ(Text(value), "2");
    phDetachCallback(value, callback, kOwner);
    EXPECT_EQ(Read(value), 2);

    // Detaching keeps the callback usable, so it can be attached again; deleting it below makes
    // its id invalid for good.
    phAttachCallback(value, callback, kOwner);
    failure = -2122;
    CellValue slot{};
    // A failing callback fails the read with its own code and leaves the stored 2 alone.
    EXPECT_EQ(TryRead(value, slot), failure);
    phDeleteCallback(callback, kOwner);
    EXPECT_EQ(Read(value), 2);
    EXPECT_EQ(phAttachCallback(value, callback, kOwner), errInvalidInputParameter);
}

TEST_F(Calls, ValidatorRefusesWritesAndTests) {
    AttachCallback(value, CallbackKind::Validator,
                   [](int proposed) { return proposed == 13 ? errValidationFailed : 0; });
    EXPECT_EQ(Write(value, 13), errValidationFailed);
    CellValue slot{.i32 = 13};
    const ValueBuffer buffer{ValueType::Int, 1, &slot};
    // Asks the validator as a write would but stores nothing, so the value is still 0 at the end.
    EXPECT_EQ(phTestValues(value, &buffer, 0, WriteMode::Plain, nullptr, 0, kOwner), errValidationFailed);
    slot.i32 = 12;
    EXPECT_EQ(phTestValues(value, &buffer, 0, WriteMode::Plain, nullptr, 0, kOwner), 0);
    EXPECT_EQ(Read(value), 0);
}

TEST_F(Calls, RefreshOnAnotherThreadDoesNotUndoAWriteOnItsWayToTheDevice) {
    std::latch fetched(1), written(1);
    // The latches fix the order: the refresh begins, the main thread writes 7, and only then does
    // the refresh try to store its outdated 0.
    const CallbackId callback = AttachCallback(value, CallbackKind::Read, [&](Handle read) {
        fetched.count_down();
        written.wait();
        return Write(read, 0);
    });
    std::thread reader([&] { Read(value); });
    int sent = 0;
    OnChange(value, [&, writer = std::this_thread::get_id()](Handle changed) {
        // The reader's write may run this handler on its own thread, where joining itself would
        // never end.
        if (std::this_thread::get_id() == writer) {
            written.count_down();
            // After the join the outdated 0 has had its chance. The callback is then detached, so
            // the read returns the stored value without a new refresh.
            reader.join();
            phDetachCallback(changed, callback, kOwner);
            sent = Read(changed);
        }
        return 0;
    });
    // The write must not begin before the refresh is under way, or there would be nothing to
    // overtake.
    fetched.wait();
    Write(value, 7);
    EXPECT_EQ(sent, 7);
}

TEST_F(Calls, ClientWritesOfOnePropertyEachHearTheirOwnAnswer) {
    constexpr int kWrites = 300;
    OnChange(value, [](Handle changed) {
        std::this_thread::yield();  // as a round trip to a device would
        // Odd values are refused and even ones accepted, so a writer that got the answer to the
        // other thread's write would count as wrong.
        return Read(changed) % 2 != 0 ? errInvalidValue : 0;
    });
    std::atomic<int> wrongAnswers = 0;
    const auto writer = [&](int first, int expected) {
        // The arguments are copied because the thread outlives this call.
        return std::jthread([&, first, expected] {
            for (int i = 0; i < kWrites; ++i) {
                wrongAnswers += Write(value, first + 2 * (i % 2), 0, kClient) == expected ? 0 : 1;
            }
        });
    };
    {
        // One thread writes 1 and 3 in turn, the other 2 and 4. Both are joined at the end of the
        // block, before the results are read.
        const std::jthread odd = writer(1, errInvalidValue);
        const std::jthread even = writer(2, 0);
    }
    EXPECT_EQ(wrongAnswers, 0);
    // A refused write must neither remain nor be restored over an accepted one, so no odd value is
    // left.
    EXPECT_EQ(Read(value) % 2, 0);
}

TEST_F(Calls, HandlersThatWriteEachOthersPropertiesDoNotWaitForEachOther) {
    constexpr int kWrites = 300;
    const Handle echo = Add(list, "Echo");
    // The two handlers write each other's property, and the threads start from opposite ends,
    // which would deadlock if a write held its property while waiting for the other. The echo ends
    // once a write brings no change.
    OnChange(value, [echo](Handle changed) { return Write(echo, Read(changed), 0, kClient); });
    OnChange(echo, [this](Handle changed) { return Write(value, Read(changed), 0, kClient); });
    {
        const std::jthread first([&] {
            for (int i = 0; i < kWrites; ++i) {
                EXPECT_EQ(Write(value, i, 0, kClient), 0);
            }
        });
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(Write(echo, -i, 0, kClient), 0);
        }
    }
}

TEST_F(Calls, DeletingACallbackWaitsForItsCallInFlight) {
    std::latch entered(1);
    std::atomic<bool> ended = false;
    CallbackId callback{};
    callback = AttachCallback(value, CallbackKind::Read, [&](Handle) {
        entered.count_down();
        // Attaching fails once the deletion has made the id invalid, so the callback stays in
        // flight until the main thread is inside phDeleteCallback.
        EXPECT_TRUE(Eventually([&] { return phAttachCallback(root, callback, kOwner) != 0; }));
        ended = true;
        return 0;
    });
    const std::jthread reader([&] {
        CellValue slot{};
        // The property was deleted while its callback ran, so the read fails even though the
        // callback answered 0.
        EXPECT_EQ(TryRead(value, slot), errComponentIDInvalid);
    });
    entered.wait();
    // This must not wait for the running callback, which ends only after the deletion two lines
    // further has begun.
    Delete(list);
    EXPECT_EQ(phDeleteCallback(callback, kOwner), 0);
    EXPECT_TRUE(ended);
}

TEST_F(Calls, ThreadsDeriveAndDeleteWhileHandlersReenter) {
    constexpr int kThreads = 4, kRounds = 500;
    const Handle own = Add(list, "Own");
    const Handle echo = Add(list, "Echo");
    // Finds "Echo" by its position in the list of the changed entry, so a write in a derived list
    // is echoed in that same list.
    OnChange(own, [&](Handle changed) { return Write(EntryHandle(changed, PositionOf(echo)), Read(changed)); });
    OnChange(value, [](Handle changed) { return TryQuery(changed, Attribute::ChangeCounter); });
    AttachCallback(value, CallbackKind::Read, [](Handle read) { return Write(read, -1); });

    // Declared last, so the threads are joined before the handles they use go out of scope.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, name = std::to_string(thread)] {
            // Rounds start at 1 because a new list has 0 in "Own", and writing 0 would be no
            // change to echo.
            for (int round = 1; round <= kRounds; ++round) {
                const Handle derived = Derive(list, name.c_str());
                // Adds an entry to the source list while lists derived from it are in use, on this
                // thread and on others.
                const Handle later = AddList(list, ("Later" + name).c_str());
                Write(value, round);
                Read(Find(derived, "Value"));
                Write(Find(derived, "Own"), round);
                // "Own" is written only in this thread's derived list, so its echo is exact
                // whatever the other threads do to the source.
                EXPECT_EQ(Read(Find(derived, "Echo")), round);
                Delete(later);
                Delete(derived);
            }
        });
    }
}

}  // namespace
}  // namespace kq::test
