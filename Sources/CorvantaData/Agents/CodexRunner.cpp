/*
 * Spells the command lines, option words and model listing of the "codex" tool. Launch and resume
 * lines go through the base class's command, whereas the review line is assembled here from words
 * quoted one by one. Both kinds share optionWords, which expects values already checked or quoted.
 * The class defines no review readers here.
 */
#include "CorvantaData/Agents/CodexRunner.h"

#include "CorvantaData/Processes/ProcessRunner.h"

namespace corvanta {

std::string CodexRunner::launchCommand(std::string_view extraArguments,
                                       const std::optional<std::string>& promptFile) const {
    return command("codex", extraArguments, promptFile);
}

std::string CodexRunner::resumeCommand(std::string_view resumeID, std::string_view extraArguments) const {
    // Ids come from transcript file names, which the agent itself can create.
    return command("codex resume " + shellQuoted(resumeID), extraArguments, std::nullopt);
}

std::optional<std::string> CodexRunner::transcriptDirectory(std::string_view,
                                                            std::string_view sandboxHome) const {
    // The working directory plays no part: conversations from all directories share this one
    // folder.
    return std::string(sandboxHome) + "/.codex/sessions";
}

std::vector<std::string> CodexRunner::models() const {
    return {"gpt-5.6-sol", "gpt-6-astra", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5", "gpt-5.4"};
}

std::vector<std::string> CodexRunner::efforts() const {
    return {"xhigh", "high", "medium", "low", "minimal"};
}

std::vector<std::string> CodexRunner::modelListingCommand() const {
    // The single string is a whole pipeline and needs a shell, which also expands the "~". From
    // `"slug": "gpt-5.5"` grep prints the match on its own line, and cutting at the double quotes
    // gives an empty field, slug, the colon and, as the fourth, gpt-5.5. The last grep drops any
    // line that contains one of the two names, while isModelID refuses only an exact match.
    return {
        R"(grep -o '"slug": *"[^"]*"' ~/.codex/models_cache.json | cut -d '"' -f4 | grep -vE 'codex-auto-review|gpt-reserve')"};
}

std::string CodexRunner::optionArguments(const std::optional<std::string>& model,
                                         const std::optional<std::string>& effort) const {
    return checkedOptionArguments(model, effort, kind(), &CodexRunner::optionWords);
}

std::string CodexRunner::optionWords(const std::optional<std::string>& model,
                                     const std::optional<std::string>& effort) {
    std::string words;
    if (model)
        words = "--model " + *model;
    // The effort is passed as a configuration override, not as an option of its own: "--model
    // gpt-5.5 -c model_reasoning_effort=high".
    if (effort)
        words += (words.empty() ? "" : " ") + ("-c model_reasoning_effort=" + *effort);
    return words;
}

const std::vector<std::string>& CodexRunner::reviewDisabledFeatures() {
    // The list is built on the first call and lives until the program ends, so the returned
    // reference stays valid.
    static const std::vector<std::string> features{"shell_tool",     "unified_exec",
                                                   "code_mode_host", "multi_agent",
                                                   "apps",           "plugins",
                                                   "hooks",          "browser_use",
                                                   "computer_use",   "image_generation",
                                                   "tool_suggest",   "skill_search",
                                                   "shell_snapshot", "workspace_dependencies",
                                                   "view_image"};
    return features;
}

std::string CodexRunner::reviewCommand(std::string_view executable, std::string_view promptFile,
                                       std::string_view schemaFile, const AgentLaunchOptions& options) const {
    // The order counts: the approval option stands before the "exec" subcommand and the others
    // after it. The double quotes around "disabled" belong to the configuration value and reach
    // the tool because the whole word is quoted for the shell. The schema is passed as a path
    // here, not as text.
    std::vector<std::string> words{std::string(executable),
                                   "--ask-for-approval",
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
                                   std::string(schemaFile)};
    // Each feature needs its own "--disable", so the 15 names add 30 words.
    for (const auto& feature : reviewDisabledFeatures()) {
        words.push_back("--disable");
        words.push_back(feature);
    }
    std::string line;
    for (const auto& word : words)
        line += (line.empty() ? "" : " ") + shellQuoted(word);
    // The values are quoted instead of checked, so any text stays one word and nothing is thrown.
    // Quoting must come before optionWords, which would otherwise paste them in bare.
    std::optional<std::string> model, effort;
    if (options.model)
        model = shellQuoted(*options.model);
    if (options.effort)
        effort = shellQuoted(*options.effort);
    line += " " + optionWords(model, effort);
    // The "-" in place of a prompt makes the tool read it from standard input, which the
    // redirection connects to the file.
    line += " - < " + shellQuoted(promptFile);
    return line;
}

} // namespace corvanta
