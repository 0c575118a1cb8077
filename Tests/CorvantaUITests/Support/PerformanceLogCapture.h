#pragma once

#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <string>

namespace corvanta::testing {

// Switches the performance log on into a private folder for the life of the object.
class PerformanceLogCapture {
public:
    PerformanceLogCapture() {
        setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", folder_.string().c_str(), 1);
        PerformanceLog::setEnabled(true);
    }
    ~PerformanceLogCapture() {
        PerformanceLog::waitUntilWritten();
        PerformanceLog::setEnabled(false);
        unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    }

    // The message lines written so far.
    std::string messages() const {
        PerformanceLog::waitUntilWritten();
        return readFile(PerformanceLog::messagesFile());
    }

private:
    TemporaryDirectory folder_;
};

} // namespace corvanta::testing
