// Loading the driver, and the cameras that it finds.

#include <dlfcn.h>

#include "host/DriverInterface.h"
#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "os/Folders.h"
#include "props/DriverErrors.h"

namespace kqSTRATA::acquire {

using namespace kq;

namespace {

/// A top-level list of the host's own.
class HostList {
public:
    explicit HostList(const char* name) {
        int32_t position = InsertPosition::FirstFree;
        int result = phCreateList(&m_id, name, 0, ComponentFlag::ReadWrite, Caller::Owner);
        if (result == errNone && (result = phInsertIntoList(kTopLevel, m_id, &position, Caller::Owner)) != errNone) {
            phDeleteList(m_id, Caller::Owner);
        }
        if (result != errNone) {
            throw Exception("Cannot create the host's lists; is there another DeviceManager?", result);
        }
        m_handle = static_cast<ComponentHandle>(position);
    }
    HostList(const HostList&) = delete;
    HostList& operator=(const HostList&) = delete;
    ~HostList() { phDeleteList(m_id, Caller::Owner); }

    ComponentHandle Handle() const { return m_handle; }

private:
    ListId m_id = kInvalidHandle;
    ComponentHandle m_handle = kInvalidHandle;
};

class Library {
public:
    explicit Library(const std::string& path) : m_module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose) {
        if (!m_module) {
            throw Exception(dlerror(), errLibraryNotFound);
        }
    }

    template <typename Function>
    Function* Resolve(const char* name) const {
        void* symbol = dlsym(m_module.get(), name);
        if (symbol == nullptr) {
            throw Exception(name, errExportedSymbolNotFound);
        }
        return reinterpret_cast<Function*>(symbol);
    }

private:
    std::unique_ptr<void, int (*)(void*)> m_module;
};

Device& Checked(Device* pDev) {
    if (pDev == nullptr) {
        throw Exception("No device", errDeviceNotFound);
    }
    return *pDev;
}

}  // namespace

struct Device::Driver {
    explicit Driver(const std::string& path) : library(path) {
        const DriverParamValue features{.kind = ValueType::Handle, .value = {.handle = libraryFeatures.Handle()}};
        library.Resolve<decltype(DriverSetParam)>("DriverSetParam")(0, DriverParam::LibWideFeatures, &features, 1);
    }
    ~Driver() { enumClose(); }

    const Library library;  // first, so that it outlives the lists that hold its handlers
    const HostList deviceList{"Devices"};
    const HostList libraryFeatures{"LibraryFeatures"};
    decltype(&DriverEnum) enumerate = library.Resolve<decltype(DriverEnum)>("DriverEnum");
    decltype(&DriverInit) init = library.Resolve<decltype(DriverInit)>("DriverInit");
    decltype(&DriverClose) close = library.Resolve<decltype(DriverClose)>("DriverClose");
    decltype(&DriverEnumClose) enumClose = library.Resolve<decltype(DriverEnumClose)>("DriverEnumClose");
};

Device::~Device() {
    close();
}

void Device::open() {
    if (isOpen()) {
        return;
    }
    ComponentHandle root = kInvalidHandle;
    if (const int result = m_driver.init(m_entry.handle(), &root); result != errNone) {
        throw Exception("Cannot open " + serial(), result);
    }
    m_opened = std::make_shared<const Component>(root);
}

void Device::close() {
    if (isOpen()) {
        const ComponentHandle root = m_opened->handle();
        m_opened.reset();
        m_driver.close(root);
    }
}

Component Device::driverData() {
    open();
    return *m_opened;
}

DeviceManager::DeviceManager(const std::string& driverPath) {
    const auto installed = os::FolderOfModule(reinterpret_cast<const void*>(&phCreateList)) / "libkqRedHERON.so";
    m_driver = std::make_unique<Device::Driver>(driverPath.empty() ? installed.string() : driverPath);
    update();
}

DeviceManager::~DeviceManager() = default;

int DeviceManager::update() {
    const int found = m_driver->enumerate(m_driver->deviceList.Handle());
    for (const Component& entry : Component(m_driver->deviceList.Handle()).children()) {
        if (find(entry.name()) == nullptr) {
            m_devices.emplace_back(new Device(*m_driver, entry));
        }
    }
    return found;
}

std::vector<Device*> DeviceManager::devices() const {
    std::vector<Device*> all;
    for (const auto& device : m_devices) {
        all.push_back(device.get());
    }
    return all;
}

Device* DeviceManager::find(const std::string& serial) const {
    for (const auto& device : m_devices) {
        if (device->serial() == serial) {
            return device.get();
        }
    }
    return nullptr;
}

Component DeviceManager::libraryFeatures() const {
    return Component(m_driver->libraryFeatures.Handle());
}

DeviceComponentLocator::DeviceComponentLocator(Device* pDev, TDeviceListType type, const std::string& settingName) {
    const std::string paths[] = {"Info", "System", "ImagingSubsystem/Setting/" + settingName, "IOSubSystem"};
    m_list = Checked(pDev).driverData().child(paths[type]);
    if (!m_list.isValid()) {
        throw Exception(paths[type], errComponentNotFound);
    }
}

ComponentCollection::ComponentCollection(Device* pDev) {
    Checked(pDev).open();
}

FunctionInterface::FunctionInterface(Device* pDev)
    : m_driverData(Checked(pDev).driverData()),
      m_device(pDev->m_opened),
      m_requests(m_driverData.child("ImagingSubsystem/Requests")),
      m_single(m_driverData.child("Methods/ImageRequestSingle@ii")),
      m_waitFor(m_driverData.child("Methods/ImageRequestWaitFor@iii")),
      m_unlock(m_driverData.child("Methods/ImageRequestUnlock@ii")) {}

}  // namespace kqSTRATA::acquire
