/*
 * Pins down small services at their edges: string conversion, threads and events, library
 * versions, zip input from memory, the key store and atomic file writes. The tests share no state
 * through a fixture. Those on threads rely on End to wake a pausing body and to return only when
 * that body is over.
 */
#include <gmock/gmock.h>

#include <future>

#include "foundation/DynamicLibrary.h"
#include "foundation/MemoryFile.h"
#include "foundation/Network.h"
#include "foundation/Strings.h"
#include "foundation/Thread.h"
#include "os/Files.h"
#include "os/KeyStore.h"
#include "support/Sandbox.h"

namespace kq {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

TEST(Strings, OddInputsGiveTheDocumentedResults) {
    // An escape needs two characters after the % to be decoded. Its number is then read as far as
    // it goes: %4g gives 4, %zz gives 0, and %-1 wraps to 0xFF.
    const std::pair<std::string, std::string> encoded[] = {{"a%20b", "a b"}, {"abc%41", "abcA"}, {"ab%4", "ab%4"},
                                                           {"%4g", "\x04"},  {"%zz", "\0"s},     {"%-1", "\xFF"}};
    for (const auto& [text, decoded] : encoded) {
        EXPECT_EQ(PercentDecode(text), decoded);
    }
    EXPECT_THAT(SplitString(";;a;;b;", ";"), ElementsAre("a", "b"));
    // 0x1FF is nine ones, and groups of eight are counted from the right.
    EXPECT_EQ(ToBinaryString(0x1FF, " "), "1 11111111");
    EXPECT_EQ(CompareNoCase("ab", "ABC"), -1);
    EXPECT_EQ(ReplaceXMLReservedChars("<\">&"), "<###");
    EXPECT_EQ(MACFromString("12:34:56:78:9a:BC"), 0x123456789ABCU);
    EXPECT_EQ(MACFromString("12:34:56:78:9a:1BC"), 0U);
}

TEST(Threads, StopCutsAPauseShortAndAnExceptionEndsOnlyTheBody) {
    CThread thread;
    std::atomic<int> runs = 0;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(thread.Begin("test", [&] {
            // A pause that is cut short returns false and counts 1, so a total of 2 means two
            // interrupted pauses.
            runs += thread.SleepWhileRunning(kInfinite) ? 0 : 1;
            throw std::runtime_error("escapes");
        }));
        thread.SetPriority(ThreadPriority::TimeCritical);
        thread.End();
    }
    EXPECT_EQ(runs, 2);
}

/// A callback on the thread may ask for a new run: the run under way goes on, and only another thread ends it.
TEST(Threads, NoThreadBeginsItsOwnRunAgain) {
    CThread thread;
    std::atomic<bool> begun = false;
    std::promise<std::pair<bool, bool>> seen;
    ASSERT_TRUE(thread.Begin("test", [&] {
        // Waits until the test's own Begin has returned, so that the second one meets a run fully
        // under way.
        while (!begun) {
            std::this_thread::yield();
        }
        seen.set_value({thread.Begin("again", [] {}), CThread::IsDriverThread()});
        // Keeps the run alive for the IsRunning check.
        thread.SleepWhileRunning(kInfinite);
    }));
    begun = true;
    const auto [begunAgain, isDriverThread] = seen.get_future().get();
    EXPECT_FALSE(begunAgain);
    EXPECT_TRUE(isDriverThread);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(CThread::IsDriverThread());
    thread.End();
}

TEST(Threads, OnlyAManualEventStaysSet) {
    CEvent automatic(CEvent::ResetMode::Automatic, true);
    CEvent manual(CEvent::ResetMode::Manual, true);
    // This wait consumes the signal, so the next one times out.
    EXPECT_EQ(automatic.WaitFor(0), WaitResult::Signalled);
    EXPECT_EQ(automatic.WaitFor(0), WaitResult::TimedOut);
    manual.WaitFor(0);
    EXPECT_EQ(manual.WaitFor(0), WaitResult::Signalled);
}

TEST(Libraries, VersionIsReadFromTheFile) {
    EXPECT_EQ(GetLibraryVersionString(test::BuildFolder() / "lib/libkq_test_versioned"),
              FormatString("%d.%d.%d.0", KQ_VERSION_MAJOR, KQ_VERSION_MINOR, KQ_VERSION_PATCH));
    EXPECT_EQ(CDynamicLibrary("kqPropHandling", true).GetFileVersion().major, FileVersion::kAbsent);
    EXPECT_EQ(GetLibraryVersionString("not installed"), "unknown");
}

TEST(MemoryFile, StaysInsideItsBlock) {
    const std::string block = "0123456789";
    const zlib_filefunc_def io = MemoryZipInput();
    EXPECT_EQ(io.zopen_file(nullptr, "archive.zip", ZLIB_FILEFUNC_MODE_READ), nullptr);
    voidpf file = io.zopen_file(nullptr, MemFileName(std::as_bytes(std::span(block))).c_str(), ZLIB_FILEFUNC_MODE_READ);
    // The block has 10 bytes and a seek returns 0 on success: -1 from the start and 11 lie
    // outside, while -3 from the end lands on 7 and leaves three bytes to read.
    EXPECT_EQ(io.zseek_file(nullptr, file, static_cast<uLong>(-1), ZLIB_FILEFUNC_SEEK_CUR), 1);
    EXPECT_EQ(io.zseek_file(nullptr, file, 11, ZLIB_FILEFUNC_SEEK_SET), 1);
    EXPECT_EQ(io.zseek_file(nullptr, file, static_cast<uLong>(-3), ZLIB_FILEFUNC_SEEK_END), 0);
    char tail[8] = {};
    EXPECT_EQ(io.zread_file(nullptr, file, tail, 7), 3U);
    EXPECT_STREQ(tail, "789");
    io.zclose_file(nullptr, file);
}

TEST(KeyStore, AnyNameIsOneKeyAndAFailedReplacementKeepsTheOld) {
    const os::Key root = os::Key::Root(os::KeyScope::User).Child("names");
    // Empty, dotted and escaped-looking names have to stay separate children that do not climb out
    // of the root. They stand in byte order, and the comparison with ChildNames below depends on
    // their order.
    const std::vector<std::string> names = {"", "%2E", ".", "..", "../x", "a\\b\n"};
    for (const std::string& name : names) {
        ASSERT_FALSE(root.Child(name).Create());
    }
    EXPECT_TRUE(root.Replace([](const os::Key&) { return std::make_error_code(std::errc::io_error); }));
    EXPECT_EQ(root.ChildNames(), names);
    EXPECT_FALSE(root.Replace([](const os::Key& fresh) { return fresh.Child("new").Create(); }));
    EXPECT_THAT(root.ChildNames(), ElementsAre("new"));
}

TEST(Files, AtomicWriteGoesThroughALink) {
    const auto target = test::Sandbox::Folder() / "target";
    const auto link = test::Sandbox::Folder() / "link";
    ASSERT_FALSE(os::WriteFileAtomically(target, "old"));
    std::filesystem::create_symlink(target, link);
    // Replacing the link itself would leave the old content in the target.
    ASSERT_FALSE(os::WriteFileAtomically(link, "new"));
    std::string content;
    ASSERT_FALSE(os::ReadOwnFile(target, content));
    EXPECT_EQ(content, "new");
    // Every write to /dev/full fails for lack of space, and that error has to come back.
    EXPECT_TRUE(os::WriteFileAtomically("/dev/full", "lost"));
}

}  // namespace
}  // namespace kq
