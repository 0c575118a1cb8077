/*
 * Checks the values that surround a child process without starting one: when a result counts as
 * success, how a failure reads, which environment a child gets, how text is quoted for a shell,
 * how a command is labelled in the log and how output bytes become text. Most tests walk a table
 * of inputs with the exact expected result. The environment tests mainly hand in the application's
 * variables themselves. One goes through the real process environment instead, so it has to set
 * its variables and take them away again.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Processes/ProcessEnvironment.h"
#include "CorvantaData/Processes/ProcessOutputText.h"
#include "CorvantaData/Processes/ProcessRunner.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Written out in full here, so a changed entry or a changed order in the product's search path
// fails the tests below.
const std::string valueSuffix = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// Both conditions have to hold: status 0 with the limit exceeded is still a failure, because the
// output is then not whole.
TEST(ProcessResult, SucceedsOnlyWithStatusZeroWithinTheLimit) {
    struct Case {
        std::int32_t status;
        bool exceeded;
        bool succeeded;
    } cases[] = {
        {0, false, true}, {0, true, false}, {1, false, false}, {-1, false, false}, {15, true, false}};
    // The extra parentheses around the braced value are needed. Without them the preprocessor
    // would take its commas as separators between macro arguments.
    for (const auto& c : cases)
        EXPECT_EQ((ProcessResult{c.status, "", "", c.exceeded}.succeeded()), c.succeeded) << c.status;
}

// Standard error is chosen whenever it is not empty, even if it is a single space, and standard
// output only fills in for an empty one. Neither is trimmed: "out only\n" keeps its line break,
// and with both empty the message ends right after the colon and space.
TEST(CommandError, MessageShowsStandardErrorElseStandardOutputUnchanged) {
    struct Case {
        std::string command;
        ProcessResult result;
        std::string message;
    } cases[] = {
        {"git fetch",
         {128, "ignored", "fatal: no remote", false},
         "`git fetch` failed (128): fatal: no remote"},
        {"git push", {1, "out only\n", "", false}, "`git push` failed (1): out only\n"},
        {"gh pr view", {1, "out", " ", false}, "`gh pr view` failed (1):  "},
        {"launch in /w", {1, "", "", false}, "`launch in /w` failed (1): "},
        {"x", {-9, "", "line\n", false}, "`x` failed (-9): line\n"},
    };
    for (const auto& c : cases) {
        CommandError error(c.command, c.result);
        EXPECT_EQ(error.errorDescription(), c.message);
        EXPECT_STREQ(error.what(), c.message.c_str());
    }
    // The second constructor takes the command as words and joins them with single spaces.
    CommandError fromWords(std::vector<std::string>{"git", "fetch", "--prune"}, {2, "", "no", false});
    EXPECT_EQ(fromWords.command, "git fetch --prune");
    EXPECT_EQ(fromWords.result.status, 2);
}

// The application's entries stay in front, so its tools are found before those in the fixed
// folders. An empty entry means the current folder to a POSIX search, just as "." does, so "::/x"
// shrinks to "/x" and ".:bin:/x:./tools" keeps only "/x". When nothing remains, the fixed path
// stands alone without a leading colon, which would itself be an empty entry.
TEST(ProcessEnvironment, AppendsTheFixedSearchPath) {
    struct Case {
        // No value means PATH is not set at all, which is a different input from an empty PATH but
        // has the same result.
        std::optional<std::string> applicationPath;
        std::string childPath;
    } cases[] = {
        {"/x", "/x:" + valueSuffix},
        {std::nullopt, valueSuffix},
        {"/bin:/usr/bin", "/bin:/usr/bin:" + valueSuffix}, // nothing de-duplicated
        // Entries looked up from the child's working folder are left out.
        {"", valueSuffix},
        {"/x:", "/x:" + valueSuffix},
        {"::/x", "/x:" + valueSuffix},
        {".:bin:/x:./tools", "/x:" + valueSuffix},
    };
    for (const auto& c : cases) {
        ProcessEnvironment::Variables application{{"HOME", "/home/a"}};
        if (c.applicationPath)
            application["PATH"] = *c.applicationPath;
        auto child = ProcessEnvironment::scrubbed(application, {});
        EXPECT_EQ(child["PATH"], c.childPath);
        EXPECT_EQ(child["HOME"], "/home/a");
    }
}

// The application's variables are filtered first and the caller's are laid over the result, so a
// caller can bring back a removed name on purpose.
TEST(ProcessEnvironment, RemovesTerminalServerVariablesUnlessTheCallerSetsThem) {
    ProcessEnvironment::Variables application{
        {"QUOLT_SESSION", "s"}, {"QUOLT_SOCKET_PATH", "/s"}, {"QUOLT_ENV", "e"},      {"QUOLT_PANE_ID", "3"},
        {"QUOLT_TAB_ID", "2"},  {"QUOLT_WORKSPACE_ID", "1"}, {"QUOLT_OTHER", "kept"}, {"PATH", "/x"},
        {"LANG", "C.UTF-8"}};
    auto child = ProcessEnvironment::scrubbed(application, {});
    for (auto name : ProcessEnvironment::removedVariables)
        EXPECT_FALSE(child.contains(std::string(name))) << name;
    // Shares the prefix of the removed names yet survives: removal goes by listed name, not by
    // prefix.
    EXPECT_EQ(child["QUOLT_OTHER"], "kept");
    EXPECT_EQ(child["LANG"], "C.UTF-8");

    auto merged = ProcessEnvironment::scrubbed(
        application, {{"QUOLT_PANE_ID", "mine"}, {"LANG", "de_DE.UTF-8"}, {"PATH", "/only"}, {"NEW", ""}});
    EXPECT_EQ(merged["QUOLT_PANE_ID"], "mine");
    EXPECT_EQ(merged["LANG"], "de_DE.UTF-8");
    EXPECT_EQ(merged["PATH"], "/only"); // the caller's value wins over the appended one
    // Even a caller's own PATH loses its empty and relative entries, but the fixed folders are not
    // appended to it.
    EXPECT_EQ(ProcessEnvironment::scrubbed(application, {{"PATH", ":/only:."}})["PATH"], "/only");
    EXPECT_EQ(merged["NEW"], "");
    EXPECT_FALSE(merged.contains("QUOLT_SESSION"));
}

// With one argument the application's side comes from the running process. The value "a=b" holds
// an equals sign of its own, so only the first one in an environment entry may separate name from
// value.
TEST(ProcessEnvironment, StartsFromTheApplicationsEnvironment) {
    setenv("CORVANTA_TEST_VARIABLE", "a=b", 1);
    setenv("QUOLT_TAB_ID", "7", 1);
    auto child = ProcessEnvironment::scrubbed({});
    // Removed before the checks, so the variables do not leak into later tests in this process.
    unsetenv("CORVANTA_TEST_VARIABLE");
    unsetenv("QUOLT_TAB_ID");
    EXPECT_EQ(child["CORVANTA_TEST_VARIABLE"], "a=b");
    EXPECT_FALSE(child.contains("QUOLT_TAB_ID"));
}

// A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds \'
// and opens it again: it's becomes 'it'\''s'. Everything else is literal there, including $ and
// backticks. Empty text must give '' or the argument would vanish from the command line.
TEST(ShellQuoted, WrapsInSingleQuotes) {
    struct Case {
        std::string text, quoted;
    } cases[] = {
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a b $HOME `x` \"q\"", "'a b $HOME `x` \"q\"'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellQuoted(c.text), c.quoted) << c.text;
}

// The rows agree on this rule: after the program, leading "--" options and "-c" with its value are
// skipped, then up to two words are kept. So "git -c a=b log -1" gives "git log -1", while "--repo
// x" loses only the option and x counts as a word. Under sudo a session assignment replaces the
// label, and the first one wins. A "-c" without a value and an empty command must not read past
// the end.
TEST(FoundationProcessRunner, LogLabelOfACommand) {
    struct Case {
        std::vector<std::string> command;
        std::string label;
    } cases[] = {
        {{"git", "--no-optional-locks", "-c", "core.quotepath=false", "status", "--porcelain"},
         "git status --porcelain"},
        {{"git", "-c", "a=b", "log", "-1"}, "git log -1"},
        {{"rg", "--files", "--hidden"}, "rg"},
        {{"ps", "-o", "pid=", "-p", "42"}, "ps -o pid="},
        {{"gh", "--repo", "x", "pr", "view"}, "gh x pr"},
        {{"sudo", "--login", "--set-home", "--user=x", "/usr/bin/env", "-i", "A=1"}, "sudo /usr/bin/env -i"},
        {{"sudo", "--user=x", "env", "CORVANTA_SESSION=ABC-1", "CORVANTA_SESSION=second", "zsh"},
         "sandbox ABC-1"},
        {{"git", "status", "CORVANTA_SESSION=x"}, "git status CORVANTA_SESSION=x"}, // only under sudo
        {{"git", "-c"}, "git"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoundationProcessRunner::name(c.command), c.label) << c.label;
}

// Bytes that are not UTF-8 become U+FFFD, written EF BF BD. With `cut` set, an unfinished
// character at the end is dropped instead: in "\xff\xE2\x82" the first byte is replaced, and the
// two bytes of a three-byte character disappear.
TEST(ProcessOutputText, ReplacesInvalidBytesAndDropsOnlyACutTail) {
    struct Case {
        std::string bytes;
        bool cut;
        std::string text;
    } cases[] = {
        {"plain\n", false, "plain\n"},
        {"\xff ok", false, "\xEF\xBF\xBD ok"},  // not empty: a failed tool must not look silent
        {"a\xC3", false, "a\xEF\xBF\xBD"},      // a truncated character the child wrote itself
        {"a\xC3", true, "a"},                   // cut at the limit: only the cut character goes
        {"\xC3", true, ""},                     //
        {"\xE2\x82\xAC", true, "\xE2\x82\xAC"}, // a whole character at the very end stays
        {"\xff\xE2\x82", true, "\xEF\xBF\xBD"}, //
    };
    for (const auto& c : cases) {
        // Starts as true so that the function has to write false itself when nothing was replaced.
        bool replaced = true;
        EXPECT_EQ(processOutputText(c.bytes, c.cut, &replaced), c.text) << c.bytes;
        // Replaced exactly when the text is not the bytes (less a cut tail).
        EXPECT_EQ(replaced, c.text.find("\xEF\xBF\xBD") != std::string::npos &&
                                c.bytes.find("\xEF\xBF\xBD") == std::string::npos)
            << c.bytes;
    }
    // Here the child itself wrote a valid U+FFFD. The text alone cannot show that nothing was
    // replaced, so the flag has to.
    bool replaced = true;
    EXPECT_EQ(processOutputText("\xEF\xBF\xBD", false, &replaced), "\xEF\xBF\xBD");
    EXPECT_FALSE(replaced);
}

} // namespace
