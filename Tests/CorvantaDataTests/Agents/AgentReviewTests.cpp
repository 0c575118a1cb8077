#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Agents/AgentStandIns.h"
#include "CorvantaDomain/Json/Json.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AgentStandIns;
using corvanta::testing::readFile;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const ClaudeCodeRunner claude;
const CodexRunner codex;

using Words = std::vector<std::string>;

// Ends with the option that takes the schema's path, so each expected line must go on with the
// quoted path at once.
const std::string codexFlags =
    "'--ask-for-approval' 'never' 'exec' '--ignore-user-config' '--sandbox' 'read-only' "
    "'--skip-git-repo-check' '--color' 'never' '-c' 'web_search=\"disabled\"' '-c' 'project_doc_max_bytes=0' "
    "'--output-schema' ";
// Written out by hand, while the test that runs the tools takes the names from
// reviewDisabledFeatures(). A feature added, dropped or moved in the runner therefore fails the
// comparison of lines until this text follows.
const std::string codexDisables =
    "'--disable' 'shell_tool' '--disable' 'unified_exec' '--disable' 'code_mode_host' '--disable' "
    "'multi_agent' "
    "'--disable' 'apps' '--disable' 'plugins' '--disable' 'hooks' '--disable' 'browser_use' '--disable' "
    "'computer_use' '--disable' 'image_generation' '--disable' 'tool_suggest' '--disable' 'skill_search' "
    "'--disable' 'shell_snapshot' '--disable' 'workspace_dependencies' '--disable' 'view_image'";

