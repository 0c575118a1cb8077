#include "TestSupport/OwnEnvironment.h"

#include <gtest/gtest.h>

// The main of every test program but those with a main of their own, which do the same.
int main(int argc, char** argv) {
    corvanta::testing::takeOwnEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    corvanta::testing::listSkipReasons();
    const int result = RUN_ALL_TESTS();
    corvanta::testing::removeOwnFolder();
    return result;
}
