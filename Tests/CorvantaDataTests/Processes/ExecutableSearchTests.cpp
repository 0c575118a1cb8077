#include "CorvantaData/Processes/ExecutableSearch.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

void makeProgram(const std::string& path, fs::perms permissions = fs::perms::owner_all) {
    fs::create_directories(fs::path(path).parent_path());
    corvanta::testing::writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, permissions);
}

} // namespace

TEST(ExecutableSearch, FindsWhatTheSearchWouldRunOrLeavesItToTheEnvironmentProgram) {
    TemporaryDirectory folder;
    const std::string first = folder / "first", second = folder / "second";
    makeProgram(second + "/tool");
    makeProgram(first + "/tool-unrunnable", fs::perms::owner_read);
    makeProgram(second + "/tool-unrunnable");
    fs::create_directories(first + "/tool-folder");
    makeProgram(second + "/tool-folder");
    makeProgram(first + "/both");
    makeProgram(second + "/both");

    const std::string path = "PATH=" + first + ":" + second;
    struct Case {
        std::string name;
        std::vector<std::string> environment;
        std::optional<std::string> expected;
    } cases[] = {
        {"tool", {"HOME=/x", path}, second + "/tool"},
        {"both", {path}, first + "/both"},                            // the first entry wins
        {"tool-unrunnable", {path}, second + "/tool-unrunnable"},     // one it may not run is passed
        {"tool-folder", {path}, second + "/tool-folder"},             // so is a folder
        {"missing", {path}, std::nullopt},                            // reported in env's words
        {"/bin/sh", {path}, "/bin/sh"},                               // a path is its own
        {"sub/tool", {path}, "sub/tool"},                             // even a relative one
        {"sh", {}, "/bin/sh"},                                        // the C library's default path
        {"tool", {"PATH=relative:" + second}, std::nullopt},          // read from the child's folder
        {"tool", {"PATH=:" + second}, std::nullopt},                  // the empty entry too
        {"tool", {"PATH=" + second + ":relative"}, second + "/tool"}, // found before it is reached
        {"-i", {path}, std::nullopt},                                 // env's own option
        {"NAME=value", {path}, std::nullopt},                         // env's setting
        {"", {path}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchedExecutable(c.name, c.environment), c.expected)
            << c.name << " " << c.environment.back();
}
