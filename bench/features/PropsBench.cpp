/*
 * Measures what reading and writing a property by handle costs when it sits at the end of a long
 * list derived several times, against a property that is alone in its list. DerivedProperty builds
 * the chain of lists and keeps the handle and the value buffer ready, so that only the access
 * itself is timed. TimeAccess races the two and reports their ratio, once for each kind of access.
 */
#include <stdexcept>

#include "bench/Harness.h"
#include "bench/features/Cases.h"
#include "foundation/Strings.h"
#include "props/PropHandling.h"

namespace kq::bench {
namespace {

constexpr int kAccesses = 1000;

/// The last property of a list that is derived several times over.
class DerivedProperty {
public:
    // The front list gets the properties and each further one derives from the list before it; the
    // handle is for the last property as seen from the last list. 10,000 and 8 make nine lists and
    // index 9,999. A list size of 0 would give index -1.
    DerivedProperty(int listSize, int derivations) : m_lists(derivations + 1) {
        phCreateList(&m_lists.front(), "Template", 0, ComponentFlag::ReadWrite, Caller::Owner);
        for (std::int32_t i = 0; i < listSize; ++i) {
            // A copy, because the call takes a pointer through which it could change the loop
            // counter.
            std::int32_t position = i;
            phCreateProperty(m_lists.front(), std::to_string(i).c_str(), ValueType::Int, 1,
                             ComponentFlag::ReadWriteFixed, nullptr, &position, Caller::Owner);
        }
        for (std::size_t i = 1; i < m_lists.size(); ++i) {
            phDeriveList(&m_lists[i], m_lists[i - 1], nullptr, Caller::Owner);
        }
        m_handle = EntryHandle(m_lists.back(), listSize - 1);
    }
    ~DerivedProperty() {
        for (const ListId list : m_lists) {
            phDeleteList(list, Caller::Owner);
        }
    }

    int Read() { return phReadValues(m_handle, &m_buffer, 0, Caller::Owner); }
    int Write() {
        // Flips the value between 0 and 1, so that each write in a row brings a value other than
        // the one before.
        m_slot.i32 ^= 1;
        return phWriteValues(m_handle, &m_buffer, 0, WriteMode::Plain, nullptr, 0, Caller::Owner);
    }

private:
    std::vector<ListId> m_lists;
    ComponentHandle m_handle;
    CellValue m_slot{};
    // Points into this very object, so a copy of it would still use the slot of the first.
    ValueBuffer m_buffer{ValueType::Int, 1, &m_slot};
};

void TimeAccess(const std::string& name, int (DerivedProperty::*access)()) {
    const auto repeat = [access](DerivedProperty& property) {
        for (int i = 0; i < kAccesses; ++i) {
            // A failed access ends the whole case, so no figure is ever made from calls that did
            // nothing.
            if ((property.*access)() != 0) {
                throw std::runtime_error("an access failed");
            }
        }
    };
    DerivedProperty alone(1, 0);
    DerivedProperty buried(10'000, 8);
    const auto times = Race({{[&] { repeat(buried); }}, {[&] { repeat(alone); }}}, Lasting(0.2));
    Report(name + " a property: one of 10,000, derived 8 times / the only one", times[0] / times[1], {},
           FormatString("%.0f ns", times[0] * 1e9 / kAccesses));
}

}  // namespace

void AccessProperties() {
    TimeAccess("Reading", &DerivedProperty::Read);
    TimeAccess("Writing", &DerivedProperty::Write);
}

}  // namespace kq::bench
