#pragma once

#include "foundation/Errors.h"

/// One exception for each failure of the property library. The misspelt texts are what clients match.
namespace kq {

struct EComponent : Ekq {
    using Ekq::Ekq;
};
struct EProperty : EComponent {
    EProperty(const std::string& message, int code) : EComponent("EProperty: " + message, code) {}
};
struct EPropertyList : EComponent {
    EPropertyList(const std::string& message, int code) : EComponent("EPropertyList: " + message, code) {}
};
struct EMethod : EComponent {
    EMethod(const std::string& message, int code) : EComponent("EMethod: " + message, code) {}
};
struct EPropertyHandling : Ekq {
    using Ekq::Ekq;
};

struct ENotAList : EComponent {
    explicit ENotAList(const std::string& name)
        : EComponent("Component " + name + " is not a list. Unable to perform list operation.", errNotAList) {}
};
struct ENotAProperty : EComponent {
    explicit ENotAProperty(const std::string& name)
        : EComponent("Component " + name + " is not a property. Unable to perform property operation.",
                     errNotAProperty) {}
};
struct ENotAMethod : EComponent {
    explicit ENotAMethod(const std::string& name)
        : EComponent("Component " + name + " is not a method. Unable to perform function call operation.",
                     errNotAMethod) {}
};
struct ENoReadRights : EComponent {
    explicit ENoReadRights(const std::string& name)
        : EComponent("No read rights for component " + name, errNoReadRights) {}
};
struct ENoWriteRights : EComponent {
    explicit ENoWriteRights(const std::string& name)
        : EComponent("No write rights for component " + name, errNoWriteRights) {}
};
struct ENoModifySizeRights : EComponent {
    explicit ENoModifySizeRights(const std::string& name)
        : EComponent("Component " + name + " size is fixed and therefore can't be modified", errNoModifySizeRights) {}
};
struct EIncompatibleComponents : EComponent {
    explicit EIncompatibleComponents(const std::string& detail)
        : EComponent("Component " + detail +
                         " has been compared with an incompatible type (might differ in components, size, etc.)",
                     errIncompatibleComponents) {}
};
struct ENoUserAllocatedMemory : EComponent {
    explicit ENoUserAllocatedMemory(const std::string& name)
        : EComponent("Component " + name + " hasn't the cfUserAllocatedMemory flag set", errNoUserAllocatedMemory) {}
};

struct EInvalidValue : EProperty {
    explicit EInvalidValue(const std::string& name, const std::string& reason = {})
        : EProperty("Invalid value for property " + name + (reason.empty() ? "" : "(" + reason + ")"),
                    errInvalidValue) {}
};
struct EValIDOutOfBounds : EProperty {
    EValIDOutOfBounds(const std::string& name, int first, int last) : EProperty({}, errValIDOutOfBounds) {
        ReplaceMessage("Val ID range (" + std::to_string(first) + " - " + std::to_string(last) +
                       ") out of bounds for " + name);
    }
};
struct ETranslationTableCorrupted : EProperty {
    explicit ETranslationTableCorrupted(const std::string& name)
        : EProperty(name + ": Translation table corrupted", errTranslationTableCorrupted) {}
};
struct ETranslationTableNotDefined : EProperty {
    explicit ETranslationTableNotDefined(const std::string& name)
        : EProperty("translation table hasn't been defined for property " + name, errTranslationTableNotDefined) {}
};
struct EInvalidValueType : EProperty {
    explicit EInvalidValueType(const std::string& name)
        : EProperty("Property " + name + " does not support this value type", errInvalidValueType) {}
};
struct EValTooLarge : EProperty {
    explicit EValTooLarge(const std::string& name) : EProperty(name, errValTooLarge) {}
};
struct EValTooSmall : EProperty {
    explicit EValTooSmall(const std::string& name)
        : EProperty("The assigned value is smaller then the min. value for property " + name, errValTooSmall) {}
};

struct EComponentNotFound : EPropertyList {
    EComponentNotFound(const std::string& name, const std::string& list)
        : EPropertyList("Component " + name + " is no member of list " + list, errComponentNotFound) {}
};
struct EInvalidListID : EPropertyList {
    EInvalidListID() : EPropertyList("Invalid proplist ID", errInvalidListID) {}
};
struct EComponentIDInvalid : EPropertyList {
    EComponentIDInvalid() : EPropertyList("invalid component ID", errComponentIDInvalid) {}
};
struct EListEntryOccupied : EPropertyList {
    EListEntryOccupied() : EPropertyList("List entry occupied already", errListEntryOccupied) {}
};
struct EComponentHasOwnerAlready : EPropertyList {
    EComponentHasOwnerAlready()
        : EPropertyList("This component alread has another owner. Can't get ownership!", errComponentHasOwnerAlready) {}
};
struct EComponentAlreadyRegistered : EPropertyList {
    explicit EComponentAlreadyRegistered(const std::string& name)
        : EPropertyList("A component with the name " + name + " is already registered in this list",
                        errComponentAlreadyRegistered) {}
};
struct ECantAccessData : EPropertyList {
    explicit ECantAccessData(const std::string& name)
        : EPropertyList("Can't access data '" + name + "'", errCantAccessData) {}
};

struct EMethodPtrInvalid : EMethod {
    explicit EMethodPtrInvalid(const std::string& name)
        : EMethod("The function pointer for Method " + name + " is invalid", errMethodPtrInvalid) {}
};
struct EInvalidParameterList : EMethod {
    EInvalidParameterList() : EMethod("The functions parameter list is invalid", errInvalidParameterList) {}
};

using ESizeMismatch = Coded<EPropertyHandling, errSizeMismatch>;
using EWrongParamCount = Coded<EPropertyHandling, errWrongParamCount>;
struct EUnsupportedParameter : EPropertyHandling {
    EUnsupportedParameter() : EPropertyHandling("Unsupported parameter", errUnsupportedParameter) {}
};
struct EImplementationMissing : EPropertyHandling {
    EImplementationMissing()
        : EPropertyHandling("This feature hasn't been implemented so far", errImplementationMissing) {}
};
struct EInvalidInputParameter : EPropertyHandling {
    explicit EInvalidInputParameter(
        const std::string& message = "One or more of the input parameters are invalid ( NULL-pointers? )")
        : EPropertyHandling(message, errInvalidInputParameter) {}
};
struct EInputBufferTooSmall : EPropertyHandling {
    explicit EInputBufferTooSmall(const std::string& name)
        : EPropertyHandling(
              "The user supplied input buffer was too small for the result while accessing component " + name,
              errInputBufferTooSmall) {}
};
struct EUnsupportedOperation : EPropertyHandling {
    explicit EUnsupportedOperation(const std::string& name)
        : EPropertyHandling("The component " + name + " does not support this operation", errUnsupportedOperation) {}
};
struct ECantSerializeData : EPropertyHandling {
    explicit ECantSerializeData(const std::string& name)
        : EPropertyHandling("No serialize rights for list '" + name + "'", errCantSerializeData) {}
};
struct EInvalidFileContent : EPropertyHandling {
    explicit EInvalidFileContent(const std::string& file)
        : EPropertyHandling("The file " + file + " doesn't contain valid data for this operation",
                            errInvalidFileContent) {}
};

/// Throws the exception for the result of a failed library call on `component`. `detail` is the name that was searched,
/// or that of the file or stored data. An unknown code is thrown as a plain Ekq.
[[noreturn]] void ThrowPropHandlingError(ComponentHandle component, int code, const std::string& detail = {});

}  // namespace kq
