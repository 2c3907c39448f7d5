/*
 * Builds the features of a GenTL module from the description that its port points to.
 * `CreateFeaturesFromXML` takes the first location, reads the description from device memory or
 * from a file, and makes a `ModuleFeatures`, whose constructor connects the node map to the port.
 * `Publish` then adds the method and the list to the property tree, and the destructor takes them
 * out again. `Withdraw` may come before the destructor to turn new calls away early.
 */
#include "genicam/ModuleFeatures.h"

#include <cinttypes>
#include <optional>

#include "foundation/TransportErrors.h"
#include "genicam/DescriptionFiles.h"
#include "genicam/GenICamHelpers.h"
#include "genicam/GenICamURLParser.h"
#include "genicam/GenTLQueries.h"

namespace kq {
namespace {

constexpr const char* kFunction = "kq::CreateFeaturesFromXML";

// Later locations are not tried, even when the first one is unusable. The record is copied out,
// since the parser ends with this function.
std::optional<GenICamURLInfo> FirstLocation(const LogMsgWriter& logger, GenTL::PORT_HANDLE hModule) {
    std::string locations;
    if (GetPortURL(logger, hModule, locations) != GenTL::GC_ERR_SUCCESS) {
        return std::nullopt;
    }
    GenICamURLParserGenTL parser(logger);
    parser.Parse(locations);
    if (parser.Records().empty() || !parser.Records().front().IsUsable()) {
        return std::nullopt;
    }
    return parser.Records().front();
}

std::string ReadFromMemory(const GenICamURLInfo& location, GenTLPort& port, const LogMsgWriter& logger) {
    // The length comes from the location text, so it is checked before a buffer of that size is
    // allocated.
    if (location.length > kMaxDescriptionSize) {
        throw ETLInvalidParameter(FormatString("%" PRIu64 " bytes are too many for a description", location.length));
    }
    std::string data(location.length, '\0');
    port.Read(data.data(), static_cast<int64_t>(location.address), std::ssize(data));
    // Only the stored copy loses its terminator here; the caller gets the bytes as they were read.
    StoreDescriptionDataToFile(GetDescriptionCacheDirectory({}), location.fileName, WithoutTerminator(data), logger);
    return data;
}

std::optional<std::string> ReadFromFile(const std::string& path, const LogMsgWriter& logger) {
    bool isZip = false;
    std::string data;
    // The order matters: the name is checked before the file is opened, and this check also sets
    // `isZip` for the choice below.
    if (!ValidateFilename(path, isZip, logger) || !ReadDescriptionDataFromFile(path, data, logger)) {
        return std::nullopt;
    }
    if (!isZip) {
        return data;
    }
    std::string xml;
    if (!ReadDescriptionDataFromZip(xml, GetDescriptionCacheDirectory({}), path, data, logger)) {
        return std::nullopt;
    }
    return xml;
}

std::optional<std::string> ReadDescription(const GenICamURLInfo& location, GenTLPort& port,
                                           const LogMsgWriter& logger) {
    switch (location.kind) {
    case LocationKind::DeviceMemory:
        return ReadFromMemory(location, port, logger);
    case LocationKind::File:
        return ReadFromFile(location.fileName, logger);
    default:
        logger.logError("%s: Unsupported description file location: %d.\n", kFunction, static_cast<int>(location.kind));
        return std::nullopt;
    }
}

}  // namespace

ModuleFeatures::ModuleFeatures(std::unique_ptr<GenTLPort> pPort, std::string_view description,
                               const LogMsgWriter& logger)
    : m_pPort(std::move(pPort)), m_adapter(description, logger) {
    // The node map gets a raw pointer, so the port must outlive it. It does because `m_pPort` is
    // declared before `m_adapter` and is therefore destroyed after it.
    m_adapter.NodeMap().Connect(m_pPort.get(),
                                GetPortStringInfo(logger, m_pPort->GetHandle(), GenTL::PORT_INFO_PORTNAME));
}

ModuleFeatures::~ModuleFeatures() {
    // Methods are retired before their list goes, and all of this happens in the body, while
    // `m_adapter` and the port still exist.
    m_list.RetireMethods();
    m_list.Reset();
    try {
        // Only a component that still bears this object's own name is removed, so that nothing
        // else is taken out through an outdated reference.
        if (m_changedMethod.IsValid() && m_changedMethod.GetName() == ChangedMethodName()) {
            m_changedMethod.RetireMethods();
            m_changedMethod.Remove();
        }
    } catch (const Ekq&) {
        // Its list was deleted meanwhile.
    }
}

void ModuleFeatures::Withdraw() {
    m_list.RefuseMethods();
    if (m_changedMethod.IsValid()) {
        m_changedMethod.RefuseMethods();
    }
}

// The adapter's address keeps the names of living objects apart. An adapter at 0x7F10 gives
// "GenICamAdapter0x0000000000007F10_PropertyChangedStub@ii". The destructor builds the name again
// to compare it, so the address must not change in between.
std::string ModuleFeatures::ChangedMethodName() const {
    return FormatString("GenICamAdapter0x%016" PRIXPTR "_PropertyChangedStub@ii",
                        reinterpret_cast<uintptr_t>(&m_adapter));
}

void ModuleFeatures::Publish(const ModuleListSpec& spec) {
    // Set first, so it is true even when a later step throws.
    m_isPublished = true;
    // Registered before the lists are made, because `CreateListsFromRootCategory` is given this
    // method.
    m_changedMethod = m_adapter.RegisterPropertyChangedStub(spec.handlerList.IsValid() ? spec.handlerList : spec.parent,
                                                            ChangedMethodName(), spec.handlerPosition);
    m_list = OwnedList(AddList(
        spec.parent, {.name = spec.name,
                      .position = spec.position,
                      .doc = "This list contains features that have been extracted from a GenICam description file"}));
    m_adapter.CreateListsFromRootCategory(m_list, m_changedMethod, SelectorRepresentation::Normal);
}

std::unique_ptr<ModuleFeatures> CreateFeaturesFromXML(const LogMsgWriter& logger, GenTL::PORT_HANDLE hModule,
                                                      const ModuleListSpec& spec) {
    try {
        // The same port first reads the description and then serves the node map, which takes it
        // over below.
        auto pPort = std::make_unique<GenTLPort>(hModule);
        const auto location = FirstLocation(logger, hModule);
        const auto data = location ? ReadDescription(*location, *pPort, logger) : std::nullopt;
        if (!data) {
            return nullptr;
        }
        auto pFeatures = std::make_unique<ModuleFeatures>(std::move(pPort), DescriptionText(*data), logger);
        if (spec.parent.IsValid()) {
            // If this throws, `pFeatures` is destroyed on the way to the handler, and its
            // destructor removes what had already been put into the tree.
            pFeatures->Publish(spec);
        }
        return pFeatures;
    } catch (const Ekq& e) {
        logger.logError("%s: ERROR: %s(%d)\n", kFunction, e.what(), e.Code());
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, logger);
    }
    return nullptr;
}

}  // namespace kq