TEST(AgentReviewTest, ReviewLines) {
    // The '' after --tools is a word of its own: without the quotes the shell would drop it and
    // --tools would take the next flag as its value.
    const std::string claudeFlags =
        "'--safe-mode' '--tools' '' '--strict-mcp-config' '--mcp-config' '{\"mcpServers\":{}}' "
        "'--disallowedTools' 'mcp__*' '--no-session-persistence' '--output-format' 'json'";
    // Model and effort stand between two fixed spaces, so a line without either shows two spaces
    // in a row. An apostrophe in a value closes the quotes, adds an escaped quote and opens them
    // again: it's becomes 'it'\''s'.
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {claude.reviewCommand("/usr/local/bin/claude", "/w/prompt", "/w/schema", {}),
         "'/usr/local/bin/claude' " + claudeFlags +
             "  --json-schema \"$(cat '/w/schema')\" -p < '/w/prompt'"},
        {claude.reviewCommand("/opt/my tools/claude", "/w/it's", "/w/s", {"opus", "high"}),
         "'/opt/my tools/claude' " + claudeFlags +
             " --model 'opus' --effort 'high' --json-schema \"$(cat '/w/s')\" -p < '/w/it'\\''s'"},
        {codex.reviewCommand("/usr/bin/codex", "/w/prompt", "/w/schema", {}),
         "'/usr/bin/codex' " + codexFlags + "'/w/schema' " + codexDisables + "  - < '/w/prompt'"},
        // Review lines quote the values themselves, so any value is one word there.
        {codex.reviewCommand("/usr/bin/codex", "/w/p", "/w/s", {"gpt 5; id", "it's"}),
         "'/usr/bin/codex' " + codexFlags + "'/w/s' " + codexDisables +
             " --model 'gpt 5; id' -c model_reasoning_effort='it'\\''s' - < '/w/p'"},
        {claude.reviewCommand("/c", "/p", "/s", {std::nullopt, "max"}),
         "'/c' " + claudeFlags + " --effort 'max' --json-schema \"$(cat '/s')\" -p < '/p'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

// The review lines in a real shell, through executables and files whose paths hold spaces and quotes:
// the tool gets exactly the intended words, the schema's text as one argument and the prompt on
// standard input; its answer reads back as the findings.
TEST(AgentReviewTest, ReviewRunsThroughTheTools) {
    AgentStandIns standIns;
    // Spaces, both kinds of quote and a command substitution in one folder name: a path put
    // unquoted into the line would split, or create the file looked for at the end.
    std::string folder = standIns.folder / "it's a \"review\" $(touch pwned)";
    fs::create_directories(folder);
    for (auto tool : {"claude", "codex"})
        fs::copy_file(AgentStandIns::binDirectory() + "/" + tool, folder + "/" + tool);
    std::string promptFile = folder + "/prompt", schemaFile = folder + "/schema.json";
    std::string prompt = "Review the change.\n'quoted' $(touch pwned)\n";
    std::string schema = R"({"type": "object", "required": ["findings"]})";
    writeFile(promptFile, prompt);
    // The added line feed is dropped by "$(cat …)", so the argument expected below is the schema
    // without it.
    writeFile(schemaFile, schema + "\n");
    ProcessRunner::Environment fixtures{
        {"CORVANTA_FAKE_AGENT_FIXTURES", std::string(CORVANTA_FIXTURES_DIR) + "/Agents"}};

    // In zsh an unquoted opus[1m] is a file pattern, and one that matches nothing stops the
    // command by default. The run thus shows that the model is quoted.
    auto result = standIns.run(
        "zsh", claude.reviewCommand(folder + "/claude", promptFile, schemaFile, {"opus[1m]", "max"}),
        fixtures);
    ASSERT_EQ(result.status, 0) << result.standardError;
    // The list ends at -p: the prompt is no argument, it comes through standard input.
    EXPECT_EQ(
        standIns.arguments(),
        (Words{"--safe-mode", "--tools", "", "--strict-mcp-config", "--mcp-config", R"({"mcpServers":{}})",
               "--disallowedTools", "mcp__*", "--no-session-persistence", "--output-format", "json",
               "--model", "opus[1m]", "--effort", "max", "--json-schema", schema, "-p"}));
    // Redirected input keeps the prompt's final line feed, unlike text that passes through a
    // command substitution.
    EXPECT_EQ(standIns.standardInput(), prompt);
    // Both sides are parsed, so spacing and the order of members do not matter here.
    EXPECT_EQ(
        json::parse(claude.reviewOutput(result.standardOutput)),
        json::parse(
            R"({"findings":[{"file":"src/a.c","line":3,"title":"Unchecked length"}],"summary":"One finding"})"));

    result = standIns.run(
        "sh", codex.reviewCommand(folder + "/codex", promptFile, schemaFile, {"gpt-5.5", "low"}), fixtures);
    ASSERT_EQ(result.status, 0) << result.standardError;
    // Codex gets the path of the schema file, where Claude got the text of the schema.
    Words expected{"--ask-for-approval",
                   "never",
                   "exec",
                   "--ignore-user-config",
                   "--sandbox",
                   "read-only",
                   "--skip-git-repo-check",
                   "--color",
                   "never",
                   "-c",
                   R"(web_search="disabled")",
                   "-c",
                   "project_doc_max_bytes=0",
                   "--output-schema",
                   schemaFile};
    for (const auto& feature : CodexRunner::reviewDisabledFeatures()) {
        expected.push_back("--disable");
        expected.push_back(feature);
    }
    // The line quotes the effort inside its word, model_reasoning_effort='low'; the shell takes
    // the quotes away and joins the parts into one argument. The final "-" stands where a prompt
    // would.
    for (std::string word : {"--model", "gpt-5.5", "-c", "model_reasoning_effort=low", "-"})
        expected.push_back(word);
    EXPECT_EQ(standIns.arguments(), expected);
    EXPECT_EQ(standIns.standardInput(), prompt);
    EXPECT_EQ(codex.reviewOutput(result.standardOutput),
              readFile(std::string(CORVANTA_FIXTURES_DIR) + "/Agents/codex-review.json"));
    // touch is given a relative name, so the file would land in whatever folder the shell runs in;
    // both likely ones are checked.
    EXPECT_FALSE(fs::exists(standIns.folder / "pwned"));
    EXPECT_FALSE(fs::exists(folder + "/pwned"));
}

// The members follow a comma, so an empty string would give invalid JSON.
std::string claudeAnswer(const std::string& members) {
    return R"({"type":"result",)" + members + "}";
}

// An answer counts if its type is "result", its structured_output is an object and is_error is not
// the boolean true. A missing is_error passes, and so does the string "true". The findings come
// back as compact JSON with sorted members: {"b":[1,2],"a":"x/y"} gives {"a":"x/y","b":[1,2]}.
TEST(AgentReviewTest, ClaudeReviewOutput) {
    struct Case {
        std::string output;
        std::optional<std::string> expected; // none: not a completed review
    } cases[] = {
        {claudeAnswer(R"("is_error":false,"structured_output":{"b":[1,2],"a":"x/y"})"),
         R"({"a":"x/y","b":[1,2]})"},
        {claudeAnswer(R"("structured_output":{}, "result":"done")"), "{}"},
        {claudeAnswer(R"("is_error":"true","structured_output":{"a":1})"), R"({"a":1})"},
        {claudeAnswer(R"("is_error":true,"structured_output":{"a":1})"), std::nullopt},
        {claudeAnswer(R"("is_error":false,"structured_output":[1])"), std::nullopt},
        {claudeAnswer(R"("is_error":false)"), std::nullopt},
        {R"({"type":"assistant","structured_output":{"a":1}})", std::nullopt},
        {R"([{"type":"result"}])", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(claude.reviewOutput(c.output), *c.expected) << c.output;
            continue;
        }
        try {
            claude.reviewOutput(c.output);
            // Reached only when nothing was thrown; without it an accepted answer would pass
            // unnoticed.
            ADD_FAILURE() << "accepted " << c.output;
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), "Claude did not return a completed structured review.");
        }
    }
    // Output that is not JSON at all raises the parser's own error type, so a caller has two kinds
    // of failure to expect.
    EXPECT_THROW(claude.reviewOutput("Error: not logged in"), JsonError);
}

