#include "TestSupport/OwnEnvironment.h"

#include <benchmark/benchmark.h>

// The main of every benchmark program but those with a main of their own, which do the same.
int main(int argc, char** argv) {
    corvanta::testing::takeOwnEnvironment();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    corvanta::testing::removeOwnFolder();
    return 0;
}
