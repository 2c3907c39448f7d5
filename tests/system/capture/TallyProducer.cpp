// StandardProducer, except that it counts the questions about how many buffers a stream holds. A test in the same
// process reads the count with KqTestBufferCountQuestions(), to know that the driver has looked again since.

#include <dlfcn.h>

#include <atomic>

#include "gentl/GenTL.h"

namespace {

std::atomic<std::uint64_t> questions{0};

}  // namespace

extern "C" [[gnu::visibility("default")]] std::uint64_t KqTestBufferCountQuestions() {
    return questions;
}

namespace GenICam::Client {

[[gnu::visibility("default")]] GC_ERROR DSGetInfo(DS_HANDLE stream, STREAM_INFO_CMD command, INFO_DATATYPE* type,
                                                  void* buffer, std::size_t* size) {
    if (command >= STREAM_INFO_NUM_DELIVERED && command <= STREAM_INFO_NUM_STARTED) {
        ++questions;
    }
    const auto query = reinterpret_cast<decltype(&DSGetInfo)>(dlsym(RTLD_NEXT, "DSGetInfo"));
    return query(stream, command, type, buffer, size);
}

}  // namespace GenICam::Client
