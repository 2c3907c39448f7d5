// StandardProducer, except that it withholds the buffer information whose ids are the bits of KQ_TEST_WITHHELD.

#include <dlfcn.h>

#include <cstdlib>

#include "gentl/GenTL.h"

namespace GenICam::Client {

[[gnu::visibility("default")]] GC_ERROR DSGetBufferInfo(DS_HANDLE stream, BUFFER_HANDLE handle, BUFFER_INFO_CMD command,
                                                        INFO_DATATYPE* type, void* buffer, std::size_t* size) {
    if ((std::strtoul(std::getenv("KQ_TEST_WITHHELD"), nullptr, 10) >> command & 1) != 0) {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    const auto query = reinterpret_cast<decltype(&DSGetBufferInfo)>(dlsym(RTLD_NEXT, "DSGetBufferInfo"));
    return query(stream, handle, command, type, buffer, size);
}

}  // namespace GenICam::Client
