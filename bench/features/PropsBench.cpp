// The cost of one access by handle, which must not depend on the size of the list or the depth of derivation.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "props/PropHandling.h"

namespace {

using namespace kq;

/// The last of `range(0)` properties, in a list that is derived `range(1)` times over.
class DerivedProperty {
public:
    explicit DerivedProperty(const benchmark::State& state) : m_lists(state.range(1) + 1) {
        phCreateList(&m_lists.front(), "Template", 0, ComponentFlag::ReadWrite, Caller::Owner);
        for (std::int32_t i = 0; i < state.range(0); ++i) {
            std::int32_t position = i;
            phCreateProperty(m_lists.front(), std::to_string(i).c_str(), ValueType::Int, 1,
                             ComponentFlag::ReadWriteFixed, nullptr, &position, Caller::Owner);
        }
        for (std::size_t i = 1; i < m_lists.size(); ++i) {
            phDeriveList(&m_lists[i], m_lists[i - 1], nullptr, Caller::Owner);
        }
        handle = EntryHandle(m_lists.back(), state.range(0) - 1);
    }
    ~DerivedProperty() {
        for (const ListId list : m_lists) {
            phDeleteList(list, Caller::Owner);
        }
    }

    ComponentHandle handle;
    CellValue slot{};
    ValueBuffer buffer{ValueType::Int, 1, &slot};

private:
    std::vector<ListId> m_lists;
};

void ReadNumber(benchmark::State& state) {
    DerivedProperty property(state);
    for (auto _ : state) {
        if (phReadValues(property.handle, &property.buffer, 0, Caller::Owner) != 0) {
            state.SkipWithError("the read failed");
        }
    }
}
BENCHMARK(ReadNumber)->Args({1, 0})->Args({10000, 8});

void WriteNumber(benchmark::State& state) {
    DerivedProperty property(state);
    for (auto _ : state) {
        property.slot.i32 ^= 1;
        if (phWriteValues(property.handle, &property.buffer, 0, WriteMode::Plain, nullptr, 0, Caller::Owner) != 0) {
            state.SkipWithError("the write failed");
        }
    }
}
BENCHMARK(WriteNumber)->Args({1, 0})->Args({10000, 8});

}  // namespace
