// GenICamAdapter: the lists of categories, with selectors as properties.

#include <algorithm>
#include <optional>

#include "genicam/GenICamAdapter.h"
#include "genicam/GenICamHelpers.h"

namespace kq {
namespace {

// Shared with FeaturesForSimpleList(), so that its messages carry the name of the builder it works
// for.
constexpr const char* kSimpleBuilder = "kq::GenICamAdapter::CreateListFromCategorySimple";

bool IsCategory(const GenApi::INode& node) {
    return node.GetPrincipalInterfaceType() == GenApi::intfICategory;
}

}  // namespace

GenApi::ICategory* GenICamAdapter::FindCategory(const std::string& name, bool mustBeImplemented,
                                                const char* function) const {
    // A node that exists but is not a category also gives a null pointer here, and is reported as
    // unsupported like a missing one.
    const GenApi::CCategoryPtr pCategory = GetNodeWithAliases(name);
    if (!pCategory || (mustBeImplemented && !GenApi::IsImplemented(pCategory))) {
        m_logger.logVerbose("%s: Category %s is not supported by this device.\n", function, name.c_str());
        return nullptr;
    }
    return pCategory;
}

ComponentRef GenICamAdapter::CreateNodeList(ComponentRef parent, GenApi::INode& node, const std::string& name,
                                            IntOrEnum position) {
    const ComponentRef list = AddList(parent, {.name = name, .position = position}).SetUserData(&node);
    SetFeatureDocumentation(list, &node);
    return list;
}

ComponentRef GenICamAdapter::FinishCategoryList(ComponentRef list, const std::string& category,
                                                const char* function) const {
    // Selectors are linked only now, when all entries exist, because a selector may come before
    // the features it selects. The list had to be created before it was known whether any feature
    // would make it in, so an empty one is deleted again.
    if (list.FirstChild()) {
        ProcessSelectorData(list);
        return list;
    }
    m_logger.logVerbose(
        "%s: Category %s is supported but does not contain nodes that are accessible thus will not be created.\n",
        function, category.c_str());
    list.DeleteList();
    return {};
}

ComponentRef GenICamAdapter::CreateListFromCategory(ComponentRef parent, const std::string& category,
                                                    const CategoryListSpec& spec) {
    constexpr const char* kFunction = "kq::GenICamAdapter::CreateListFromCategory";
    // Unlike the simple builder, this one accepts a category that is not marked as implemented,
    // and it does not descend into nested categories.
    GenApi::ICategory* pCategory = FindCategory(category, false, kFunction);
    if (pCategory == nullptr) {
        return {};
    }
    const ComponentRef list =
        CreateNodeList(parent, *pCategory, spec.name.empty() ? category : spec.name, spec.position);
    const BusyScope busy(*this);
    for (GenApi::IValue* pFeature : pCategory->GetFeatures()) {
        const std::string name = pFeature->GetName();
        // The insertion comes last, so that ignored names and categories are not recorded. A name
        // that is recorded is skipped in later calls too, even if CreateElement() then fails: a
        // feature listed in two categories goes into the list built first.
        if (!spec.ignored.contains(name) && !IsCategory(*pFeature) && m_createdFeatures.insert(name).second) {
            CreateElement(list, pFeature,
                          {.changedMethod = spec.changedMethod, .clientsMayWrite = spec.clientsMayWrite});
        }
    }
    return FinishCategoryList(list, category, kFunction);
}

ComponentRef GenICamAdapter::CreateListFromCategoryID(ComponentRef parent, CategoryID id,
                                                      const CategoryListSpec& spec) {
    // Requires an `id` that has a row in StandardCategories(), since the row found is dereferenced
    // directly.
    return CreateListFromCategory(parent, std::ranges::find(StandardCategories(), id, &StandardCategory::id)->name,
                                  spec);
}

GenApi::value_vector GenICamAdapter::FeaturesForSimpleList(const GenApi::ICategory& category,
                                                           const std::string& name) const {
    GenApi::value_vector features = category.GetFeatures();
    // The two checks for emptiness give different messages: nothing listed at all, or nothing left
    // once the unimplemented features are gone.
    if (features.empty()) {
        m_logger.logVerbose("%s: Category %s is supported but empty(does not contain any features).\n", kSimpleBuilder,
                            name.c_str());
        return features;
    }
    RemoveUnimplementedFeatures(features);
    if (features.empty()) {
        m_logger.logVerbose(
            "%s: Category %s is supported but does not contain nodes that are marked as 'implemented'.\n",
            kSimpleBuilder, name.c_str());
    }
    return features;
}

ComponentRef GenICamAdapter::CreateListFromCategorySimple(ComponentRef parent, const std::string& category,
                                                          const CategoryListSpec& spec) {
    // Stays null if the lookup throws, so a logged failure continues like a missing category and
    // ends in the empty result below.
    GenApi::ICategory* pCategory = nullptr;
    try {
        pCategory = FindCategory(category, true, kSimpleBuilder);
    } catch (const Ekq& e) {
        m_logger.logError("%s: %s(%d).\n", kSimpleBuilder, e.what(), e.Code());
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kSimpleBuilder, m_logger);
    }
    const GenApi::value_vector features =
        pCategory ? FeaturesForSimpleList(*pCategory, category) : GenApi::value_vector();
    // Tested before the list is created, so a category without features leaves no trace. It also
    // protects the dereference that follows, because a null category always comes with an empty
    // vector.
    if (features.empty()) {
        return {};
    }
    const ComponentRef list =
        CreateNodeList(parent, *pCategory, spec.name.empty() ? category : spec.name, spec.position);
    // Held during the recursion below, which creates a scope of its own, and itself created inside
    // the one from CreateListsFromRootCategory(); BusyScope therefore has to allow nesting.
    const BusyScope busy(*this);
    for (GenApi::IValue* pFeature : features) {
        const std::string name = pFeature->GetName();
        if (spec.ignored.contains(name)) {
            continue;
        }
        if (IsCategory(*pFeature)) {
            // Name and position are not passed on: they apply to the outermost list only, and a
            // nested list is called after its category. If it ends up empty it is already deleted
            // on return, so a parent that holds nothing else is deleted in turn.
            CreateListFromCategorySimple(list, name,
                                         {.changedMethod = spec.changedMethod,
                                          .ignored = spec.ignored,
                                          .clientsMayWrite = spec.clientsMayWrite});
        } else {
            // m_createdFeatures is not consulted here, so a feature that belongs to two categories
            // appears in both lists.
            CreateElement(list, pFeature,
                          {.changedMethod = spec.changedMethod, .clientsMayWrite = spec.clientsMayWrite});
        }
    }
    return FinishCategoryList(list, category, kSimpleBuilder);
}

