#pragma once

// Stand-ins for the tools the host runs ("ps", "rg"), in a private folder that every child of the
// runner finds first on its PATH, so a test reaches them through the same runner the product uses.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace corvanta::testing {

class StandInTools {
public:
    StandInTools() : runner_(std::make_shared<Runner>(folder_ / "bin", folder_ / "output")) {
        std::filesystem::create_directories(folder_ / "bin");
    }

    // A tool `name` that runs `script` with sh.
    void add(const std::string& name, const std::string& script) {
        auto path = folder_ / ("bin/" + name);
        writeFile(path, "#!/bin/sh\n" + script + "\n");
        chmod(path.c_str(), 0755);
    }

    // A tool that prints `output` (a printf format, "a\\0" for a NUL) and then waits, silent, until it
    // is stopped: a tool held by a named pipe or lost in an endless tree looks like this from outside.
    void addStalling(const std::string& name, const std::string& output = "") {
        add(name, "printf '" + output + "'\nexec sleep 1000");
    }

    std::shared_ptr<ProcessRunner> runner() const { return runner_; }

private:
    // Puts the stand-ins' folder before the application's PATH of every child.
    class Runner : public ProcessRunner {
    public:
        Runner(std::string tools, std::string output) : tools_(std::move(tools)), inner_(std::move(output)) {}
        using ProcessRunner::run;
        ProcessResult run(const std::vector<std::string>& command,
                          const std::optional<std::string>& workingDirectory, const Environment& environment,
                          std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
            return inner_.run(command, workingDirectory, withTools(environment), outputLimit,
                              std::move(stop));
        }
        ProcessResult run(const std::vector<std::string>& command,
                          const std::optional<std::string>& workingDirectory, const Environment& environment,
                          std::optional<std::int64_t> outputLimit, std::stop_token stop,
                          std::chrono::milliseconds timeLimit) override {
            return inner_.run(command, workingDirectory, withTools(environment), outputLimit, std::move(stop),
                              timeLimit);
        }

    private:
        Environment withTools(Environment environment) const {
            const char* path = std::getenv("PATH");
            environment["PATH"] = tools_ + ":" + (path ? path : "/usr/bin:/bin");
            return environment;
        }

        std::string tools_;
        FoundationProcessRunner inner_;
    };

    TemporaryDirectory folder_;
    std::shared_ptr<Runner> runner_;
};

} // namespace corvanta::testing
