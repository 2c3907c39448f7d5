// libFuzzer's way into the target that KQ_FUZZ_TARGET names. The last argument is the corpus folder.

#include <cstdio>
#include <fstream>

#include "Target.h"
#include "support/Sandbox.h"

namespace {

// Stays null until LLVMFuzzerInitialize finds the wanted target. It exits the process otherwise,
// so an input never meets a null pointer.
void (*g_run)(kq::os::ByteView) = nullptr;

}  // namespace

#pragma GCC visibility push(default)

extern "C" int LLVMFuzzerInitialize(const int* argc, char*** argv) {
    // Static, so that it outlasts this function and serves the inputs that follow. It comes before
    // the seeds, some of which write files into its folder.
    static const kq::test::Sandbox sandbox(kq::test::Sandbox::Network::Private);
    const char* wanted = std::getenv("KQ_FUZZ_TARGET");
    const std::filesystem::path corpus = (*argv)[*argc - 1];
    for (const kq::fuzz::Target& target : kq::fuzz::AllTargets()) {
        // Without the variable the names are printed and the process ends in success; an unknown
        // name ends it in failure.
        if (wanted == nullptr) {
            std::puts(target.name);
        } else if (std::string(wanted) == target.name) {
            g_run = target.run;
            int number = 0;
            for (const std::string& seed : target.seeds()) {
                std::ofstream(corpus / ("seed-" + std::to_string(++number)), std::ios::binary) << seed;
            }
        }
    }
    if (g_run == nullptr) {
        std::exit(wanted == nullptr ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_run({data, size});
    return 0;
}

#pragma GCC visibility pop
