// GenICamAdapter: lists in which each selector has become a list of snapshots, one for each of its values.

#include <algorithm>

#include "genicam/GenICamAdapter.h"
#include "genicam/GenICamHelpers.h"
#include "genicam/NodeValues.h"

namespace kq {
namespace {

// The description decides how far selectors reach and nest, and the property library's lists are finite.
constexpr int kMaxSelectorValues = 4096;  // a 12-bit lookup table
// Budget for one walk, used up by each nested category, selector and selector value that is
// entered. Two nested selectors of 256 values each would need 257 + 256 * 257 = 66049 and are cut
// off.
constexpr int kMaxLists = 20000;
// Limits how many categories and selectors may be open inside one another, and with it the depth
// of the recursion.
constexpr size_t kMaxDepth = 64;

constexpr const char* kFeaturesFunction = "kq::GenICamAdapter::CreateFeaturesUnrolled";

}  // namespace

GenApi::value_vector RemoveSelectedFeatures(const GenApi::value_vector& features, const LogMsgWriter& logger) {
    GenApi::value_vector kept;
    for (GenApi::IValue* pFeature : features) {
        // Keeps the features that no selector governs. The others are left out because the walk
        // reaches them below their selector, once for each value.
        const GenApi::value_vector selectors = pFeature->GetSelectingFeatures();
        if (selectors.empty()) {
            kept.push_back(pFeature);
        } else if (selectors.size() > 1) {
            // A feature with several selectors is dropped like one with a single selector, but its
            // selectors are logged, one line each.
            for (int index = 0; const GenApi::IValue* pSelector : selectors) {
                logger.logError("%s[%d]: %s.\n", "kq::RemoveSelectedFeatures", index++, pSelector->GetName().c_str());
            }
        }
    }
    return kept;
}

/// One walk through a category and its selectors.
class GenICamAdapter::Unroller {
public:
    // Only references are kept, so the adapter and the set of ignored names must outlive the walk.
    Unroller(GenICamAdapter& adapter, const FeatureNameSet& ignored)
        : m_adapter(adapter), m_logger(adapter.m_logger), m_ignored(ignored) {}

    ComponentRef CreateCategory(ComponentRef parent, const std::string& category, const std::string& name,
                                IntOrEnum position) {
        GenApi::ICategory* pCategory = m_adapter.FindCategory(category, true, kCategoryFunction);
        if (pCategory == nullptr || m_ignored.contains(category)) {
            return {};
        }
        // The features are filtered before the list is created, so a category with nothing to
        // offer returns an invalid reference and leaves no empty list behind.
        const GenApi::value_vector features = UnselectedFeatures(*pCategory, category.c_str());
        if (features.empty()) {
            return {};
        }
        const ComponentRef list = CreateNodeList(parent, *pCategory, name.empty() ? category : name, position);
        CreateFeaturesUnrolled(list, *pCategory, features);
        return list;
    }

private:
    static constexpr const char* kCategoryFunction = "kq::GenICamAdapter::CreateListFromCategoryUnrolled";

    GenApi::value_vector UnselectedFeatures(const GenApi::ICategory& category, const char* name) const {
        GenApi::value_vector features = category.GetFeatures();
        if (features.empty()) {
            m_logger.logVerbose(
                "%s: Category %s is supported but empty(does not contain any features) thus will not be created.\n",
                kCategoryFunction, name);
            return {};
        }
        // Unimplemented features go before the selectors are looked at, so that a category holding
        // only those is reported as such and not as one of selected features.
        RemoveUnimplementedFeatures(features);
        if (features.empty()) {
            m_logger.logVerbose(
                "%s: Category %s is supported but does not contain nodes that are marked as 'implemented' thus "
                "will not be created.\n",
                kCategoryFunction, name);
            return {};
        }
        features = RemoveSelectedFeatures(features, m_logger);
        if (features.empty()) {
            m_logger.logError("%s: Category %s is supported but seems to contain selected features only.\n",
                              kCategoryFunction, name);
        }
        return features;
    }

