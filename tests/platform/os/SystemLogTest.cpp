/*
 * Binds a datagram socket in the sandbox folder to stand for the system log, sends a message to
 * its path and matches the datagram that arrives.
 */
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "os/Descriptor.h"
#include "os/SystemLog.h"
#include "support/Sandbox.h"

namespace kq::os {
namespace {

TEST(SystemLog, AMessageArrivesAsOneEntryOfDebugPriorityUnderItsIdentity) {
    const std::string path = test::Sandbox::Folder() / "log";
    const Descriptor log(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(log.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    SendToSystemLog("kqRedHERON", "{1, 2, 3}: a note\n", path);
    // The last byte is kept back from recv, so that the entry ends in a zero and can be matched as
    // text.
    char entry[256] = {};
    ASSERT_GT(recv(log.Get(), entry, sizeof entry - 1, 0), 0);
    // 15 is the user facility, 1 * 8, plus debug severity, 7. The whole entry has to match, so the
    // message's line break must be gone.
    EXPECT_THAT(entry, testing::MatchesRegex("<15>[A-Z][a-z][a-z] [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                             "kqRedHERON: \\{1, 2, 3\\}: a note"));

    SendToSystemLog("kqRedHERON", "nobody listens", path + "-absent");  // neither blocks nor fails
}

}  // namespace
}  // namespace kq::os
