/*
 * Finds the camera and the components that the steps work on, and turns what goes wrong on the way
 * into messages that name a next move. A path enters through Locate(), which picks one of three
 * trees by the first path element and leaves the search in it to FindByTail(). Opening the camera
 * builds on choosing it, and choosing it on listing the cameras, so the checks for a failed start
 * come before a serial number is looked at. An interrupt flag, set by the signal handler and
 * polled by the program, stands apart from this.
 */
#include "kqhost/Workbench.h"

#include <algorithm>
#include <csignal>
#include <span>

#include "gentl/GenTL.h"
#include "kqhost/DriverLog.h"
#include "os/NetworkAdapters.h"
#include "props/DriverErrors.h"
#include "props/PropHandling.h"

namespace kqhost {
namespace {

// A signal handler may portably write only a few kinds of object, and volatile sig_atomic_t is
// one. Nothing resets it, so an interrupt stays on record until the program ends.
volatile std::sig_atomic_t g_interrupted = 0;

// Relies on each listed adapter having at least one address, since front() on an empty list is
// undefined.
std::string SearchedAdapters() {
    std::vector<std::string> adapters;
    for (const kq::os::NetworkAdapter& adapter : kq::os::ListNetworkAdapters()) {
        adapters.push_back(adapter.name + " (" + kq::os::FormatIpv4(adapter.addresses.front().address) + ")");
    }
    return adapters.empty() ? "no network adapter, as none is up with an IPv4 address" : Join(adapters, ", ");
}

// The added slash makes the tail match whole path elements: 'Gain' fits 'Analog/Gain' but not
// 'Analog/AutoGain'.
bool EndsWithPath(const std::string& path, const std::string& tail) {
    return path == tail || path.ends_with("/" + tail);
}

// Walks the tree depth first and appends to `matches`, each list ahead of what it holds. A method
// also matches without the part of its path from the last '@' on, so 'Start' finds 'Port/Start@2'.
// With no '@', rfind() gives npos and substr() keeps the whole path.
void CollectMatches(const Located& list, const std::string& tail, std::vector<Located>& matches) {
    for (const Component& entry : list.component.children()) {
        const Located located{entry, (list.path.empty() ? "" : list.path + "/") + entry.name(), list.component};
        if (EndsWithPath(located.path, tail) ||
            (entry.isMethod() && EndsWithPath(located.path.substr(0, located.path.rfind('@')), tail))) {
            matches.push_back(located);
        }
        // A list that matched is still entered, because something inside it may fit the same tail.
        if (entry.isList()) {
            CollectMatches(located, tail, matches);
        }
    }
}

using Fit = bool (*)(const Component&);

bool Anything(const Component&) {
    return true;
}
bool WritableProperty(const Component& component) {
    return component.isProperty() && component.isWritable();
}
bool ReadableProperty(const Component& component) {
    return component.isProperty() && component.isReadable();
}
bool AnyMethod(const Component& component) {
    return component.isMethod();
}

/// The kinds of component that a step prefers, best first. The last takes all, so that a step that can use none of
/// them fails with the component's own error.
std::span<const Fit> Preferences(Purpose purpose) {
    // The arrays must be static: the returned span only points at them and would dangle if they
    // ended with the call.
    static constexpr Fit kShow[] = {Anything};
    static constexpr Fit kRead[] = {WritableProperty, ReadableProperty, Anything};
    static constexpr Fit kWrite[] = {WritableProperty, Anything};
    static constexpr Fit kCall[] = {AnyMethod, Anything};
    switch (purpose) {
    case Purpose::Read:
        return kRead;
    case Purpose::Write:
        return kWrite;
    case Purpose::Call:
        return kCall;
    case Purpose::Show:
        break;
    }
    return kShow;
}

/// Keeps the matches of the first kind that `purpose` prefers and any of them is.
void KeepPreferred(std::vector<Located>& matches, Purpose purpose) {
    // For Read, a writable setting and its read-only copy both reach the first test; the setting
    // passes, so the copy is erased and the loop ends. Since any_of() comes before the erasing, a
    // list that had matches never becomes empty.
    for (const Fit fits : Preferences(purpose)) {
        if (std::ranges::any_of(matches, [fits](const Located& match) { return fits(match.component); })) {
            std::erase_if(matches, [fits](const Located& match) { return !fits(match.component); });
            return;
        }
    }
}

// Tries `tail` as a full path below `root` first, and an exact hit wins whatever the purpose. Only
// otherwise is the whole tree searched, and then exactly one match must be left after the
// preferences are applied.
Located FindByTail(const Located& root, const std::string& tail, Purpose purpose) {
    const std::string given = root.path.empty() || tail.empty() ? root.path + tail : root.path + "/" + tail;
    if (const Component exact = root.component.child(tail); exact.isValid()) {
        const size_t slash = tail.rfind('/');
        // The holder is looked up by the path up to the last slash: for 'A/B/C' that slash is at
        // 3, which gives 'A/B'. A tail without a slash looks up the empty path.
        return {exact, given, root.component.child(tail.substr(0, slash == std::string::npos ? 0 : slash))};
    }
    std::vector<Located> matches;
    CollectMatches(root, tail, matches);
    if (matches.empty()) {
        // This Exception is built only for its text, so that the message reads like the driver's
        // own for the same error.
        throw std::runtime_error(Exception(given, kq::errComponentNotFound).what() + std::string("\n'kqhost tree") +
                                 (root.path.empty() ? "" : " ") + root.path + "' shows what there is.");
    }
    KeepPreferred(matches, purpose);
    // The full paths are listed because any of them, given back as the path, narrows the search to
    // one place.
    if (matches.size() > 1) {
        std::string message = given + " is ambiguous; it could be";
        for (const Located& match : matches) {
            message += "\n  " + match.path;
        }
        throw std::runtime_error(message);
    }
    return matches.front();
}

/// Why the driver could not start to search, by the code that DriverEnum() logged.
struct StartFailure {
    int code;
    const char* headline;
    const char*
        reasonFrom;  ///< the function of the driver that logs the reason; without its line, the exception's text
    const char* hint;
};

constexpr const char* kCheckProducer =
    "Check CustomCTIFileName in the driver's configuration file, and GENICAM_GENTL64_PATH.";
constexpr const char* kCheckConfiguration =
    "Mend the file or move it away; docs/configuration.md shows what it holds. Without it the driver uses its "
    "defaults.";
// Searched by code, so each code needs just one row. A code without a row still gets a message,
// made from the logged text and the error's name.
constexpr StartFailure kStartFailures[] = {
    {kq::errLibraryNotFound, "the GenTL producer could not be loaded", "kq::RedHERONEnumerator::Init", kCheckProducer},
    {kq::errExportedSymbolNotFound, "the GenTL producer could not be used", "kq::RedHERONEnumerator::Init",
     kCheckProducer},
    {kq::errInvalidFileContent, "the driver's configuration file cannot be read", "kq::ReadDriverConfiguration",
     kCheckConfiguration},
    {kq::errCantAccessData, "the driver's configuration file cannot be read", "kq::ReadDriverConfiguration",
     kCheckConfiguration},
};

[[noreturn]] void ThrowStartFailure(const DriverLog::Handled& handled) {
    const auto* known = std::ranges::find(kStartFailures, handled.code, &StartFailure::code);
    if (known == std::ranges::end(kStartFailures)) {
        throw Failure("the driver could not start: " + handled.text + " (" + errorName(handled.code) + ").",
                      "'kqhost -v' shows the driver's messages.");
    }
    // The line logged by the function named in the row is preferred; the handled exception's text
    // steps in when there is none.
    const std::string logged = DriverLog::ReasonFrom(known->reasonFrom);
    throw Failure(known->headline + std::string(": ") + (logged.empty() ? handled.text : logged) + ".", known->hint);
}

}  // namespace

// devices() has to run before the log is consulted. An empty list then has three explanations,
// tried from the most specific: a logged start failure, a missing 'GenTL' entry in the library's
// features, and finally a search that found nothing.
std::vector<Device*> Workbench::Cameras() const {
    std::vector<Device*> cameras = m_manager.devices();
    if (cameras.empty()) {
        if (const auto handled = DriverLog::HandledBy("DriverEnum")) {
            ThrowStartFailure(*handled);
        }
    }
    if (cameras.empty() && !m_manager.libraryFeatures().child("GenTL").isValid()) {
        throw Failure("the driver could not start to search.", "'kqhost -v' shows the driver's messages.");
    }
    if (cameras.empty()) {
        throw Failure("no camera found; searched " + SearchedAdapters() + ".",
                      "Check the camera's power and cable, that its address lies in an adapter's subnet, and that no "
                      "firewall drops its answers from UDP port 3956. 'kqcamsim' starts a simulated camera.");
    }
    return cameras;
}

// Calls Cameras() even when a serial number is given, so that a failed start or an empty network
// is reported as such and not as an unknown serial number.
Device& Workbench::Camera() const {
    const std::vector<Device*> cameras = Cameras();
    if (m_serial.empty() && cameras.size() == 1) {
        return *cameras.front();
    }
    if (Device* named = m_manager.find(m_serial)) {
        return *named;
    }
    std::vector<std::string> serials;
    for (const Device* camera : cameras) {
        serials.push_back(camera->serial());
    }
    throw std::runtime_error(
        (m_serial.empty() ? "several cameras answer" : "no camera has the serial number " + m_serial) +
        "; choose one with -c: " + Join(serials, ", "));
}

Device& Workbench::OpenCamera() {
    Device& camera = Camera();
    try {
        camera.open();
    } catch (const Exception& failure) {
        // The refusal can carry either the GenTL code or the driver's own, and both mean the same
        // here.
        if (failure.code() == GenICam::Client::GC_ERR_ACCESS_DENIED || failure.code() == kq::errAccessDenied) {
            // GrantedAccess is read from the camera's 'device' entry, which Locate() also uses
            // without opening the camera. 'Unknown' is taken to mean that the camera never
            // answered, any other value that someone else holds it.
            const bool silent =
                Property(FindByTail({camera.entry(), "device"}, "GrantedAccess", Purpose::Read).component).readText() ==
                "Unknown";
            throw std::runtime_error(
                failure.what() + std::string("\n") +
                (silent ? "The camera does not answer commands. Check that its address lies in an adapter's subnet."
                        : "Another program controls the camera. Close it, or wait a few seconds if it has crashed."));
        }
        throw Failure(failure.what(), "'kqhost -v' shows the driver's messages.");
    }
    return camera;
}

// 'lib/GenTL' splits into 'lib' and 'GenTL', while a bare 'device' leaves an empty rest. The
// library's tree needs no camera and the 'device' tree only a chosen one; any other path is passed
// on whole and opens the camera first.
Located Workbench::Locate(const std::string& path, Purpose purpose) {
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    if (head == "lib") {
        return FindByTail({m_manager.libraryFeatures(), head}, rest, purpose);
    }
    if (head == "device") {
        return FindByTail({Camera().entry(), head}, rest, purpose);
    }
    return FindByTail({OpenCamera().driverData(), ""}, path, purpose);
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = [](int) { g_interrupted = 1; };
    // SA_RESETHAND restores the default action for the signal that arrived, so a repeat of it ends
    // the program; SIGTERM after Ctrl-C still only sets the flag. SA_RESTART lets many interrupted
    // system calls resume, so long work has to poll Interrupted() to notice.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // 'kqhost tree | head' must still close the camera
}

bool Interrupted() {
    return g_interrupted != 0;
}

// The first item is told by its address, not its text, so equal items keep their separators: 'a'
// and 'a' with ', ' give 'a, a'. No items give an empty string.
std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
        text += (&item == items.data() ? "" : separator) + item;
    }
    return text;
}

}  // namespace kqhost