    /// `features` are those of the category or selector `owner`.
    void CreateFeaturesUnrolled(ComponentRef list, const GenApi::INode& owner, const GenApi::value_vector& features) {
        // While the owner is on the path, MayEnter refuses to open it again further down. This is
        // what ends the recursion when selectors refer to each other.
        m_path.push_back(&owner);
        for (GenApi::IValue* pFeature : features) {
            const BusyScope busy(m_adapter);  // the whole walk through a selector's values, which it sets back
            const GenApi::EInterfaceType type = pFeature->GetPrincipalInterfaceType();
            // Leaves the loop instead of returning, so that the path is still popped below.
            if (m_adapter.m_walksStopped) {
                break;
            }
            if (IsIgnored(pFeature)) {
                continue;
            }
            // Tested before the type, because a selector is an ordinary enumeration or integer
            // that would otherwise become a plain element.
            if (pFeature->IsSelector()) {
                CreateSelector(list, *pFeature);
            } else if (type == GenApi::intfICategory) {
                if (MayEnter(*pFeature)) {
                    CreateCategory(list, pFeature->GetName(), {}, InsertPosition::Append);
                }
            } else if (type != GenApi::intfICommand) {
                // The same node appears in each snapshot of its selector. A callback would refresh
                // all those copies with whatever is selected at the moment, so none is registered.
                // Commands have no value to keep and are left out.
                m_adapter.CreateElement(list, pFeature, {.registerCallbacks = false});
            }
        }
        m_path.pop_back();
    }

    void CreateSelector(ComponentRef parent, GenApi::IValue& selector) {
        const auto isIgnored = [this](const GenApi::INode* pNode) { return IsIgnored(pNode); };
        // MayEnter has to come last, since it uses up part of the list budget and may log a
        // warning. A selector whose selected features are all ignored must cost neither.
        if (std::ranges::all_of(selector.GetSelectedFeatures(), isIgnored) || !GenApi::IsAvailable(&selector) ||
            !MayEnter(selector)) {
            return;
        }
        const ComponentRef list = CreateNodeList(parent, selector, selector.GetName(), InsertPosition::Append);
        if (const GenApi::CEnumerationPtr pEnumeration = &selector) {
            // The current value and the set of values are both taken before Walk starts to move
            // the selector.
            Walk(list, selector, pEnumeration->GetIntValue(), AvailableEntries(*pEnumeration),
                 [&](int64_t value) { pEnumeration->SetIntValue(value); });
        } else if (const GenApi::CIntegerPtr pInteger = &selector) {
            Walk(list, selector, pInteger->GetValue(), ValuesOf(*pInteger),
                 [&](int64_t value) { pInteger->SetValue(value); });
        } else {
            m_logger.logError("%s: Selector with an unsupported type(%d) detected. Ignored!\n", kFeaturesFunction,
                              selector.GetPrincipalInterfaceType());
        }
    }

    void Walk(ComponentRef list, const GenApi::IValue& selector, int64_t original,
              const std::vector<DictEntry<int64_t>>& values, const std::function<void(int64_t)>& select) {
        const GenApi::value_vector selected = selector.GetSelectedFeatures();
        const bool canSelect = GenApi::IsWritable(&selector);  // else, as with read access, only one value shows
        for (const auto& [name, value] : values) {
            // If the selector cannot be written, only what it selects now can be shown. For values
            // 0, 1 and 2 with 1 selected, just the snapshot for 1 is made.
            if (!canSelect && value != original) {
                continue;
            }
            if (m_adapter.m_walksStopped || !MayEnter(selector)) {
                break;
            }
            // The name is more than a label: UpdateUnrolledEntry later hands it back to the
            // selector to choose this value again.
            const ComponentRef snapshot = AddList(list, {.name = name});
            if (canSelect) {
                // Has to happen before the features are created, because they are read under the
                // value selected at that time.
                select(value);
            }
            CreateFeaturesUnrolled(snapshot, selector, selected);
        }
        if (canSelect) {
            // Also reached after a break, so a walk that is cut short still gives the selector its
            // former value.
            select(original);
        }
    }

    std::vector<DictEntry<int64_t>> ValuesOf(GenApi::IInteger& selector) const {
        const int64_t max = selector.GetMax();
        // An increment below 1 would keep the loop from moving forward. With minimum 0, maximum 10
        // and increment 4, the values are 0, 4 and 8.
        const int64_t step = std::max<int64_t>(selector.GetInc(), 1);
        std::vector<DictEntry<int64_t>> values;
        for (int64_t value = selector.GetMin(); value <= max;) {
            // Tested before adding, so the warning comes only if a further value really exists: 0
            // to 4095 gives 4096 values without one, 0 to 4096 is cut.
            if (std::ssize(values) == kMaxSelectorValues) {
                WarnOfCut(selector);
                break;
            }
            values.push_back({std::to_string(value), value});
            // Near the top of the 64-bit range the next value would wrap round to a negative one,
            // which is again below the maximum, and the loop would not end.
            if (__builtin_add_overflow(value, step, &value)) {
                break;
            }
        }
        return values;
    }

