// GenICamAdapter: the component for one node.

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <optional>
#include <sstream>
#include <type_traits>

#include "foundation/PropertyErrors.h"
#include "genicam/GenICamAdapter.h"
#include "genicam/GenICamHelpers.h"
#include "genicam/NodeValues.h"

namespace kq {
namespace {

constexpr const char* kFunction = "kq::GenICamAdapter::CreateElement";

/// Makes the property for a node. After an exception, `property` and `info` tell how far it had come.
struct PropertyMaker {
    const LogMsgWriter& logger;
    ComponentRef list;
    std::string name;
    IntOrEnum position;
    // Must be set before Make() runs, because IsReadable() decides from it whether the node is
    // asked for its values at all.
    uint32_t flags = 0;
    // Stays empty until Create() has run. CreateElement() works on this same field through a
    // reference, so whatever exists when an exception strikes can still be kept or removed there.
    ComponentRef property;
    // Grows step by step as the node answers. A complete integer reads, for example,
    // "Width;IInteger;Min=16,Max=1920,Inc=16,Val=640"; a text that ends after "Min=16" shows that
    // the maximum was the next thing asked for.
    std::ostringstream info;
    bool complained = false;

    /// False for a node that has no property form.
    bool Make(GenApi::INode& node) {
        // Each smart pointer is dereferenced only in the case for its own interface, so the cast
        // behind it fits the node. Commands do not get here: CreateElement() handles them first.
        // Categories and other kinds take the default, before anything has been created.
        switch (node.GetPrincipalInterfaceType()) {
        case GenApi::intfIInteger:
            MakeInteger(*GenApi::CIntegerPtr(&node));
            return true;
        case GenApi::intfIFloat:
            MakeFloat(*GenApi::CFloatPtr(&node));
            return true;
        case GenApi::intfIString:
            MakeString(*GenApi::CStringPtr(&node));
            return true;
        case GenApi::intfIEnumeration:
            MakeEnumeration(*GenApi::CEnumerationPtr(&node));
            return true;
        case GenApi::intfIBoolean:
            MakeBoolean(*GenApi::CBooleanPtr(&node));
            return true;
        case GenApi::intfIRegister:
            MakeRegister(*GenApi::CRegisterPtr(&node));
            return true;
        default:
            return false;
        }
    }

    bool IsReadable() const { return (flags & ComponentFlag::Readable) != 0; }

    // Each Make function calls this first, since the later writes need the property. The interface
    // name is noted before CreateProperty(), so that a failure there is logged with the kind of
    // node.
    void Create(const char* interface, ValueType type, const char* format = "") {
        info << interface << ';';
        property = list.CreateProperty(name, type, flags, 1, format, position);
    }

    template <typename Value>
    Value Noted(const char* label, Value value) {
        info << label << value;
        return value;
    }

    /// What `read` takes from the node. A node may be unable to give it now (a formula over a register that is set
    /// later, a port that fails): the property is then left without it, and its reads report the node's error until
    /// the node can be read.
    template <typename Read>
    auto Fetch(const Read& read) -> std::optional<decltype(read())> {
        // Only the read itself is guarded. An exception from writing to the property is not caught
        // here; it travels up to CreateElement(), which decides about the whole component.
        try {
            return read();
        } catch (const GenICam::GenericException& e) {
            Complain([&] { LogGenICamException(e, kFunction, logger, " Info: " + info.str() + "."); });
        } catch (const Ekq& e) {  // from the port: nothing but the node is asked here
            Complain(
                [&] { logger.logError("%s: %s(%d) Info: %s.\n", kFunction, e.what(), e.Code(), info.str().c_str()); });
        }
        return std::nullopt;
    }

    /// What `read` takes from the node, where it can; `unreadable` for a node that is not readable at all.
    template <typename Read, typename Value = std::invoke_result_t<Read>>
    std::optional<Value> FromNode(const char* label, const Read& read,
                                  std::type_identity_t<std::optional<Value>> unreadable = std::nullopt) {
        // Three outcomes: a readable node gives its value; a readable node that fails gives
        // nothing, even where `unreadable` is set; a node that is not readable is not asked and
        // gives `unreadable`. A write-only integer thus gets the limits INT64_MIN and INT64_MAX
        // and step 1, but no value. The std::type_identity_t keeps that argument out of template
        // deduction, so a plain INT64_MIN converts to the optional.
        const std::optional<Value> value = IsReadable() ? Fetch(read) : unreadable;
        if (value) {
            Noted(label, *value);
        }
        return value;
    }

    template <typename Log>
    void Complain(const Log& log) {
        // std::exchange() returns the old flag, so only the first call logs. If the minimum, the
        // maximum and the value all fail, the line is about the minimum. Passing a callable also
        // means that the text is built only when it is logged.
        if (!std::exchange(complained, true)) {  // one line for each feature
            log();
        }
    }

    // The camera may hold a value outside the limits that it gives: the limits bind only what clients write.
    void WriteValueAndDefault(int64_t value) const {
        // The value found at creation also becomes the default.
        property.ReportInt64(value).WriteInt64(value, ValueIndex::Default);
    }