ComponentRef GenICamAdapter::CreateListsFromRootCategory(ComponentRef parent, ComponentRef changedMethod,
                                                         SelectorRepresentation representation,
                                                         const FeatureNameSet& ignored) {
    // One spec serves all categories; only its name changes with each pass.
    CategoryListSpec spec{.changedMethod = changedMethod, .ignored = ignored};
    for (const GenApi::IValue* pFeature : m_rootFeatures) {
        // An unrolled walk takes the lock for each feature itself, so that other clients' calls get between them.
        std::optional<BusyScope> busy;
        // The scope ends with each pass, so even the simple walk lets go between two top-level
        // categories.
        if (representation != SelectorRepresentation::Unrolled) {
            busy.emplace(*this);
        }
        const std::string category = pFeature->GetName();
        // The current name is what `ignored` is compared with and what the list is called, while
        // the builders below still get the device's own name to look up the node.
        spec.name = CurrentCategoryName(category);
        if (ignored.contains(spec.name)) {
            continue;
        }
        if (representation == SelectorRepresentation::Unrolled) {
            CreateListFromCategoryUnrolled(parent, category, spec);
        } else {
            CreateListFromCategorySimple(parent, category, spec);
        }
    }
    return parent;
}

/// A description that uses both names for categories of its own keeps the older one.
std::string GenICamAdapter::CurrentCategoryName(const std::string& name) const {
    for (const StandardCategory& category : GetCategoryTable()) {
        if (category.olderName != nullptr && category.olderName == name) {
            const auto isCurrent = [&](const GenApi::IValue* pFeature) { return pFeature->GetName() == category.name; };
            // For a row with the older name "A" and the current name "B", "A" becomes "B". If the
            // root also has a category "B", "A" is returned unchanged, so that two lists do not
            // get the same name. Names that are not an older name in the table pass through as
            // they are.
            return std::ranges::any_of(m_rootFeatures, isCurrent) ? name : category.name;
        }
    }
    return name;
}

void GenICamAdapter::ProcessSelectorData(ComponentRef list) const {
    for (const ComponentRef entry : list.Children()) {
        // Entries whose name does not lead to a node are skipped. A feature that is not a selector
        // has no selected features, so the loop below does nothing for it.
        const GenApi::INode* pSelector = GetNodeWithAliases(entry.GetName());
        if (pSelector == nullptr) {
            continue;
        }
        GenApi::value_vector features = pSelector->GetSelectedFeatures();
        RemoveUnimplementedFeatures(features);
        for (const GenApi::IValue* pFeature : features) {
            // The try block surrounds a single link, so one that fails does not cost the selector
            // its remaining links.
            try {
                LinkSelectedFeature(list, entry, *pFeature);
            } catch (const Ekq&) {
                // A link is only a hint to clients.
            }
        }
    }
}

void GenICamAdapter::LinkSelectedFeature(ComponentRef list, ComponentRef selector, const GenApi::INode& feature) const {
    constexpr const char* kFunction = "kq::GenICamAdapter::ProcessSelectorData";
    const std::string name = feature.GetName();
    const bool isCommand = feature.GetPrincipalInterfaceType() == GenApi::intfICommand;
    // Components are found under the name they were created with, which for a command is its
    // method name. The internal set below holds node names, so it is searched with the
    // untranslated one.
    if (const ComponentRef selected = list.FindComponentByName(isCommand ? GetMethodNameForCommand(feature) : name)) {
        selector.LinkSelected(selected);
    } else if (GetInternalFeatureSet().contains(name)) {
        m_logger.logVerbose("%s: Node %s belongs to the list of features only used internally! No feature created.\n",
                            kFunction, name.c_str());
    } else {
        m_logger.logVerbose(
            "%s: Feature %s is selected by %s but has not been created(might be a deprecated feature which is no "
            "longer referenced by a category).\n",
            kFunction, name.c_str(), selector.GetName().c_str());
    }
}

void GenICamAdapter::RemoveUnimplementedFeatures(GenApi::value_vector& features) {
    // The remaining features keep their order, and with it the order in which the simple builder
    // creates the components.
    std::erase_if(features, [](const GenApi::IValue* pFeature) {
        try {
            return !GenApi::IsImplemented(pFeature);
        } catch (const std::exception&) {
            return false;  // CreateElement() meets the same failure, and logs it; the other features are not at fault
        }
    });
}

}  // namespace kq
