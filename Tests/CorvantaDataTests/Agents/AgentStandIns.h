#pragma once

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace corvanta::testing {

// Runs agent command lines in a real shell with the stand-ins of "claude" and "codex" first on the
// search path, and reads back what the stand-in was called with.
class AgentStandIns {
public:
    static const std::string& binDirectory() {
        static const std::string directory = CORVANTA_FIXTURES_DIR "/Agents/bin";
        return directory;
    }

    ProcessRunner::Environment environment(ProcessRunner::Environment extra = {}) const {
        const char* path = std::getenv("PATH");
        std::string search = binDirectory();
        search.append(":").append(path ? path : "/usr/bin:/bin");
        extra.emplace("PATH", search);
        extra.emplace("CORVANTA_FAKE_AGENT_RECORD", record);
        // Never the real home: a stand-in runs the hooks registered there.
        extra.emplace("HOME", home);
        return extra;
    }

    // `line` through `shell -c`, in `directory` (the scratch folder when absent).
    ProcessResult run(const std::string& shell, const std::string& line,
                      ProcessRunner::Environment extra = {},
                      std::optional<std::string> directory = std::nullopt) {
        return runner.run({shell, "-c", line}, directory.value_or(folder.string()),
                          environment(std::move(extra)));
    }

    // The arguments of the last stand-in run; empty when none ran.
    std::vector<std::string> arguments() const {
        std::vector<std::string> words;
        std::string recorded = readFile(record);
        std::size_t start = 0;
        for (std::size_t end = recorded.find('\0'); end != std::string::npos;
             end = recorded.find('\0', start)) {
            words.push_back(recorded.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }
    std::string standardInput() const { return readFile(record + ".stdin"); }

    TemporaryDirectory folder;
    std::string record = folder / "record";
    std::string home = folder / "home";
    FoundationProcessRunner runner{folder / "output"};
};

} // namespace corvanta::testing