    void MakeInteger(GenApi::IInteger& node) {
        // The representation is asked for outside Fetch(), so a failure there gives up the whole
        // property. As an argument it is evaluated before Create() starts, and the logged info
        // then holds only the node name.
        Create("IInteger", ValueType::Int64, GetFormatStringForRepresentation(node.GetRepresentation()));
        if (const auto min = FromNode(
                "Min=", [&] { return node.GetMin(); }, INT64_MIN)) {
            property.WriteInt64(*min, ValueIndex::Min);
        }
        if (const auto max = FromNode(
                ",Max=", [&] { return node.GetMax(); }, INT64_MAX)) {
            property.WriteInt64(*max, ValueIndex::Max);
        }
        // An increment of 0 or less is raised to 1, so the step is always positive; 16 stays 16.
        if (const auto inc = FromNode(
                ",Inc=", [&] { return std::max<int64_t>(node.GetInc(), 1); }, int64_t{1})) {
            property.WriteInt64(*inc, ValueIndex::Step);
        }
        if (const auto value = FromNode(",Val=", [&] { return node.GetValue(); })) {
            WriteValueAndDefault(*value);
        }
    }

    void MakeFloat(GenApi::IFloat& node) {
        // The lower limit has to be -kLargest, because numeric_limits<double>::min() is the
        // smallest positive normal number, not the most negative one.
        constexpr double kLargest = std::numeric_limits<double>::max();
        Create("IFloat", ValueType::Double, "%.3f");
        if (const auto min = FromNode(
                "Min=", [&] { return node.GetMin(); }, -kLargest)) {
            property.WriteDouble(*min, ValueIndex::Min);
        }
        if (const auto max = FromNode(
                ",Max=", [&] { return node.GetMax(); }, kLargest)) {
            property.WriteDouble(*max, ValueIndex::Max);
        }
        if (const auto value = FromNode(",Val=", [&] { return node.GetValue(); })) {
            property.ReportDouble(*value).WriteDouble(*value, ValueIndex::Default);
        }
    }

    void MakeString(GenApi::IString& node) {
        Create("IString", ValueType::String);
        // The copy into std::string fixes the type that FromNode() deduces and notes. Unlike the
        // numeric kinds, a string gets no default.
        if (const auto value = FromNode("Val=", [&] { return std::string(node.GetValue()); })) {
            property.WriteString(*value);
        }
    }

    void MakeEnumeration(GenApi::IEnumeration& node) {
        Create("IEnumeration", ValueType::Int64);
        // If the entries cannot be fetched, the list is empty and the property is kept without a
        // dictionary. A current value that can still be read then matches nothing and ends in the
        // warning below.
        const std::vector<DictEntry<int64_t>> entries =
            Fetch([&] { return AvailableEntries(node); }).value_or(std::vector<DictEntry<int64_t>>());
        for (const auto& [symbolic, value] : entries) {
            info << symbolic << '(' << value << "),";
            property.AddDictEntry64(symbolic, value);
        }
        const auto value = FromNode("Val=", [&] { return node.GetIntValue(); });
        if (!value) {
            return;
        }
        // Only a value with an available entry is stored. With entries 1 and 2 and a current value
        // of 3, the count is 0, so the property keeps its dictionary but gets neither value nor
        // default. The warning does not go through Complain(), so it can appear in addition to
        // that one line.
        if (std::ranges::count(entries, *value, &DictEntry<int64_t>::value) != 0) {
            WriteValueAndDefault(*value);
        } else {
            logger.logWarning("%s: Feature %s has a current value of %" PRId64
                              " which is not part of the valid enum range.\n",
                              kFunction, node.GetName().c_str(), *value);
        }
    }

    void MakeBoolean(GenApi::IBoolean& node) {
        Create("IBoolean", ValueType::Int);
        property.AddDictEntry("0", 0).AddDictEntry("1", 1);
        // Converting to int64_t lets a boolean share WriteValueAndDefault() and puts 0 or 1 in the
        // log text, matching the two dictionary entries.
        if (const auto value = FromNode("Val=", [&] { return int64_t{node.GetValue() ? 1 : 0}; })) {
            WriteValueAndDefault(*value);
        }
    }

