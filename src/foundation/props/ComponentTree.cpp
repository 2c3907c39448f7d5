// ComponentRef: finding, describing, building and storing components.

#include "foundation/ComponentRef.h"
#include "foundation/ComponentScopes.h"
#include "foundation/PropertyErrors.h"
#include "foundation/ScopeExit.h"

namespace kq {

// Turns a result code into an exception and otherwise returns this reference, which lets setters
// be chained. The detail names what the call was about, such as a file or a property.
ComponentRef ComponentRef::Checked(int32_t result, const char* detail) const {
    if (result != errNone) {
        ThrowPropHandlingError(m_handle, result, detail);
    }
    return *this;
}

CellValue ComponentRef::Query(Attribute attribute, std::span<const ParameterCell> input) const {
    ParameterCell answer;
    // For a lookup by name, the name becomes the detail of the error.
    const bool byName = !input.empty() && input[0].kind == ValueType::String;
    Checked(phGetAttribute(m_handle, attribute, input.data(), input.size(), &answer, 1, Caller::Owner),
            byName ? input[0].value.text : "");
    return answer.value;
}

std::string ComponentRef::QueryString(Attribute attribute) const {
    // Held until the text has been copied into the returned string, so that no other thread can
    // change it halfway.
    const ValueLockScope lock;
    return std::string(TextArg(Query(attribute).text));
}

ComponentRef ComponentRef::Set(Attribute attribute, std::span<const ParameterCell> cells) const {
    return Checked(phSetAttribute(m_handle, attribute, cells.data(), cells.size(), Caller::Owner));
}

// Calls the library directly instead of going through Query, which would throw: here a failed call
// simply means not valid. An empty reference is answered without a call.
bool ComponentRef::IsValid() const noexcept {
    ParameterCell answer;
    return *this && phGetAttribute(m_handle, Attribute::IsValid, nullptr, 0, &answer, 1, Caller::Owner) == errNone &&
           answer.value.i32 != 0;
}

ComponentRef ComponentRef::EntryAt(IntOrEnum position) const {
    const ComponentRef entry(EntryHandle(m_handle, static_cast<uint32_t>(position)));
    // 65534 is the highest position accepted. The handle built above is not used unless this
    // holds, so a negative or too large position gives an empty reference.
    const bool inRange = position >= 0 && position < UINT16_MAX;  // others would wrap, or name the list itself
    return inRange && entry.IsValid() ? entry : ComponentRef();
}

// Searches among the siblings of this component, so it must be called on a member of the list and
// not on the list itself. ChildNamed does that step for a parent.
ComponentRef ComponentRef::FindChild(TextArg name) const {
    return ComponentRef(Query(Attribute::SiblingByName, {{TextCell(name)}}).handle);
}

bool ComponentRef::HasEntry(TextArg name) const {
    return Query(Attribute::HasEntry, {{TextCell(name)}}).i32 != 0;
}

ComponentRef ComponentRef::FirstInList() const {
    return QueryComponent(Attribute::FirstSibling);
}

ComponentRef ComponentRef::LastInList() const {
    return QueryComponent(Attribute::LastSibling);
}

ComponentRef ComponentRef::NextSibling() const {
    return QueryComponent(Attribute::NextSibling);
}

ComponentRef ComponentRef::GetParent() const {
    return QueryComponent(Attribute::Parent);
}

ComponentRef ComponentRef::FirstChild() const {
    return QueryComponent(Attribute::FirstChild);
}

ComponentRef ComponentRef::GetSource() const {
    return QueryComponent(Attribute::Source);
}

ComponentRef ComponentRef::ChildAt(IntOrEnum position) const {
    return ComponentRef(GetListId()).EntryAt(position);
}

ComponentRef ComponentRef::ChildNamed(TextArg name) const {
    const ComponentRef first = FirstChild();
    // Asking first makes an absent name, or a component without children, an ordinary empty result
    // instead of a lookup for something that is not there.
    return first && first.HasEntry(name) ? first.FindChild(name) : ComponentRef();
}

// Unlike ChildNamed, which stays with the direct children, this passes kAnyDepth to search below
// them as well.
ComponentRef ComponentRef::FindComponentByName(TextArg name) const {
    constexpr int32_t kAnyDepth = -1;
    ComponentHandle found = kInvalidHandle;
    Checked(phFindComponent(&found, m_handle, name, 0, kAnyDepth, Caller::Owner));
    return ComponentRef(found);
}

// Follows the sibling links to the end before returning, so the caller can remove or move entries
// while going through the result.
std::vector<ComponentRef> ComponentRef::Children() const {
    std::vector<ComponentRef> children;
    for (ComponentRef child = FirstChild(); child; child = child.NextSibling()) {
        children.push_back(child);
    }
    return children;
}

bool ComponentRef::HasValue(int index) const {
    return Query(Attribute::HasValue, {{IntCell(index)}}).i32 != 0;
}

size_t ComponentRef::GetBinarySize(int index) const {
    return static_cast<size_t>(Query(Attribute::BinarySize, {{IntCell(index)}}).i64);
}

ComponentRef ComponentRef::SetValueCount(size_t count) const {
    return Set(Attribute::ValueCount, Int64Cell(static_cast<int64_t>(count)));
}

ComponentRef ComponentRef::SetMaxValueCount(size_t count) const {
    return Set(Attribute::MaxValueCount, Int64Cell(static_cast<int64_t>(count)));
}

ComponentRef ComponentRef::SetVisibility(Visibility level) const {
    return Set(Attribute::Visibility,
               ParameterCell{.kind = ValueType::Visibility, .value = {.i64 = static_cast<int64_t>(level)}});
}

// The first cell says whether to set (1) or clear (0), the second which bits. ComponentFlagScope
// undoes a change by calling this again with the first one inverted.
ComponentRef ComponentRef::ChangeFlags(bool set, uint32_t mask) const {
    const ParameterCell cells[] = {Int64Cell(set ? 1 : 0), Int64Cell(mask)};
    return Set(Attribute::Flags, cells);
}

ComponentRef ComponentRef::AttachCallback(ComponentRef method) const {
    return Checked(phAttachHandlerMethod(m_handle, method.m_handle, 0, Caller::Owner));
}

ComponentRef ComponentRef::AttachCallbackObject(CallbackId callback) const {
    return Checked(phAttachCallback(m_handle, callback, Caller::Owner));
}

ComponentRef ComponentRef::DetachCallbackObject(CallbackId callback) const {
    return Checked(phDetachCallback(m_handle, callback, Caller::Owner));
}

ComponentRef ComponentRef::LinkSelected(ComponentRef selected) const {
    return Checked(phLinkSelector(m_handle, selected.m_handle, Caller::Owner));
}

CellValue ComponentRef::Call(std::span<ParameterCell> parameters) const {
    // Zeroed so that the return value is defined even if the call leaves it unwritten. The
    // parameter cells are passed as writable, unlike those of Query and Set.
    CellValue result{};
    Checked(phCallMethod(m_handle, parameters.data(), parameters.size(), &result, Caller::Owner));
    return result;
}

// Takes over the list: if the insertion fails, the guard deletes it, so no caller has to clean up.
// The position is the wanted place on the way in and holds the handle of the inserted entry on the
// way out.
ComponentRef ComponentRef::InsertIntoList(ListId parent, ListId list, int32_t position) const {
    ScopeExit discard([list] { phDeleteList(list, Caller::Owner); });
    if (const int32_t result = phInsertIntoList(parent, list, &position, Caller::Owner); result != errNone) {
        // The list's name is fetched while the list still exists; the guard deletes it when the
        // exception leaves this method.
        ThrowPropHandlingError(m_handle, result, ComponentRef(list).GetName());
    }
    discard.Dismiss();
    return ComponentRef(static_cast<ComponentHandle>(position));
}

ComponentRef ComponentRef::CreateList(TextArg name, size_t entryCount, uint32_t flags, IntOrEnum position) const {
    // Fetched before the list is created, because a failure here would otherwise leave a new list
    // that nobody deletes.
    const ListId parent = GetListId();
    ListId list = kInvalidHandle;
    Checked(phCreateList(&list, name, entryCount, flags, Caller::Owner));
    return InsertIntoList(parent, list, position);
}

ComponentRef ComponentRef::CreateListFrom(ComponentRef source, TextArg name, IntOrEnum position) const {
    const ListId parent = GetListId();
    ListId list = kInvalidHandle;
    Checked(phDeriveList(&list, source.GetListId(), name, Caller::Owner));
    return InsertIntoList(parent, list, position);
}

// The new list has no parent, so the caller must pass it to Adopt or delete it, for which
// OwnedList can be used. Errors are reported against the source, as there is no target component.
ComponentRef ComponentRef::DeriveUnattachedList(ComponentRef source, TextArg name) {
    ListId list = kInvalidHandle;
    source.Checked(phDeriveList(&list, source.GetListId(), name, Caller::Owner));
    return ComponentRef(list);
}

// If the insertion fails, InsertIntoList deletes the adopted list too. The caller must give up its
// own claim beforehand and not use the list after an exception.
ComponentRef ComponentRef::Adopt(ComponentRef list, IntOrEnum position) const {
    return InsertIntoList(GetListId(), list.GetListId(), position);
}

// Differs from CreateListFrom in one call: the list is made by phCopyList and not by phDeriveList.
ComponentRef ComponentRef::CreateFromTemplate(ComponentRef source, TextArg name, IntOrEnum position) const {
    const ListId parent = GetListId();
    ListId list = kInvalidHandle;
    Checked(phCopyList(&list, source.GetListId(), name, Caller::Owner));
    return InsertIntoList(parent, list, position);
}

ComponentRef ComponentRef::CreateListFromFile(TextArg fileName, IntOrEnum position) const {
    const GlobalLockScope lock;
    // Serves both directions: the wanted position goes in, and the handle of the new component
    // comes back.
    int32_t place = position;
    Checked(phCreateListFromFile(GetListId(), &place, fileName, 0, 0, Caller::Owner), fileName);
    return ComponentRef(static_cast<ComponentHandle>(place));
}

ComponentRef ComponentRef::CreateProperty(TextArg name, ValueType type, uint32_t flags, size_t valueCount,
                                          TextArg format, IntOrEnum position) const {
    int32_t place = position;
    Checked(phCreateProperty(GetListId(), name, type, valueCount, flags, format, &place, Caller::Owner), name);
    return ComponentRef(static_cast<ComponentHandle>(place));
}

ComponentRef ComponentRef::CreateMethod(TextArg nameAndSignature, MethodHandler handler,
                                        std::span<const ParameterCell> context, uint32_t flags,
                                        IntOrEnum position) const {
    int32_t place = position;
    // The name together with its signature is the error detail, so a signature that is refused
    // shows up in the message.
    Checked(phCreateMethod(GetListId(), nameAndSignature, handler, context.data(), context.size(), flags, &place,
                           Caller::Owner),
            nameAndSignature);
    return ComponentRef(static_cast<ComponentHandle>(place));
}

// Resolves the list behind this component and deletes that, whereas Remove() passes the
// component's own handle.
void ComponentRef::DeleteList() const {
    Checked(phDeleteList(GetListId(), Caller::Owner));
}

// The result is dropped on purpose: the method is noexcept, and Checked would throw.
void ComponentRef::RetireMethods() const noexcept {
    phSetAttribute(m_handle, Attribute::RetireMethods, nullptr, 0, Caller::Owner);
}

void ComponentRef::RefuseMethods() const noexcept {
    phSetAttribute(m_handle, Attribute::RefuseMethods, nullptr, 0, Caller::Owner);
}

void ComponentRef::Remove() const {
    Checked(phRemoveEntry(m_handle, Caller::Owner));
}

// The library holds its global lock around the file alone; held here, it would also cover the handlers of a load.
void ComponentRef::Store(TextArg name, uint32_t flags, int scope) const {
    Checked(phStoreList(GetListId(), name, flags, scope, Caller::Owner), name);
}

// Takes no global lock either, for the reason given at Store, so handlers that run during a load
// do not run under it.
void ComponentRef::Load(TextArg name, uint32_t flags, int scope) const {
    Checked(phLoadList(GetListId(), name, flags, scope, Caller::Owner), name);
}

// Visits the start before its descendants, but below it each list comes after its content. For a
// list A holding a list B with entry C, and then D, the order is A, C, B, D. The siblings of the
// start are left out, and an invalid start calls the visitor not at all.
void VisitComponentTree(ComponentRef start, const ComponentVisitor& visitor) {
    if (!start.IsValid()) {
        return;
    }
    visitor(start);
    if (start.IsList()) {
        VisitComponentSiblings(start.FirstChild(), visitor);
    }
}

void VisitComponentSiblings(ComponentRef first, const ComponentVisitor& visitor) {
    // The next sibling is looked up after the visitor has run on the entry, so a visitor must not
    // delete or detach the entry it is given. An empty or invalid reference ends the loop, which
    // also covers a list without children.
    for (ComponentRef entry = first; entry.IsValid(); entry = entry.NextSibling()) {
        if (entry.IsList()) {
            VisitComponentSiblings(entry.FirstChild(), visitor);
        }
        visitor(entry);
    }
}

void SetTreeVisibility(ComponentRef start, Visibility level) {
    VisitComponentTree(start, [level](ComponentRef component) { component.SetVisibility(level); });
}

}  // namespace kq
