#pragma once

#include <cstddef>
#include <functional>

namespace kq::prim {

/// The rows from `begin` up to, but without, `end`. Never empty.
struct RowBand {
    int begin = 0;
    int end = 0;

    int Count() const { return end - begin; }
};

/// Cuts `rows` rows into bands, calls `body` for each, and returns when all are done. The first exception that a call
/// throws is thrown again on the calling thread. Several threads may call at once, and share the helping threads.
///
/// `rowCost` is the work of one row, as the number of bytes that could be read or written in the same time. Work that
/// is done sooner than a team of threads wakes up runs as one band on the calling thread.
/// Every band starts at a multiple of `rowMultiple`.
void ParallelRows(int rows, std::size_t rowCost, const std::function<void(RowBand)>& body, int rowMultiple = 1);

/// How ParallelRows() uses threads.
///
/// Less work than `minimumCost` finds its data in the caller's cache, from where helpers on other cores would first
/// have to fetch it; it stays on the calling thread. Larger work is spread, and with a dynamic count it takes a thread
/// for each `costPerThread`: a sleeping helper takes some 40 µs to wake, in which a thread gets through about a
/// megabyte.
struct Threading {
    int threads = 0;                      ///< 0: as many as the OpenMP runtime offers
    std::size_t minimumCost = 10 << 20;   ///< less work than this stays on the calling thread; 0 spreads all of it
    std::size_t costPerThread = 1 << 20;  ///< for a dynamic count
};

/// Process-wide; may be called from any thread.
void SetThreading(const Threading& threading);

/// From now on a loop takes only as many threads as its work pays for. Process-wide, unlike omp_set_dynamic().
void EnableDynamicThreadCount();

/// How many threads, the caller included, ParallelRows() takes for work of `cost` at most.
int ThreadsFor(std::size_t cost);

}  // namespace kq::prim
