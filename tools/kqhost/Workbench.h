#pragma once

#include <kqSTRATA_CPP/kqSTRATA_acquire.h>

#include <stdexcept>
#include <string>

namespace kqhost {

using namespace kqSTRATA::acquire;

struct Located {
    Component component;
    std::string path;  ///< in full
    Component list;    ///< the one that holds it, where that is known
};

/// A failure with a hint at what to look at, for when the driver gives no reason of its own.
struct Failure : std::runtime_error {
    Failure(const std::string& what, std::string lookAt) : std::runtime_error(what), hint(std::move(lookAt)) {}
    std::string hint;
};

/// What a step does with the component that its path names. Among several components that a tail fits, it takes
/// those that it can use: a write one that can be written, a read one of the camera's settings (which can be written)
/// before their read-only copies in the requests and the current layout.
enum class Purpose { Show, Read, Write, Call };

/// The driver, and the one camera that the steps act on. Failures are exceptions whose text says what to do next.
class Workbench {
public:
    /// An empty serial number stands for the only camera there is.
    explicit Workbench(std::string serial) : m_serial(std::move(serial)) {}

    /// Throws when there is none.
    std::vector<Device*> Cameras() const;
    Device& OpenCamera();
    /// Takes a full path or a tail of one that fits one component for `purpose`; the empty path is the camera's root.
    Located Locate(const std::string& path, Purpose purpose);

private:
    Device& Camera() const;

    const std::string m_serial;
    DeviceManager m_manager;
};

/// Has Ctrl-C and SIGTERM set the flag below; a second one ends the program at once.
void CatchInterrupts();
bool Interrupted();

/// The items with `separator` between them.
std::string Join(const std::vector<std::string>& items, const char* separator);

}  // namespace kqhost
