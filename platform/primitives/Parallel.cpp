#include "primitives/Parallel.h"

#include <dlfcn.h>
#include <omp.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace kq::prim {
namespace {

constexpr int kMaxThreads = 32;
constexpr int kBandsPerThread = 4;  // so that the others take over the share of a thread that wakes late

std::atomic<int> g_threads{Threading{}.threads};
std::atomic<std::size_t> g_minimumCost{Threading{}.minimumCost};
std::atomic<bool> g_dynamic{false};

void* HoldSleepingTeam(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "kqParked");
    omp_set_dynamic(0);
#pragma omp parallel num_threads(omp_get_num_procs() + 1)
    {
#pragma omp barrier
    }
    for (;;) {
        pause();
    }
}

/// After every region GCC's runtime lets its threads spin for milliseconds, on the cores that the receiver needs. Its
/// wait policy is read from the environment before a plug-in has a say. But it gives up spinning once it manages more
/// threads than there are processors, so one oversized team is started and left asleep for good.
void StopIdleSpinning() {
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) {
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, HoldSleepingTeam, nullptr) == 0) {
        pthread_detach(thread);
    }
}

bool KeepLoaded(const void* address) {
    Dl_info module;
    return dladdr(address, &module) != 0 &&
           dlopen(module.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

/// The runtime loses memory each time it is unloaded.
[[maybe_unused]] const bool g_runtimeStays = KeepLoaded(reinterpret_cast<const void*>(&omp_get_thread_limit));

/// The runtime's threads outlive every region, so from the first one on this code must stay mapped, too.
void PreventUnloading() {
    KeepLoaded(&g_threads);
}

/// One or all: the runtime ends and restarts threads whenever the size of the team changes.
int TeamSize(std::size_t cost) {
    if (cost < g_minimumCost || omp_in_parallel()) {
        return 1;
    }
    const int wanted = g_threads;
    return std::min({wanted > 0 ? wanted : omp_get_max_threads(), omp_get_thread_limit(), kMaxThreads});
}

int DivideRoundingUp(int dividend, int divisor) {
    return (dividend + divisor - 1) / divisor;
}

}  // namespace

void ParallelRows(int rows, std::size_t rowCost, const std::function<void(RowBand)>& body, int rowMultiple) {
    if (rows <= 0) {
        return;
    }
    const int threads = TeamSize(rowCost * rows);
    if (threads == 1 || rows <= rowMultiple) {
        body({0, rows});
        return;
    }

    static std::once_flag prepared;
    std::call_once(prepared, [] {
        PreventUnloading();
        StopIdleSpinning();
    });
    if (g_dynamic) {
        omp_set_dynamic(1);
    }

    const int bandRows = DivideRoundingUp(rows, threads * kBandsPerThread * rowMultiple) * rowMultiple;
    std::exception_ptr failure;
    std::atomic_flag failed;
#pragma omp parallel for num_threads(threads) schedule(dynamic)
    for (int begin = 0; begin < rows; begin += bandRows) {
        try {
            body({begin, std::min(begin + bandRows, rows)});
        } catch (...) {
            if (!failed.test_and_set()) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SetThreading(const Threading& threading) {
    g_threads = threading.threads;
    g_minimumCost = threading.minimumCost;
}

void EnableDynamicThreadCount() {
    g_dynamic = true;
}

}  // namespace kq::prim
