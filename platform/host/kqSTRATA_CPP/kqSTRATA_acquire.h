#pragma once

/// The client classes: everything that a program, or a generated wrapper header, needs to use a camera.
///
/// Components are handles: cheap to copy, usable from any thread, and valid until their device is closed.
/// Every failure is thrown as an Exception.

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#define PYTHON_ONLY(...)

namespace kqSTRATA::acquire {

class Exception : public std::runtime_error {
public:
    /// The message is `subject`, followed by the error's name and code.
    Exception(const std::string& subject, int code);

    int code() const { return m_code; }

private:
    int m_code;
};

/// Such as "errValTooLarge".
std::string errorName(int code);

/// A list, property or method. One that was never bound throws when it is used.
class Component {
public:
    Component() = default;
    explicit Component(std::uint32_t handle) : m_handle(handle) {}

    std::uint32_t handle() const { return m_handle; }
    bool isValid() const;
    bool isList() const;
    bool isProperty() const;
    bool isMethod() const;
    bool isReadable() const;
    bool isWritable() const;
    bool isVisible() const;
    /// A method's name ends in '@' and its signature.
    std::string name() const;
    std::string documentation() const;

    /// The entries of a list, in their order.
    std::vector<Component> children() const;
    /// Follows names separated by '/' down from this list. Not valid when there is no such component.
    Component child(const std::string& path) const;

protected:
    void check(int result) const;

private:
    std::uint32_t m_handle = 0xFFFFFFFF;
};

enum class Limit { Max = -1, Min = -2, Step = -3 };

/// A property of any type, used through texts.
class Property : public Component {
public:
    Property() = default;
    explicit Property(const Component& component) : Component(component) {}

    bool holdsText() const;
    bool holdsBinary() const;
    int valueCount() const;
    bool has(Limit limit) const;
    /// The names of the values that an enumerated property takes.
    std::vector<std::string> choices() const;

    /// A choice's name, else the value in the property's display format.
    std::string readText(int index = 0) const;
    std::string readText(Limit limit) const { return readText(static_cast<int>(limit)); }
    /// Takes a number, a text or a choice's name.
    void writeText(const std::string& text, int index = 0) const { writeTexts({text}, index); }
    void writeTexts(const std::vector<std::string>& texts, int index = 0) const;
    std::string readBinary() const;
    void writeBinary(const std::string& bytes) const;

protected:
    void load(int index, std::int32_t& value) const;
    void load(int index, std::int64_t& value) const;
    void load(int index, double& value) const;
    void load(int index, void*& value) const;
    void load(int index, std::string& value) const;
    void store(int index, std::int32_t value) const;
    void store(int index, std::int64_t value) const;
    void store(int index, double value) const;
    void store(int index, void* value) const;
    void store(int index, const std::string& value) const { writeText(value, index); }
};

/// A property whose values are held as `Stored` and handed to the program as `Value`.
template <typename Value, typename Stored = Value>
class TypedProperty : public Property {
public:
    using Property::Property;

    Value read(int index = 0) const {
        Stored value{};
        load(index, value);
        return static_cast<Value>(value);
    }
    Value read(Limit limit) const { return read(static_cast<int>(limit)); }
    void write(const Value& value, int index = 0) const { store(index, static_cast<Stored>(value)); }
};

template <typename Enum>
using EnumPropertyI = TypedProperty<Enum, std::int32_t>;
template <typename Enum>
using EnumPropertyI64 = TypedProperty<Enum, std::int64_t>;
template <typename Enum>
using EnumPropertyF = TypedProperty<Enum, double>;

using PropertyI = TypedProperty<std::int32_t>;
using PropertyI64 = TypedProperty<std::int64_t>;
using PropertyF = TypedProperty<double>;
using PropertyPtr = TypedProperty<void*>;
using PropertyS = TypedProperty<std::string>;

class Method : public Component {
public:
    /// A number or a text. A text is read as a number where the signature asks for one.
    struct Argument {
        Argument(int value) : number(value) {}
        Argument(std::string value) : text(std::move(value)) {}
        Argument(const char* value) : text(value) {}

        int number = 0;
        std::optional<std::string> text;
    };

    Method() = default;
    explicit Method(const Component& component) : Component(component) {}

    /// Answers the method's own result, which is negative when it failed.
    std::int64_t call(const std::vector<Argument>& arguments = {}) const;
};

/// One camera. It belongs to its DeviceManager, and is opened and closed from one thread at a time.
class Device {
public:
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    std::string serial() const { return m_entry.name(); }
    /// The camera's entry in the device list: what can be read and set without opening it.
    Component entry() const { return m_entry; }

