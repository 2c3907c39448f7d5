#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

namespace kq::test {

/// Keeps a test or benchmark process away from the user's files and from the real network.
/// Create it first thing in main(), while the process still has one thread.
class Sandbox {
public:
    enum class Network { Unused, Private };

    /// Points the XDG variables at a new temporary folder, narrows the adapter list to loopback, and sends the driver's
    /// debugger channel to standard error rather than into the machine's log.
    explicit Sandbox(Network network);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// The temporary folder; it is removed when the process ends normally.
    static const std::filesystem::path& Folder();
};

/// The folder with `bin/` and `lib/` that the running program was built into.
std::filesystem::path BuildFolder();

/// Polls `condition` until it holds. The bound only keeps a failing test from hanging.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(30));

/// Runs `call` on a thread of its own and answers its result. One that does not return within the bound is stuck for
/// good, and so is the process: the test says which call it was and ends it rather than leaving it hanging.
template <typename Call>
auto Bounded(const char* what, Call call) {
    using Result = decltype(call());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
    std::future<Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (!Eventually([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) {
        std::cerr << what << " has not returned: the calls wait for each other\n";
        std::_Exit(EXIT_FAILURE);
    }
    return result.get();
}

/// The calling thread's context switches so far, whether it slept or was put aside.
long ContextSwitches();

}  // namespace kq::test
