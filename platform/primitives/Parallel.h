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
/// Waking a sleeping helper takes some 40 µs, in which one thread reads or writes about a megabyte. So a loop goes
/// parallel once its work would keep one thread busy for twice that, and, with a dynamic count, takes one more thread
/// for each further half of `minimumCost`: no helper is woken for less work than its waking costs.
struct Threading {
    int threads = 0;                    ///< 0: as many as the OpenMP runtime offers
    std::size_t minimumCost = 2 << 20;  ///< less work than this stays on the calling thread
};

/// Process-wide; may be called from any thread.
void SetThreading(const Threading& threading);

/// From now on a loop takes only as many threads as its work pays for. Process-wide, unlike omp_set_dynamic().
void EnableDynamicThreadCount();

/// How many threads, the caller included, ParallelRows() takes for work of `cost` at most.
int ThreadsFor(std::size_t cost);

}  // namespace kq::prim
