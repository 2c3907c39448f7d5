// kq_feature_bench: the property library and the GenICam node maps.

#include "bench/Harness.h"
#include "bench/features/Cases.h"

int main(int argc, char** argv) {
    using namespace kq::bench;
    return RunCases(argc, argv,
                    {{"properties", AccessProperties},
                     {"load", LoadDescription},
                     {"cache", ReadCachedFeature},
                     {"lock-alone", TakeLockAlone},
                     {"lock-contended", ContendForLock}});
}
