/*
 * Takes snapshots of the components that change handlers alter while an answered write runs, and
 * puts them back if that write is refused. Watchers form a per-thread chain from t_innermost
 * through m_outer, and a change is recorded in each of them. HoldInAll saves the state before a
 * component's first change, NoteInAll overwrites the state after it, and Restore compares that
 * later state with the tree before it applies the earlier one.
 */
#include "props/SideWrites.h"

#include <algorithm>
#include <ranges>
#include <tuple>
#include <utility>

#include "props/Calls.h"
#include "props/Tree.h"

namespace kq::props {

// A new field of State has to be added here, in ApplyTo and in Shows, or it is lost on restore or
// left out of the comparison.
SideWrites::State SideWrites::State::Of(const Node& node) {
    const Traits& traits = node.traits;
    return {.flags = traits.flags,
            .values = traits.values,
            .written = traits.written,
            .outOfDate = traits.outOfDate,
            .constants = traits.constants,
            .dictionary = traits.dictionary,
            .maxValueCount = traits.maxValueCount,
            .visibility = traits.visibility,
            .binaryLength = traits.binaryLength,
            .docString = traits.docString,
            .caption = traits.caption,
            .contentDescriptor = traits.contentDescriptor,
            .displayName = traits.displayName,
            .overriddenAspects = node.overriddenAspects,
            .overriddenFlags = node.overriddenFlags};
}

void SideWrites::State::ApplyTo(Node& node) const {
    Traits& traits = node.traits;
    traits.flags = flags;
    traits.values = values;
    traits.written = written;
    traits.outOfDate = outOfDate;
    traits.constants = constants;
    traits.dictionary = dictionary;
    traits.maxValueCount = maxValueCount;
    traits.visibility = visibility;
    traits.binaryLength = binaryLength;
    traits.docString = docString;
    traits.caption = caption;
    traits.contentDescriptor = contentDescriptor;
    traits.displayName = displayName;
    node.overriddenAspects = overriddenAspects;
    node.overriddenFlags = overriddenFlags;
}

// Ties references, so nothing is copied. Dictionaries compare by pointer: another object with
// equal content counts as a difference.
bool SideWrites::State::Shows(const State& other) const {
    const auto visible = [](const State& state) {
        return std::tie(state.flags, state.values, state.written, state.outOfDate, state.constants, state.dictionary,
                        state.maxValueCount, state.visibility, state.binaryLength, state.docString, state.caption,
                        state.contentDescriptor, state.displayName);
    };
    return visible(*this) == visible(other);
}

void SideWrites::HoldInAll(const Node& node) {
    if (IsInsideReadCallback()) {
        return;
    }
    const ComponentHandle handle = Tree::HandleOf(&node);
    for (SideWrites* watcher = t_innermost; watcher; watcher = watcher->m_outer) {
        // The first snapshot wins. If an outer handler changes 1 to 2 and a nested write's handler
        // 2 to 3, the outer watcher holds 1 and the inner one 2, so each can go back to its own
        // start.
        if (!watcher->IsOrigin(node) && !watcher->Find(handle)) {
            watcher->m_records.push_back({handle, State::Of(node), std::nullopt});
        }
    }
}

void SideWrites::NoteInAll(const Node& node) {
    const ComponentHandle handle = Tree::HandleOf(&node);
    for (SideWrites* watcher = t_innermost; watcher; watcher = watcher->m_outer) {
        if (Record* record = watcher->Find(handle)) {
            record->after = State::Of(node);
        }
    }
}

bool SideWrites::IsOrigin(const Node& node) const {
    for (const Node* derived = &node; derived; derived = derived->source) {
        if (Tree::HandleOf(derived) == m_origin) {
            return true;
        }
    }
    return false;
}

SideWrites::Record* SideWrites::Find(ComponentHandle node) {
    // The pointer returned is valid only until the next push_back, which may move the records.
    const auto found = std::ranges::find(m_records, node, &Record::node);
    return found != m_records.end() ? &*found : nullptr;
}

void SideWrites::Stop() {
    // The destructor calls this again after an explicit Stop(), and the exchange makes that second
    // call do nothing. Watchers must stop innermost first, since the head of the chain is simply
    // set to m_outer.
    if (std::exchange(m_watching, false)) {
        t_innermost = m_outer;
    }
}

void SideWrites::Restore(Tree& tree, PendingHandlers& owed) const {
    for (const Record& record : std::views::reverse(m_records)) {
        Node* found = tree.Find(record.node);
        // If a handler turned 5 into 7, a component still at 7 goes back to 5, but one now at 9
        // keeps it.
        if (!record.after || !found || !State::Of(*found).Shows(*record.after)) {
            continue;  // unaltered, gone, or changed since by another thread
        }
        tree.Change(*found, Aspect::Shared, [&](Node& node) {
            if (&node != found) {
                return false;  // each follower that changed has its own record
            }
            record.before.ApplyTo(node);
            return true;
        });
        // Compares the two snapshots because the tree already holds the old values here. A change
        // of flags or captions alone owes no handler.
        if (record.before.values != record.after->values && IsPropertyType(found->traits.type)) {
            owed.Collect(*found);
        }
    }
}

}  // namespace kq::props
