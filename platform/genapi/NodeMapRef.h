#pragma once

#include <memory>

#include "genapi/Interfaces.h"

namespace GenApi {

/// Makes an empty node map, to be released through IDestroy. The only loader is "Generic", "XMLLoader".
INodeMapDyn* _InternalLoadDLL(std::string_view vendor, std::string_view loader, std::string_view deviceName);

/// Owns a node map, which is empty until its LoadXMLFromString has run.
class CNodeMapRef {
public:
    explicit CNodeMapRef(std::string_view deviceName = "Device");

    INodeMapDyn* operator->() const { return m_pMap.get(); }
    INodeMapDyn& operator*() const { return *m_pMap; }

private:
    struct Destroyer {
        void operator()(IDestroy* pMap) const { pMap->Destroy(); }
    };
    std::unique_ptr<INodeMapDyn, Destroyer> m_pMap;
};

}  // namespace GenApi