    void MakeRegister(GenApi::IRegister& node) {
        Create("IRegister", ValueType::String);
        // Readability is tested here because FromNode() would note the raw bytes. What is noted
        // instead is the property's own string form, which can only be read back after the bytes
        // have been written.
        if (const auto bytes = IsReadable() ? Fetch([&] { return ReadRegister(node); }) : std::nullopt) {
            property.WriteBinaryString(bytes->data(), bytes->size());
            property.SetBinarySize(static_cast<int>(bytes->size()));
            Noted("Val=", property.ReadAsString());
        }
    }
};

std::string DescriptionOrToolTip(const GenApi::INode& node) {
    const std::string description = node.GetDescription();
    return description.empty() ? node.GetToolTip() : description;
}

}  // namespace

CreatedElement GenICamAdapter::CreateElement(ComponentRef list, GenApi::INode* pNode, const ElementSpec& spec) {
    if (pNode == nullptr) {
        m_logger.logError("%s: Unassigned pointer detected.\n", kFunction);
        return {};
    }
    const std::string nodeName = pNode->GetName();
    if (!GenApi::CValuePtr(pNode)) {
        m_logger.logError("%s: Node %s is not a value node.\n", kFunction, nodeName.c_str());
        return {};
    }
    const bool isCommand = pNode->GetPrincipalInterfaceType() == GenApi::intfICommand;
    // A command keeps its node name here even if the caller asks for another one;
    // CreateCommandMethod() derives the method's name from the node.
    PropertyMaker maker{m_logger, list, spec.name.empty() || isCommand ? nodeName : spec.name, spec.position};
    // A reference, not a copy: a property that Make() created before throwing is visible to the
    // cleanup at the end.
    ComponentRef& component = maker.property;
    maker.info << nodeName << ';';
    try {
        maker.flags = GetMirroredFlags(*pNode, spec.clientsMayWrite);
        // The set is searched for the published name, so a node renamed through `spec.name` is
        // matched by its new name. Success without a component tells the caller that the node was
        // left out on purpose.
        if ((maker.flags & ComponentFlag::NotImplemented) != 0 || GetInternalFeatureSet().contains(maker.name)) {
            return {.succeeded = true};
        }
        try {
            if (isCommand) {
                maker.info << "ICommand;";
                component = CreateCommandMethod(list, *pNode, maker.flags, spec.position);
            } else if (!maker.Make(*pNode)) {
                m_logger.logWarning("%s: Unsupport node(%s) ignored.\n", kFunction, nodeName.c_str());
                return {};
            }
        } catch (const EValTooLarge& e) {
            // Not fatal: control goes on to FinishElement(), and the property stays with whatever
            // was set before the exception.
            m_logger.logWarning("%s: %s(%d) while accessing node %s(collected feature info so far: %s).\n", kFunction,
                                e.what(), e.Code(), nodeName.c_str(), maker.info.str().c_str());
        }
        FinishElement(component, *pNode, spec);
        return {.succeeded = true, .component = component};
    } catch (const Ekq& e) {
        m_logger.logError("%s: %s(%d) Info: %s.\n", kFunction, e.what(), e.Code(), maker.info.str().c_str());
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, m_logger, " Info: " + maker.info.str() + ".");
    }
    // Reached only after an exception. A failure in FinishElement() also ends here, so no
    // half-finished component stays in the list; if the failure came before creation, there is
    // nothing to remove.
    if (component) {
        component.Remove();
    }
    return {};
}

ComponentRef GenICamAdapter::CreateCommandMethod(ComponentRef list, const GenApi::INode& node, uint32_t flags,
                                                 IntOrEnum position) {
    const std::string name = GetMethodNameForCommand(node);
    // Held from the lookup until the handler and context have been used, so the entry found cannot
    // be changed in between by code that takes the same lock.
    const CLockScope lock(m_lock);
    // The map is keyed by node name, while the component gets the method name. A command without
    // an entry is served by OnCommandCall().
    if (const auto named = m_namedFunctions.find(node.GetName()); named != m_namedFunctions.end()) {
        return list.CreateMethod(name, named->second.handler, named->second.context, flags, position);
    }
    return AddMethod<&GenICamAdapter::OnCommandCall>(list, *this, {.name = name, .position = position, .flags = flags});
}

void GenICamAdapter::FinishElement(ComponentRef component, GenApi::INode& node, const ElementSpec& spec) {
    SetFeatureDocumentation(component, &node);
    if (spec.setUserData) {
        component.SetUserData(&node);
    }
    if (!spec.registerCallbacks) {
        return;
    }
    // A command's method skips this block but still gets its node callback below.
    if (component.IsProperty()) {
        component.AttachCallbackObject(m_readCallback.Id());
        if (spec.changedMethod.IsValid()) {
            component.AttachCallback(spec.changedMethod);
        }
    }
    // Last: a failure before it must not leave a callback without a component.
    RegisterNodeCallback(component, node, spec.clientsMayWrite);
}

void GenICamAdapter::SetFeatureDocumentation(ComponentRef component, GenApi::INode* pNode) {
    if (pNode == nullptr) {
        return;
    }
    // For an enumeration the text gets one line for each entry, such as "Pixel format", then
    // "Mono8: 8 bits", then "Mono10: 10 bits". Entries that are unavailable at the time of the
    // call are left out. For other nodes the cast gives a null pointer and the text stays as it
    // is.
    std::string text = DescriptionOrToolTip(*pNode);
    if (const GenApi::CEnumerationPtr pEnumeration = pNode) {
        for (const GenApi::IEnumEntry* pEntry : pEnumeration->GetEntries()) {
            if (GenApi::IsAvailable(pEntry)) {
                text += "\n" + pEntry->GetSymbolic() + ": " + DescriptionOrToolTip(*pEntry);
            }
        }
    }
    component.SetDocString(text).SetDisplayName(pNode->GetDisplayName()).SetVisibility(TranslateNodeVisibility(pNode));
}

}  // namespace kq
