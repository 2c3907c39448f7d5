/*
 * Creates node maps through a factory that throws for any vendor and loader but its own pair;
 * CNodeMapRef's constructor uses it and takes ownership of the result.
 */
#include "genapi/NodeMapRef.h"

#include "genapi/detail/NodeMap.h"

namespace GenApi {

INodeMapDyn* _InternalLoadDLL(std::string_view vendor, std::string_view loader, std::string_view deviceName) {
    if (vendor != "Generic" || loader != "XMLLoader") {
        throw GenICam::LogicalErrorException("There is no node map loader " + gcstring(vendor) + "/" +
                                             gcstring(loader));
    }
    return new detail::NodeMap(deviceName);
}

CNodeMapRef::CNodeMapRef(std::string_view deviceName) : m_pMap(_InternalLoadDLL("Generic", "XMLLoader", deviceName)) {}

}  // namespace GenApi
