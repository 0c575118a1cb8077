/*
 * Builds the shell line of a non-interactive review and interprets the JSON that the run prints.
 * The schema and the prompt are taken from files when the shell runs the line. The two readers
 * treat the output differently: reviewFailure makes the best of whatever text it gets, while
 * reviewOutput accepts only a completed answer and throws otherwise.
 */
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/TextCharacters.h"

namespace corvanta {

std::string ClaudeCodeRunner::reviewCommand(std::string_view executable, std::string_view promptFile,
                                            std::string_view schemaFile,
                                            const AgentLaunchOptions& options) const {
    // These words are all quoted below, because the shell would otherwise act on the "*" and on
    // the braces and double quotes of the JSON.
    const std::string_view words[] = {executable,
                                      "--safe-mode",
                                      "--tools",
                                      "",
                                      "--strict-mcp-config",
                                      "--mcp-config",
                                      R"({"mcpServers":{}})",
                                      "--disallowedTools",
                                      "mcp__*",
                                      "--no-session-persistence",
                                      "--output-format",
                                      "json"};
    std::string line;
    for (auto word : words)
        line += (line.empty() ? "" : " ") + shellQuoted(word);
    // Quoting makes any value a single word, so these skip the character check of optionArguments
    // and do not throw for unusual characters.
    std::optional<std::string> model, effort;
    if (options.model)
        model = shellQuoted(*options.model);
    if (options.effort)
        effort = shellQuoted(*options.effort);
    // With neither value given this adds just a space, which the shell ignores.
    line += " " + optionWords(model, effort);
    // The schema's text becomes one argument, while the redirected prompt stays out of the
    // argument list and its size limit.
    line += " --json-schema \"$(cat " + shellQuoted(schemaFile) + ")\"";
    line += " -p < " + shellQuoted(promptFile);
    return line;
}

std::string ClaudeCodeRunner::reviewFailure(std::string_view output) const {
    auto value = json::tryParse(output);
    // Output that is no JSON object, such as a plain error message from the shell, is shown as
    // text.
    if (!value || !value->is_object())
        return std::string(characters::trimmingSpacesAndNewlines(output));
    auto result = value->find("result");
    if (result != value->end() && result->is_string())
        return result->get<std::string>();
    auto errors = value->find("errors");
    if (errors != value->end() && errors->is_array()) {
        std::string joined;
        // A flag, not a test for empty text, decides the line break, so an empty first error still
        // gets its line: "" and "x" give a break and then "x". One entry that is not a string
        // discards the whole list.
        bool first = true;
        for (const auto& error : *errors) {
            if (!error.is_string())
                return "";
            joined += (first ? "" : "\n") + error.get<std::string>();
            first = false;
        }
        return joined;
    }
    return "";
}

std::string ClaudeCodeRunner::reviewOutput(std::string_view output) const {
    // The size is checked before parsing, so an oversized answer costs no parse; exactly 262144
    // bytes still pass.
    if (output.size() > reviewOutputLimit)
        throw SessionServiceError("The reviewer returned too much text. Review a smaller scope.");
    Json value = json::parse(output);
    if (value.is_object()) {
        auto type = value.find("type");
        auto isError = value.find("is_error");
        auto structured = value.find("structured_output");
        // Each type is tested before get, which throws on a mismatch. A missing or non-boolean
        // "is_error" does not count as a failure.
        bool finished = type != value.end() && type->is_string() && type->get<std::string>() == "result";
        bool failed = isError != value.end() && isError->is_boolean() && isError->get<bool>();
        if (finished && !failed && structured != value.end() && structured->is_object())
            return structured->dump();
    }
    throw SessionServiceError("Claude did not return a completed structured review.");
}

} // namespace corvanta
