#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "os/ByteCursor.h"

namespace kq::fuzz {

/// One reader of bytes that come from outside. A run may refuse its input in the documented way; anything else that
/// goes wrong has to end the process.
struct Target {
    const char* name;
    void (*run)(os::ByteView input);
    std::vector<std::string> (*seeds)();  ///< well-formed inputs to start from
};

std::vector<Target> WireTargets();
std::vector<Target> DescriptionTargets();
std::vector<Target> FileTargets();

inline std::vector<Target> AllTargets() {
    std::vector<Target> all;
    for (const auto& group : {WireTargets(), DescriptionTargets(), FileTargets()}) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

inline std::string Text(os::ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

inline void Require(bool claim) {
    if (!claim) {
        std::abort();
    }
}

}  // namespace kq::fuzz
