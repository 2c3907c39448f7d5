/*
 * Replaces the global allocation functions with versions that count calls per thread, then
 * compares the count before and after writing a number, reading it through a derived list and
 * querying a change counter. A change handler and a read callback are attached, so their paths are
 * measured as well.
 */
#include <cstdlib>
#include <new>

#include "Fixture.h"

// The sanitizers bring allocation functions of their own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {
thread_local std::size_t t_allocations = 0;
}

// The standard array and nothrow forms end up here by default, so they are counted too.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++t_allocations;
    return std::malloc(size);
}

[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace kq::test {
namespace {

using Cost = PropertyTree;

TEST_F(Cost, NumbersAreReadAndWrittenWithoutAllocating) {
    const Handle list = AddList(root, "List");
    const Handle state = Add(list, "State");
    AddChoices(state, {{"Idle", 0}, {"Ready", 1}});
    OnChange(state, [](Handle) { return 0; });
    AttachCallback(state, CallbackKind::Read, [](Handle) { return 0; });
    std::size_t before = t_allocations;
    const Handle derived = Find(Derive(list, "Derived"), "State");
    ASSERT_GT(t_allocations, before);  // the library's allocations are counted

    before = t_allocations;
    Write(state, 1);
    const int read = Read(derived);
    Counter(list);
    EXPECT_EQ(t_allocations, before);
    // Compared after the count, so nothing the assertion does can enter the measurement.
    EXPECT_EQ(read, 1);
}

}  // namespace
}  // namespace kq::test

#endif
