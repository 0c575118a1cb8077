#include "TestSupport/WebEngineTestMain.h"

// Unlike the other browser tests, nothing of the web engine is settled before the application is made:
// the application itself settles nothing either.
int main(int argc, char** argv) {
    return corvanta::testing::runWebEngineTests(argc, argv,
                                                corvanta::testing::SharedContexts::leftToTheApplication);
}
