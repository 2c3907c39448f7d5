#pragma once

#include "genapi/Interfaces.h"

namespace GenApi {

/// A borrowed node seen through one interface. It is empty when the node is missing or lacks that interface, and using
/// an empty one throws: which nodes exist is up to the device, so a wrong guess must not be a crash.
template <class Interface>
class CPointer {
public:
    CPointer() = default;
    CPointer(IBase* pNode) : m_pNode(dynamic_cast<Interface*>(pNode)) {}
    template <class Other>
    CPointer(const CPointer<Other>& other) : CPointer(other.Get()) {}

    bool IsValid() const { return m_pNode != nullptr; }
    Interface* Get() const { return m_pNode; }
    operator Interface*() const { return m_pNode; }
    Interface* operator->() const { return &**this; }
    Interface& operator*() const {
        if (!m_pNode) {
            throw GenICam::LogicalErrorException("NULL pointer dereferenced");
        }
        return *m_pNode;
    }

private:
    Interface* m_pNode = nullptr;
};

using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CStringPtr = CPointer<IString>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCommandPtr = CPointer<ICommand>;
using CRegisterPtr = CPointer<IRegister>;
using CCategoryPtr = CPointer<ICategory>;

}  // namespace GenApi
