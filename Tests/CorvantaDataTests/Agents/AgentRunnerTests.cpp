#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Agents/AgentStandIns.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AgentStandIns;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const ClaudeCodeRunner claudeRunner;
const CodexRunner codexRunner;

using Words = std::vector<std::string>;

// The "--" ends the options, so a prompt that begins with a dash is not read as one. Option text
// is trimmed, and blank text adds nothing: " \t " leaves just the command and its prompt. The raw
// strings use the delimiter x because the lines themselves contain )", which would end a plain
// one.
TEST(AgentRunnerTest, LaunchAndResumeLines) {
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {claudeRunner.launchCommand("", std::nullopt), "claude"},
        {claudeRunner.launchCommand(" \t ", "/w/prompt.md"), R"x(claude -- "$(cat '/w/prompt.md')")x"},
        {claudeRunner.launchCommand(claudeRunner.optionArguments("opus", "high"), "/w/it's.md"),
         R"x(claude --model opus --effort high -- "$(cat '/w/it'\''s.md')")x"},
        {codexRunner.launchCommand(codexRunner.optionArguments("gpt-5.5", "high"), "/w/p"),
         R"x(codex --model gpt-5.5 -c model_reasoning_effort=high -- "$(cat '/w/p')")x"},
        {codexRunner.launchCommand("\t--model o3 ", std::nullopt), "codex --model o3"},
        {claudeRunner.resumeCommand("0f4d9c6e-1111", ""), "claude --resume '0f4d9c6e-1111'"},
        {codexRunner.resumeCommand("abc", codexRunner.optionArguments("x", std::nullopt)),
         "codex resume 'abc' --model x"},
        {claudeRunner.resumeCommand("a'b", claudeRunner.optionArguments(std::nullopt, "low")),
         R"(claude --resume 'a'\''b' --effort low)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

// Values of plain characters stay bare and bracketed ones are quoted. Anything else is refused
// with an exception instead of being quoted, unlike in the review lines.
TEST(AgentRunnerTest, OptionWordsAreCheckedForTheShell) {
    struct Case {
        const AgentRunner& runner;
        std::optional<std::string> model, effort;
        std::string expected;
    } cases[] = {
        {claudeRunner, std::nullopt, std::nullopt, ""},
        {codexRunner, std::nullopt, std::nullopt, ""},
        {claudeRunner, "claude-opus-4-1@20250805", std::nullopt, "--model claude-opus-4-1@20250805"},
        {codexRunner, std::nullopt, "minimal", "-c model_reasoning_effort=minimal"},
        {codexRunner, "openai/gpt-5.5:latest", "xhigh",
         "--model openai/gpt-5.5:latest -c model_reasoning_effort=xhigh"},
        // Brackets are a pattern to the shell: such a value is one quoted word.
        {claudeRunner, "sonnet[1m]", "max", "--model 'sonnet[1m]' --effort max"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.runner.optionArguments(c.model, c.effort), c.expected);

    // The message names the option, the value as given and the tool, so each row also fixes which
    // of the two values was blamed. A line feed is refused like any other character outside the
    // list, and appears unescaped in the message.
    struct Refused {
        const AgentRunner& runner;
        std::optional<std::string> model, effort;
        std::string message;
    } refused[] = {
        {claudeRunner, "opus; touch pwned", std::nullopt,
         "The model \"opus; touch pwned\" cannot be passed to Claude: use only letters, digits and . _ : / @ "
         "[ ] -"},
        {codexRunner, "gpt-5.5", "high $(id)",
         "The effort \"high $(id)\" cannot be passed to Codex: use only letters, digits and . _ : / @ [ ] -"},
        {codexRunner, "it's", std::nullopt,
         "The model \"it's\" cannot be passed to Codex: use only letters, digits and . _ : / @ [ ] -"},
        {claudeRunner, "a\nb", std::nullopt,
         "The model \"a\nb\" cannot be passed to Claude: use only letters, digits and . _ : / @ [ ] -"},
    };
    for (const auto& c : refused) {
        try {
            c.runner.optionArguments(c.model, c.effort);
            // Reached only when the value was accepted; value_or keeps the message printable for
            // the option that is absent.
            ADD_FAILURE() << "accepted " << c.model.value_or("") << " " << c.effort.value_or("");
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// The lines run in the shells that run them for real: each value arrives as the one argument it was
// meant to be, and nothing in an id, a path or a prompt runs.
TEST(AgentRunnerTest, LinesGiveTheToolTheirWordsInARealShell) {
    AgentStandIns standIns;
    // Holds both forms of command substitution. The shell does not expand the result of "$(cat …)"
    // a second time, so they must arrive as plain text.
    std::string prompt = "Fix it's \"bug\" in $(touch pwned) and `touch pwned`\nsecond line\n";
    // The file's own name has spaces and an apostrophe, so the path inside the substitution needs
    // its quotes too.
    std::string promptFile = standIns.folder / "the prompt's file.md";
    writeFile(promptFile, prompt);
    struct Case {
        std::string line;
        Words arguments;
    } cases[] = {
        {claudeRunner.launchCommand(claudeRunner.optionArguments("sonnet[1m]", "high"), promptFile),
         {"--model", "sonnet[1m]", "--effort", "high", "--",
          "Fix it's \"bug\" in $(touch pwned) and `touch "
          "pwned`\nsecond line"}},
        {codexRunner.launchCommand(codexRunner.optionArguments("gpt-5.5", "low"), std::nullopt),
         {"--model", "gpt-5.5", "-c", "model_reasoning_effort=low"}},
        {claudeRunner.resumeCommand("x'; touch pwned; echo '", ""), {"--resume", "x'; touch pwned; echo '"}},
        {codexRunner.resumeCommand("019a-$(touch pwned)", codexRunner.optionArguments("o3", std::nullopt)),
         {"resume", "019a-$(touch pwned)", "--model", "o3"}},
    };
    // "$(cat …)" drops the prompt's final line feed, as any command substitution does.
    for (std::string shell : {"sh", "zsh"}) {
        for (const auto& c : cases) {
            // Without this, a tool that never started would be judged by the arguments recorded
            // for the case before it.
            fs::remove(standIns.record);
            auto result = standIns.run(shell, c.line);
            EXPECT_EQ(result.status, 0) << shell << ": " << c.line << "\n" << result.standardError;
            EXPECT_EQ(standIns.arguments(), c.arguments) << shell << ": " << c.line;
        }
    }
    // Looked for once, after all lines have run in both shells: a single substitution that ran in
    // this folder would have left the file.
    EXPECT_FALSE(fs::exists(standIns.folder / "pwned"));
}

// Claude keeps a folder for each working directory, named by turning '/', '_' and '.' into '-', so
// different paths can share a name: /a_b and /a.b both give -a-b. Codex has one folder for all,
// which is why the working directory given to it makes no difference.
TEST(AgentRunnerTest, TranscriptFolders) {
    EXPECT_EQ(ClaudeCodeRunner::projectDirectoryName("/Users/a/my_app.web"), "-Users-a-my-app-web");
    EXPECT_EQ(claudeRunner.transcriptDirectory("/home/Shared/w/x.y", "/home/sandvault-a"),
              "/home/sandvault-a/.claude/projects/-home-Shared-w-x-y");
    EXPECT_EQ(codexRunner.transcriptDirectory("/anything", "/home/sandvault-a"),
              "/home/sandvault-a/.codex/sessions");
    EXPECT_TRUE(claudeRunner.scopesTranscriptsByWorkingDirectory());
    EXPECT_FALSE(codexRunner.scopesTranscriptsByWorkingDirectory());
}

// The first word with at least two groups of digits joined by dots is taken, after a leading "v"
// and surrounding parentheses are removed. In "build 1.x then 2.10.0" the word 1.x fails on its
// letter and the search goes on; "version 7" has one group and gives none.
TEST(AgentRunnerTest, ParseVersion) {
    struct Case {
        std::string output;
        std::optional<std::string> expected;
    } cases[] = {
        {"2.1.3 (Claude Code)\n", "2.1.3"},
        {"codex-cli 0.46.0", "0.46.0"},
        {"tool (v1.2.3)", "1.2.3"},
        {"v0.9\n", "0.9"},
        {"(2.0)", "2.0"},
        {"build 1.x then 2.10.0", "2.10.0"},
        {"1..2", "1..2"}, // empty groups are not counted, and the word is answered as it stands
        {"version 7", std::nullopt},
        {"1.2a 3", std::nullopt},
        {"", std::nullopt},
        {"   \n\t", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentRunner::parseVersion(c.output), c.expected) << c.output;
}

// Bullets, colour codes, a trailing colon and the words after the name are stripped, and a
// repeated id is kept once in the order first seen. The rule is narrower than for typed options:
// openai/gpt is dropped here, while optionArguments accepts a model with a slash.
TEST(AgentRunnerTest, ParseModelList) {
    // The append in the table changes this string itself, so the expected value there is built
    // afresh and cannot refer to it.
    std::string longest(40, 'a'); // the longest id kept; the next line's 41 characters are one too many
    struct Case {
        std::string output;
        Words expected;
    } cases[] = {
        {"- gpt-5.5: fast\n* Codex-Mini\no4\n", {"gpt-5.5", "o4"}},
        {"\x1b[1mgpt-5.4\x1b[0m (current)\n\n\n\u2022 o3-mini\n", {"gpt-5.4", "o3-mini"}},
        {"*:* \x1b[32m  \x1b[0m gpt-6\r\n", {"gpt-6"}},
        {"gpt-reserve\ncodex-auto-review\ngpt-5.5\ngpt-5.5\n", {"gpt-5.5"}},
        {longest.append("\n").append(41, 'b'), {std::string(40, 'a')}},
        {"gpt_5\nopenai/gpt\n12.5\nx\n  -  \n", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentRunner::parseModelList(c.output), c.expected) << c.output;
}

TEST(AgentRunnerTest, VersionsAndModelListingFromTheTools) {
    AgentStandIns standIns;
    for (auto [tool, version] :
         {std::pair<std::string, std::string>{"claude", "2.1.3"}, {"codex", "0.46.0"}}) {
        // Run as a list of words without a shell, so nothing here depends on quoting.
        auto result = standIns.runner.run({tool, "--version"}, std::nullopt, standIns.environment());
        EXPECT_EQ(AgentRunner::parseVersion(result.standardOutput), version) << tool;
    }

    std::string home = standIns.folder / "home";
    // copy_file does not create folders, so the one that holds the model cache must exist first.
    // modelCacheFile() gives a path relative to the home folder.
    fs::create_directories(home + "/.codex");
    fs::copy_file(std::string(CORVANTA_FIXTURES_DIR) + "/Agents/codex-models_cache.json",
                  home + "/" + *codexRunner.modelCacheFile());
    // The words are joined with bare spaces and no quoting, so this works only while each of them
    // means itself to the shell.
    std::string line;
    for (const auto& word : codexRunner.modelListingCommand())
        line += (line.empty() ? "" : " ") + word;
    // HOME points at the folder prepared above, so the list does not depend on the user's own
    // files. Empty input gives a tool that reads it an end of file instead of a wait.
    auto result = standIns.run("zsh", line + " </dev/null", {{"HOME", home}});
    EXPECT_EQ(AgentRunner::parseModelList(result.standardOutput),
              (Words{"gpt-5.6-sol", "gpt-6-astra", "gpt-5.5"}));
    // An empty list of words is how a runner says that its tool has no command for listing models.
    EXPECT_TRUE(claudeRunner.modelListingCommand().empty());
}

} // namespace
