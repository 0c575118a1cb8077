#include "TestSupport/WebEngineTestMain.h"

// The window's browser pages in these tests come from the web engine the program links.
int main(int argc, char** argv) {
    return corvanta::testing::runWebEngineTests(argc, argv, corvanta::testing::SharedContexts::settledFirst);
}