TEST(AgentReviewTest, ClaudeReviewOutputLimit) {
    std::string answer = claudeAnswer(R"("is_error":false,"structured_output":{"a":1})");
    // Spaces after a JSON value are allowed, so the padding changes the size and not the meaning.
    // The limit counts the whole output, padding included.
    std::string atLimit = answer + std::string(ClaudeCodeRunner::reviewOutputLimit - answer.size(), ' ');
    // The number is spelled out so that a changed limit fails here, since the padding would follow
    // the constant.
    ASSERT_EQ(atLimit.size(), 262144u);
    EXPECT_EQ(claude.reviewOutput(atLimit), R"({"a":1})");
    try {
        // One byte more, 262145, is refused although the JSON in it is still valid.
        claude.reviewOutput(atLimit + " ");
        ADD_FAILURE() << "accepted an answer over the limit";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "The reviewer returned too much text. Review a smaller scope.");
    }
    // Codex answers are handed on whatever their size: the run's output limit bounds them.
    std::string large(300000, 'x');
    // 300000 bytes is above Claude's limit, and the text is not JSON either: neither check applies
    // to Codex.
    EXPECT_EQ(codex.reviewOutput(large), large);
}

// For Claude, a JSON object is searched for a string result first, then for errors joined by line
// feeds. A result of 7 is passed over, and a list holding anything but strings, such as ["a",2],
// gives an empty text. Output that is no object, even a valid array, comes back trimmed. Codex
// output is trimmed and never looked into.
TEST(AgentReviewTest, ReviewFailureTexts) {
    struct Case {
        // A reference to the base type lets one table hold both runners and call each one's own
        // version.
        const AgentRunner& runner;
        std::string output;
        std::string expected;
    } cases[] = {
        {claude, R"({"type":"result","is_error":true,"errors":["first","second"]})", "first\nsecond"},
        {claude, R"({"result":"Credit balance is too low","errors":["x"]})", "Credit balance is too low"},
        {claude, R"({"result":7,"errors":["only errors count"]})", "only errors count"},
        {claude, R"({"errors":["a",2]})", ""},
        {claude, R"({"type":"result"})", ""},
        {claude, "  \n Error: not logged in \n", "Error: not logged in"},
        {claude, " [\"a\"] \n", "[\"a\"]"},
        {codex, "\n error: model not found \n\n", "error: model not found"},
        {codex, R"({"result":"kept as text"})", R"({"result":"kept as text"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.runner.reviewFailure(c.output), c.expected) << c.output;
}

} // namespace