    bool IsIgnored(const GenApi::INode* pNode) const { return m_ignored.contains(pNode->GetName()); }

    /// Whether another list may be made for this category or selector.
    bool MayEnter(const GenApi::INode& node) {
        // The order matters: the budget is only charged when the node is neither open already nor
        // too deep.
        if (std::ranges::count(m_path, &node) == 0 && m_path.size() < kMaxDepth && ++m_lists <= kMaxLists) {
            return true;
        }
        WarnOfCut(node);
        return false;
    }

    void WarnOfCut(const GenApi::INode& node) const {
        m_logger.logWarning("%s: %s selects itself or has too many values. It is not unrolled any further.\n",
                            kFeaturesFunction, node.GetName().c_str());
    }

    GenICamAdapter& m_adapter;
    const LogMsgWriter& m_logger;
    const FeatureNameSet& m_ignored;
    // The categories and selectors that are open now, outermost first.
    std::vector<const GenApi::INode*> m_path;
    // Counts over the whole walk and does not go down when a list is finished.
    int m_lists = 0;
};

ComponentRef GenICamAdapter::CreateListFromCategoryUnrolled(ComponentRef parent, const std::string& category,
                                                            const CategoryListSpec& spec) {
    // A new Unroller for each call starts with an empty path and a full budget.
    const ComponentRef list = Unroller(*this, spec.ignored).CreateCategory(parent, category, spec.name, spec.position);
    // A stopped walk simply breaks off and leaves a partial list. The exception keeps the caller
    // from taking that list for a complete one.
    if (m_walksStopped) {
        throw Ekq("The walk through the features has been stopped, as the driver is closing", errWaitAborted);
    }
    return list;
}

void GenICamAdapter::UpdateUnrolledFeatureTree(ComponentRef first) {
    for (ComponentRef entry = first; entry.IsValid(); entry = entry.NextSibling()) {
        // Entries without a node are passed over, and an invalid first entry, as an empty list
        // gives, ends the loop at once.
        if (const GenApi::CValuePtr pNode = NodeOf(entry)) {
            UpdateUnrolledEntry(entry, *pNode);
        }
    }
}

void GenICamAdapter::UpdateUnrolledEntry(ComponentRef entry, GenApi::IValue& node) {
    constexpr const char* kFunction = "kq::GenICamAdapter::UpdateUnrolledFeatureTree";
    const GenApi::EInterfaceType type = node.GetPrincipalInterfaceType();
    // The cases follow the shape that the Unroller built: a selector is a list of snapshots, and
    // each snapshot is a list of features.
    if (node.IsSelector()) {
        if (!entry.IsList()) {
            m_logger.logError(
                "%s: Logical error: Node %s is a selector and therefore should be mapped as a list but is mapped as a "
                "%s.\n",
                kFunction, node.GetName().c_str(), entry.GetTypeName().c_str());
            return;
        }
        for (const ComponentRef snapshot : entry.Children()) {
            // A writable selector is set to the snapshot's value before the features below are
            // read. Otherwise only the snapshot that matches the present value can be refreshed,
            // and the rest keep what they hold.
            if (GenApi::IsWritable(&node)) {
                node.FromString(snapshot.GetName());
            } else if (!GenApi::IsReadable(&node) || node.ToString() != snapshot.GetName()) {
                continue;
            }
            UpdateUnrolledFeatureTree(snapshot.FirstChild());
        }
    } else if (type == GenApi::intfICategory) {
        if (!entry.IsList()) {
            m_logger.logError("%s: Logical error: Node %s is a category but is mapped as a %s.\n", kFunction,
                              node.GetName().c_str(), entry.GetTypeName().c_str());
            return;
        }
        UpdateUnrolledFeatureTree(entry.FirstChild());
    } else if (type != GenApi::intfICommand && RefreshAllButValue(entry, node)) {
        // Flags and then limits or entries have been brought up to date by the condition, so the
        // new value meets the range that belongs to it. Unreadable nodes do not get this far.
        CopyValueToProperty(entry, node);
    }
}

}  // namespace kq
