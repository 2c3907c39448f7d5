/*
 * Gives a test process a home and, on request, a network of its own. The constructor sets the
 * environment and makes the temporary folder, then tries to enter a new network namespace and
 * bring up its loopback. Where the kernel refuses the namespace, a file lock makes such processes
 * take turns instead. The folder's path is kept in one static variable, which the destructor and
 * other helpers reach through Folder().
 */
#include "support/Sandbox.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "os/Descriptor.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

fs::path& FolderStorage() {
    static fs::path folder;
    return folder;
}

void MakeTemporaryHome() {
    // mkdtemp replaces the X's in place, so afterwards `name` holds the path of the folder that it
    // made.
    std::string name = fs::temp_directory_path() / "kq-test-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        os::ThrowSystemError("mkdtemp");
    }
    FolderStorage() = name;
    setenv("XDG_DATA_HOME", (name + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (name + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (name + "/machine").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (name + "/runtime").c_str(), 1);
}

bool EnterNetworkNamespace() {
    if (unshare(CLONE_NEWNET) == 0) {
        return true;
    }
    // Read before entering the user namespace, where both calls answer an overflow id until a
    // mapping is written.
    const auto user = getuid();
    const auto group = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return false;
    }
    // Being root inside the namespace lets child processes, such as a packet capture, keep their capabilities.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
    // The kernel accepts this from an unprivileged process only after setgroups has been denied.
    std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
    return true;
}

void BringLoopbackUp() {
    // A new network namespace starts with its loopback down. The socket sends nothing; it only
    // gives the ioctl something to work on.
    const os::Descriptor control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::string("lo").copy(request.ifr_name, IFNAMSIZ - 1);
    request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    if (ioctl(control.Get(), SIOCSIFFLAGS, &request) != 0) {
        os::ThrowSystemError("bringing up lo");
    }
}

/// Without a namespace all tests share one loopback and would see each other's cameras.
void TakeTurnOnSharedLoopback() {
    const fs::path path = fs::temp_directory_path() / "kq-test-network.lock";
    // Static, so that the descriptor stays open, and the lock held, until the process ends.
    static const os::Descriptor lock(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    if (flock(lock.Get(), LOCK_EX) != 0) {
        os::ThrowSystemError("locking " + path.string());
    }
}

}  // namespace

Sandbox::Sandbox(Network network) {
    setenv("KQ_NETWORK_INTERFACES", "lo", 1);
    setenv("KQ_DEBUG_OUTPUT", "2", 1);
    unsetenv("GENICAM_GENTL64_PATH");
    MakeTemporaryHome();
    if (network == Network::Unused) {
        return;
    }
    if (EnterNetworkNamespace()) {
        BringLoopbackUp();
    } else {
        TakeTurnOnSharedLoopback();
    }
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
}

const fs::path& Sandbox::Folder() {
    return FolderStorage();
}

fs::path BuildFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // Looked at only after the condition has failed, so even a bound of zero tries it once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

}  // namespace kq::test
