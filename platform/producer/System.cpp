/*
 * Tells about the producer itself and serves as the root from which interfaces are listed and
 * opened. UpdateInterfaceList() replaces the stored map of adapters, and the queries answer from
 * that map without looking at the host again. OpenInterface() starts from the same map, falls back
 * to the adapters present now, and records what it opened so that an id is not open twice. One
 * lock guards both maps.
 */
#include "producer/System.h"

#include <dlfcn.h>

#include <filesystem>
#include <ranges>

#include "producer/Interface.h"

namespace kq::producer {
namespace {

constexpr char kDisplayName[] = "kq GigE Vision producer";

std::filesystem::path OwnPath() {
    // dladdr() finds the loaded file that contains a given address. The address of a constant
    // defined here therefore leads to the producer's own file rather than to the host program. The
    // name it gives may be relative, hence the conversion to an absolute path.
    Dl_info library{};
    return dladdr(kDisplayName, &library) != 0 ? std::filesystem::absolute(library.dli_fname) : "";
}

[[noreturn]] void ThrowNoInterface(const std::string& id) {
    throw Error(GC_ERR_INVALID_ID, "there is no interface " + id);
}

}  // namespace

Info ProducerInfo(TL_INFO_CMD command) {
    switch (command) {
    case TL_INFO_ID:
    case TL_INFO_MODEL:
        return Info::Text(kProducerModel);
    case TL_INFO_VENDOR:
        return Info::Text(kProducerVendor);
    case TL_INFO_VERSION:
        return Info::Text(kProducerVersion);
    case TL_INFO_TLTYPE:
        return Info::Text(TLTypeGEVName);
    case TL_INFO_NAME:
        return Info::Text(OwnPath().filename());
    case TL_INFO_PATHNAME:
        return Info::Text(OwnPath());
    case TL_INFO_DISPLAYNAME:
        return Info::Text(kDisplayName);
    case TL_INFO_CHAR_ENCODING:
        return Info::Int32(TL_CHAR_ENCODING_UTF8);
    case TL_INFO_GENTL_VER_MAJOR:
        return Info::UInt32(GenTLMajorVersion);
    case TL_INFO_GENTL_VER_MINOR:
        return Info::UInt32(GenTLMinorVersion);
    default:
        ThrowUnknownCommand(command);
    }
}

System::System() : Module({.id = kProducerModel, .module = "TLSystem", .name = "TLPort"}) {
    OfferFeatures({
        {"SystemInformation",
         {
             {.name = "TLVendorName", .toolTip = "The maker of the producer.", .text = [] { return kProducerVendor; }},
             {.name = "TLModelName", .toolTip = "The name of the producer.", .text = [] { return kProducerModel; }},
             {.name = "TLVersion", .toolTip = "The version of the producer.", .text = [] { return kProducerVersion; }},
             {.name = "TLPath", .toolTip = "The file of the producer.", .text = [] { return OwnPath().string(); }},
         }},
        {"InterfaceEnumeration",
         {
             {.name = "InterfaceUpdateList",
              .toolTip = "Looks for network interfaces that have come or gone.",
              .execute = [this] { UpdateInterfaceList(); }},
         }},
    });
}

bool System::UpdateInterfaceList() {
    // The new list is built before the lock is taken, so other threads can use the old one
    // meanwhile. Where two adapters yield the same id, the first is kept.
    std::map<std::string, os::NetworkAdapter> current;
    for (const os::NetworkAdapter& adapter : os::ListNetworkAdapters()) {
        current.try_emplace(InterfaceId(adapter), adapter);
    }
    const std::lock_guard lock(m_lock);
    // This must come before the move, which replaces the old ids. Only ids are compared: an
    // adapter whose other details changed under the same id is stored, but does not count as a
    // change.
    const bool changed = !std::ranges::equal(std::views::keys(current), std::views::keys(m_interfaces));
    m_interfaces = std::move(current);
    return changed;
}

std::vector<std::string> System::InterfaceIds() const {
    const std::lock_guard lock(m_lock);
    std::vector<std::string> ids;
    for (const auto& [id, adapter] : m_interfaces) {
        ids.push_back(id);
    }
    return ids;
}

Info System::GetInterfaceInfo(const std::string& id, INTERFACE_INFO_CMD command) const {
    const std::lock_guard lock(m_lock);
    const auto listed = m_interfaces.find(id);
    if (listed == m_interfaces.end()) {
        ThrowNoInterface(id);
    }
    return InterfaceInfo(listed->second, command);
}

/// A consumer may open an interface whose id it kept from an earlier session without updating the list first.
Handle System::OpenInterface(const std::string& id) {
    // A copy, so that the lock can be released before the host's adapters are searched.
    std::optional<os::NetworkAdapter> adapter;
    {
        const std::lock_guard lock(m_lock);
        if (const auto listed = m_interfaces.find(id); listed != m_interfaces.end()) {
            adapter = listed->second;
        }
    }
    if (!adapter) {
        const std::vector<os::NetworkAdapter> present = AdaptersOf(id);
        if (present.empty()) {
            ThrowNoInterface(id);
        }
        adapter = present.front();
    }
    // The check and the record share one hold of the lock; otherwise two threads opening the same
    // id could both find it closed. The map holds a weak pointer, which does not keep the
    // interface alive.
    const std::lock_guard lock(m_lock);
    std::weak_ptr<Object>& opened = m_opened[id];
    RequireClosed(opened, "interface " + id);
    const auto module = std::make_shared<Interface>(*adapter);
    opened = module;
    return HandleTable::Instance().Add(module, GetHandle());
}

}  // namespace kq::producer
