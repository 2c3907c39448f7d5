// The interfaces of a node map and its nodes.
//
// Every operation may be called from any thread: one lock per map serialises them, port accesses included. Nodes belong
// to their map and live as long as it does. Reads and writes always check the access mode; `verify` adds the check of
// limits and increment.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "genapi/Exceptions.h"

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4 };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };
enum ERepresentation { Linear, Logarithmic, Boolean, PureNumber, HexNumber, IPV4Address, MACAddress };
enum EInterfaceType {
    intfIValue,
    intfIBase,
    intfIInteger,
    intfIBoolean,
    intfICommand,
    intfIFloat,
    intfIString,
    intfIRegister,
    intfICategory,
    intfIEnumeration,
    intfIEnumEntry,
    intfIPort,
};

struct INode;
struct IValue;
struct IEnumEntry;
using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;

/// Told that a node's value, limits or access mode may have changed. It runs on the thread that caused the change,
/// after the map's lock has been released.
using CNodeCallback = std::function<void(INode*)>;
/// Never 0 for a registered callback.
using CallbackHandleType = uint64_t;

struct IBase {
    virtual ~IBase() = default;
    virtual EAccessMode GetAccessMode() const = 0;
};

/// The register space behind a node map. It is called under the map's lock, so it must not call the map, and reports
/// failures by exceptions of any type.
struct IPort : virtual IBase {
    virtual void Read(void* pBuffer, int64_t address, int64_t length) = 0;
    virtual void Write(const void* pBuffer, int64_t address, int64_t length) = 0;
};

struct ISelector : virtual IBase {
    virtual bool IsSelector() const = 0;
    virtual value_vector GetSelectedFeatures() const = 0;
    virtual value_vector GetSelectingFeatures() const = 0;
};

struct INode : ISelector {
    virtual gcstring GetName() const = 0;
    /// The name, when the description gives none.
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    /// The nodes that refer to this one, categories included.
    virtual node_vector GetParents() const = 0;

    virtual CallbackHandleType RegisterCallback(CNodeCallback callback) = 0;
    /// False for an unknown handle. Does not wait for a call that another thread has already begun.
    virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
};

struct IValue : virtual INode {
    INode* GetNode() { return this; }
    virtual gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
    virtual void FromString(const gcstring& text, bool verify = true) = 0;
};

struct IInteger : virtual IValue {
    virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual void SetValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual int64_t GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
};

struct IFloat : virtual IValue {
    virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual void SetValue(double value, bool verify = true) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
};

struct IBoolean : virtual IValue {
    virtual bool GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual void SetValue(bool value, bool verify = true) = 0;
};

struct IString : virtual IValue {
    virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual void SetValue(const gcstring& value, bool verify = true) = 0;
};

struct IEnumEntry : virtual IValue {
    virtual int64_t GetValue() const = 0;
    virtual gcstring GetSymbolic() const = 0;
};

struct IEnumeration : virtual IValue {
    /// The names of the entries that are available now.
    virtual gcstring_vector GetSymbolics() = 0;
    /// All entries, whatever their access mode.
    virtual std::vector<IEnumEntry*> GetEntries() const = 0;
    /// Null when there is no such entry; an entry that is not available is found.
    virtual IEnumEntry* GetEntryByName(std::string_view symbolic) const = 0;
    virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual void SetIntValue(int64_t value, bool verify = true) = 0;
};

struct ICommand : virtual IValue {
    virtual void Execute(bool verify = true) = 0;
    /// Asks the device. A command that cannot be read back is always done.
    virtual bool IsDone(bool verify = false) = 0;
};

/// Offered by every node that is a register, integer, float and string registers included.
struct IRegister : virtual IValue {
    /// `length` may be less than the register's; only that many bytes are transferred.
    virtual void Get(uint8_t* pBuffer, int64_t length, bool verify = false, bool ignoreCache = false) = 0;
    virtual void Set(const uint8_t* pBuffer, int64_t length, bool verify = true) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

struct ICategory : virtual IValue {
    /// Categories never contain themselves, however indirectly, and nest to a bounded depth.
    virtual value_vector GetFeatures() const = 0;
};

struct Version {
    int major = 0;
    int minor = 0;
    int subMinor = 0;
};

struct IDeviceInfo {
    virtual ~IDeviceInfo() = default;
    virtual gcstring GetVendorName() const = 0;
    virtual gcstring GetModelName() const = 0;
    virtual Version GetDeviceVersion() const = 0;
};

struct INodeMap : IDeviceInfo {
    /// Null when there is no such node.
    virtual INode* GetNode(std::string_view name) const = 0;
    /// Puts `pPort`, which must outlive its use, behind the port node of that name or, when there is none, behind the
    /// description's only device port. The empty name stands for the map's device name. False when no node fits.
    virtual bool Connect(IPort* pPort, std::string_view portName = {}) = 0;
    /// The byte order in which the device says that it keeps its registers, where it says so. It decides whether a
    /// port's SwapEndianess is applied (see PortNode::SwapsBytes); until it is told, the element is.
    virtual void SetDeviceByteOrder(std::endian order) = 0;
    /// Invalidates the nodes whose polling time has passed.
    virtual void Poll(int64_t elapsed_ms) = 0;
    /// Forgets all cached values and calls all callbacks.
    virtual void InvalidateNodes() = 0;
};

struct IDestroy {
    virtual void Destroy() = 0;

protected:
    ~IDestroy() = default;
};

struct INodeMapDyn : INodeMap, IDestroy {
    /// Fills an empty map, before other threads see it. A faulty node, and whatever needs it, becomes "not
    /// implemented"; only text that is no description at all is refused.
    virtual void LoadXMLFromString(std::string_view description) = 0;
};

constexpr bool IsImplemented(EAccessMode mode) {
    return mode != NI;
}
constexpr bool IsAvailable(EAccessMode mode) {
    return mode != NI && mode != NA;
}
constexpr bool IsReadable(EAccessMode mode) {
    return mode == RO || mode == RW;
}
constexpr bool IsWritable(EAccessMode mode) {
    return mode == WO || mode == RW;
}

// A missing node counts as not implemented.
inline bool IsImplemented(const IBase* pNode) {
    return pNode && IsImplemented(pNode->GetAccessMode());
}
inline bool IsAvailable(const IBase* pNode) {
    return pNode && IsAvailable(pNode->GetAccessMode());
}
inline bool IsReadable(const IBase* pNode) {
    return pNode && IsReadable(pNode->GetAccessMode());
}
inline bool IsWritable(const IBase* pNode) {
    return pNode && IsWritable(pNode->GetAccessMode());
}

}  // namespace GenApi