    bool isOpen() const { return m_opened != nullptr; }
    /// Does nothing when it is open.
    void open();
    /// Ends the use of the camera's components, and of its requests' images.
    void close();
    /// The root of the open camera's tree, "DriverData". Opens the camera if need be.
    Component driverData();

private:
    friend class DeviceManager;
    friend class FunctionInterface;
    struct Driver;

    Device(const Driver& driver, Component entry) : m_driver(driver), m_entry(entry) {}

    const Driver& m_driver;
    const Component m_entry;
    std::shared_ptr<const Component> m_opened;  // requests watch it, to learn that the camera was closed
};

/// Loads the driver and owns the cameras that it finds. A process has one at a time.
class DeviceManager {
public:
    /// Searches for cameras once. Without a path the driver is the one installed beside the property library.
    explicit DeviceManager(const std::string& driverPath = {});
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;
    /// Closes every camera.
    ~DeviceManager();

    /// Searches again, and answers how many cameras replied. Those that have gone stay listed, as "Absent".
    int update();
    std::vector<Device*> devices() const;
    /// Null when there is none.
    Device* find(const std::string& serial) const;
    /// The features of the driver library as a whole.
    Component libraryFeatures() const;

private:
    std::unique_ptr<Device::Driver> m_driver;
    std::vector<std::unique_ptr<Device>> m_devices;
};

enum TDeviceListType { dltInfo, dltSystemSettings, dltSetting, dltIOSubSystem };

/// Finds components by name anywhere below a list, the nearest first.
class DeviceComponentLocator {
public:
    explicit DeviceComponentLocator(const Component& list) : m_list(list) {}
    /// Opens the camera if need be. Throws for a setting that does not exist.
    DeviceComponentLocator(Device* pDev, TDeviceListType type, const std::string& settingName = "Base");

    /// The list itself counts last. Throws when there is none.
    Component findComponent(const std::string& name) const;
    /// False, and `target` is left unbound, when there is no component of that name and kind.
    bool bindComponent(Property& target, const std::string& name) const;
    bool bindComponent(Method& target, const std::string& name) const;

private:
    Component m_list;
};

/// Base of the generated wrapper classes.
class ComponentCollection {
public:
    explicit ComponentCollection(Device* pDev);
};

/// How an image lies in memory. The "RGB" formats are stored as blue, green, red.
struct Image {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    int linePitch = 0;   ///< bytes from one line to the next
    int pixelPitch = 0;  ///< bytes from one pixel to the next
    int bitDepth = 0;    ///< of one channel
    std::string format;  ///< such as "Mono8" or "RGBx888Packed"
};

/// A finished request. Its image stays as it is until the object gives the request back to the driver.
class Request {
public:
    Request(Request&& other) noexcept = default;
    Request& operator=(Request&& other) noexcept;
    ~Request() { unlock(); }

    int number() const { return m_number; }
    /// Holds "Result", "Image" and "Info".
    Component list() const { return m_list; }
    bool isOK() const;
    /// Such as "OK" or "Timeout".
    std::string result() const;
    int frameNumber() const;
    Image image() const;
    /// Gives the request back early.
    void unlock() noexcept;

private:
    friend class FunctionInterface;

    Request(std::weak_ptr<const Component> device, Component list, Method unlockMethod, int number)
        : m_device(std::move(device)), m_list(list), m_unlock(unlockMethod), m_number(number) {}

    std::weak_ptr<const Component> m_device;  // expired once the request is unlocked or the camera closed
    Component m_list;
    Method m_unlock;
    int m_number;
};

/// Captures images: queue several requests, wait for each, and queue another whenever one has been given back.
class FunctionInterface {
public:
    /// Opens the camera if need be.
    explicit FunctionInterface(Device* pDev);

    /// Queues a request. False when all of them are queued or held.
    bool requestImage(int requestControl = 0) const;
    /// Nothing when the time ran out or a reset ended the wait. A negative time never runs out.
    std::optional<Request> waitForImage(int timeoutMs, int resultQueue = 0) const;
    /// Cancels every request that the program does not hold.
    void reset() const;
    /// These two act only where the driver leaves starting and stopping to the program. Queue requests first.
    void startAcquisition() const;
    void stopAcquisition() const;

    std::vector<std::string> getAvailableSettings() const;
    Component createSetting(const std::string& name, const std::string& basedOn = "Base") const;

private:
    Component m_driverData;
    std::weak_ptr<const Component> m_device;
    Component m_requests;
    Method m_single;
    Method m_waitFor;
    Method m_unlock;
};

}  // namespace kqSTRATA::acquire
