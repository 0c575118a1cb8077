/*
 * Hands the arguments to the shared web engine test runner.
 */
#include "TestSupport/WebEngineTestMain.h"

int main(int argc, char** argv) {
    return corvanta::testing::runWebEngineTests(argc, argv, corvanta::testing::SharedContexts::settledFirst);
}
