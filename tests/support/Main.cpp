/*
 * Runs the program's tests inside a sandbox, without setting up a network when they are only being
 * listed.
 */
#include <gtest/gtest.h>

#include "support/Sandbox.h"

int main(int argc, char** argv) {
    using kq::test::Sandbox;
    testing::InitGoogleTest(&argc, argv);
    const bool usesNetwork = KQ_TEST_USES_NETWORK && !GTEST_FLAG_GET(list_tests);
    const Sandbox sandbox(usesNetwork ? Sandbox::Network::Private : Sandbox::Network::Unused);
    return RUN_ALL_TESTS();
}
