/*
 * Exports the GenTL functions under their plain C names, each doing nothing but return -1003.
 */
#include "genicam/GenTLFunctions.h"

constexpr int kNotImplemented = -1003;

#define KQ_DEFINE(name)                                            \
    extern "C" __attribute__((visibility("default"))) int name() { \
        return kNotImplemented;                                    \
    }

KQ_GENTL_MANDATORY_FUNCTIONS(KQ_DEFINE)
KQ_GENTL_OPTIONAL_FUNCTIONS(KQ_DEFINE)
