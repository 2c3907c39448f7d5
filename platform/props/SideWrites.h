#pragma once

#include <optional>
#include <vector>

#include "props/Node.h"

namespace kq::props {

class PendingHandlers;
class Tree;

/// What the change handlers of an answered write change in other components, so that a refusal takes it back with the
/// write: else a handler's mapping of the refused value would stay in the tree (its values, the flags that show or hide
/// what goes with it, its dictionaries, limits and value counts), and reach the device with a later request that the
/// tree does not explain. One watches each answered write whose handlers run on this thread, and each hears of every
/// change that those handlers make, in nested writes too. Changes made inside a read callback are left out, and so are
/// reports of what a device holds: they stay true after a refusal.
/// Lives on the stack of the thread that fires the handlers; Before(), After() and Restore() run under the tree's lock.
class SideWrites {
public:
    explicit SideWrites(ComponentHandle origin) : m_origin(origin), m_outer(t_innermost) { t_innermost = this; }
    ~SideWrites() { Stop(); }
    SideWrites(const SideWrites&) = delete;
    SideWrites& operator=(const SideWrites&) = delete;

    /// Leaves the changes that follow unwatched by this thread, as long as it lives.
    class Unwatched {
    public:
        Unwatched() { ++t_paused; }
        ~Unwatched() { --t_paused; }
        Unwatched(const Unwatched&) = delete;
        Unwatched& operator=(const Unwatched&) = delete;
    };

    /// Before a change reaches `node`, and before it overrides anything of it.
    static void Before(const Node& node) {
        if (t_innermost && t_paused == 0) [[unlikely]] {
            HoldInAll(node);
        }
    }
    /// After that change altered it.
    static void After(const Node& node) {
        if (t_innermost && t_paused == 0) [[unlikely]] {
            NoteInAll(node);
        }
    }

    /// Watches no more; the writes that enclose this one go on watching, and see what Restore() puts back.
    void Stop();
    /// Puts the old state back where the handlers' changes still stand, and collects the handlers that this owes: those
    /// of the components whose values went back. Call after Stop().
    void Restore(Tree& tree, PendingHandlers& owed) const;

private:
    /// What a client sees of a component, and what a change handler may have changed of it. The owner's user data is
    /// left out: it links the component to the owner's objects, which a handler may have replaced for good.
    struct State {
        std::uint32_t flags;
        std::vector<Value> values;
        bool written;
        bool outOfDate;
        std::array<std::optional<Value>, Traits::kConstantCount> constants;
        std::shared_ptr<const Dictionary> dictionary;
        std::int64_t maxValueCount;
        std::int64_t visibility;
        std::int64_t binaryLength;
        Text docString;
        Text caption;
        Text contentDescriptor;
        Text displayName;
        std::uint32_t overriddenAspects;  ///< bookkeeping that is put back, but not compared
        std::uint32_t overriddenFlags;

        static State Of(const Node& node);
        void ApplyTo(Node& node) const;
        bool Shows(const State& other) const;
    };

    struct Record {
        ComponentHandle node;
        State before;
        std::optional<State> after;  ///< none while the change has altered nothing
    };

    static void HoldInAll(const Node& node);
    static void NoteInAll(const Node& node);
    /// The written property, or one that derives from it: the write's Undo holds their values, and what handlers change
    /// of the rest of them (the flags that a device's lock gives, say) is the device's and stays.
    bool IsOrigin(const Node& node) const;
    Record* Find(ComponentHandle node);

    static inline thread_local SideWrites* t_innermost = nullptr;
    static inline thread_local int t_paused = 0;

    ComponentHandle m_origin;
    SideWrites* m_outer;
    bool m_watching = true;
    std::vector<Record> m_records;  // empty, and unallocated, unless a handler changes another component
};

}  // namespace kq::props
