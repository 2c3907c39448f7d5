#include "primitives/Parallel.h"

#include <dlfcn.h>
#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kq::prim {
namespace {

constexpr int kMaxThreads = 32;
constexpr int kBandsPerThread = 4;  // so that the others take over the share of a thread that wakes late

std::atomic<int> g_threads{Threading{}.threads};
std::atomic<std::size_t> g_minimumCost{Threading{}.minimumCost};
std::atomic<std::size_t> g_costPerThread{Threading{}.costPerThread};
std::atomic<bool> g_dynamic{false};

bool KeepLoaded(const void* address) {
    Dl_info module;
    return dladdr(address, &module) != 0 &&
           dlopen(module.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

/// The runtime loses memory each time it is unloaded.
[[maybe_unused]] const bool g_runtimeStays = KeepLoaded(reinterpret_cast<const void*>(&omp_get_thread_limit));

/// One call of ParallelRows(). It lives on its caller's stack.
struct Loop {
    const std::function<void(RowBand)>& body;
    const int rows;
    const int bandRows;
    int vacancies;    // for helpers; guarded by the team's lock
    int helpers = 0;  // at work on it; guarded by the team's lock
    std::atomic<int> nextRow = 0;
    std::atomic_flag failed = false;
    std::exception_ptr failure;

    /// Takes bands until none is left.
    void Work() {
        for (int begin = 0; (begin = nextRow.fetch_add(bandRows)) < rows;) {
            try {
                body({begin, std::min(begin + bandRows, rows)});
            } catch (...) {
                if (!failed.test_and_set()) {
                    failure = std::current_exception();
                }
            }
        }
    }
};

/// The threads that help with the loops of every camera. They have the priority and the signal mask of the first
/// caller.
///
/// Between two parallel regions GCC's runtime lets its threads spin for milliseconds, on the cores that the receiver
/// needs, and a plug-in has no say in that. So the helpers enter one region for good, and sleep inside it. That also
/// spares a loop the barrier at a region's end: it never waits for a helper that a busy machine has not let start.
class Team {
public:
    /// Never destroyed, as its threads never end.
    static Team& Get() {
        static Team& team = *new Team;
        return team;
    }

    void Run(Loop& loop) {
        std::unique_lock lock(m_lock);
        Hire(loop.vacancies - m_size);
        m_loops.push_back(&loop);
        WakeTwo(lock, loop);
        loop.Work();
        lock.lock();
        std::erase(m_loops, &loop);
        m_helperLeft.wait(lock, [&] { return loop.helpers == 0; });
    }

private:
    Team() { KeepLoaded(&g_threads); }

    void Hire(int count) try {
        if (count > 0) {
            std::thread([this, count] {
                pthread_setname_np(pthread_self(), "kqPixels");
                omp_set_dynamic(0);  // or the load at this moment would decide for good
#pragma omp parallel num_threads(count)
                Help();
            }).detach();
            m_size += count;
        }
    } catch (const std::system_error&) {
        // The callers do the work themselves.
    }

    /// Lets go of the lock. Waking a thread takes time, so each helper wakes the next two.
    void WakeTwo(std::unique_lock<std::mutex>& lock, const Loop& loop) {
        const int count = std::min(loop.vacancies, 2);
        lock.unlock();
        for (int i = 0; i < count; ++i) {
            m_vacancy.notify_one();
        }
    }

    Loop* FindVacancy() const {
        const auto found = std::ranges::find_if(
            m_loops, [](const Loop* loop) { return loop->vacancies > 0 && loop->nextRow < loop->rows; });
        return found != m_loops.end() ? *found : nullptr;
    }

    void Help() {
        for (std::unique_lock lock(m_lock);;) {
            Loop* loop = nullptr;
            m_vacancy.wait(lock, [&] { return (loop = FindVacancy()) != nullptr; });
            --loop->vacancies;
            ++loop->helpers;
            WakeTwo(lock, *loop);
            loop->Work();
            lock.lock();
            if (--loop->helpers == 0) {
                m_helperLeft.notify_all();
            }
        }
    }

    std::mutex m_lock;  // guards everything below
    std::condition_variable m_vacancy;
    std::condition_variable m_helperLeft;
    std::vector<Loop*> m_loops;
    int m_size = 0;
};

int DivideRoundingUp(int dividend, int divisor) {
    return (dividend + divisor - 1) / divisor;
}

}  // namespace

int ThreadsFor(std::size_t cost) {
    const std::size_t minimumCost = g_minimumCost;
    if (cost < minimumCost) {
        return 1;
    }
    const int wanted = g_threads;
    const int most = std::min({wanted > 0 ? wanted : omp_get_max_threads(), omp_get_thread_limit(), kMaxThreads});
    const std::size_t costPerThread = g_costPerThread;
    const bool isDynamic = g_dynamic && minimumCost > 0 && costPerThread > 0;  // or every loop is to take them all
    return isDynamic ? static_cast<int>(std::clamp<std::size_t>(cost / costPerThread, 1, most)) : most;
}

void ParallelRows(int rows, std::size_t rowCost, const std::function<void(RowBand)>& body, int rowMultiple) {
    if (rows <= 0) {
        return;
    }
    const int threads = ThreadsFor(rowCost * rows);
    if (threads == 1 || rows <= rowMultiple) {
        body({0, rows});
        return;
    }
    Loop loop{.body = body,
              .rows = rows,
              .bandRows = DivideRoundingUp(rows, threads * kBandsPerThread * rowMultiple) * rowMultiple,
              .vacancies = threads - 1};
    Team::Get().Run(loop);
    if (loop.failure) {
        std::rethrow_exception(loop.failure);
    }
}

void SetThreading(const Threading& threading) {
    g_threads = threading.threads;
    g_minimumCost = threading.minimumCost;
    g_costPerThread = threading.costPerThread;
}

void EnableDynamicThreadCount() {
    g_dynamic = true;
}

}  // namespace kq::prim
