/*
 * Spells the command lines, option words and transcript folder of the "claude" tool. Launch and
 * resume lines both end in the base class's command, which adds the extra arguments and any
 * prompt. optionWords only joins values and checks nothing, so its callers must pass them checked,
 * as optionArguments does, or quoted, as reviewCommand does.
 */
#include "CorvantaData/Agents/ClaudeCodeRunner.h"

#include "CorvantaData/Processes/ProcessRunner.h"

namespace corvanta {

std::string ClaudeCodeRunner::launchCommand(std::string_view extraArguments,
                                            const std::optional<std::string>& promptFile) const {
    return command("claude", extraArguments, promptFile);
}

std::string ClaudeCodeRunner::resumeCommand(std::string_view resumeID,
                                            std::string_view extraArguments) const {
    // Ids come from transcript file names, which the agent itself can create.
    return command("claude --resume " + shellQuoted(resumeID), extraArguments, std::nullopt);
}

std::optional<std::string> ClaudeCodeRunner::transcriptDirectory(std::string_view workingDirectory,
                                                                 std::string_view sandboxHome) const {
    return std::string(sandboxHome) + "/.claude/projects/" + projectDirectoryName(workingDirectory);
}

std::vector<std::string> ClaudeCodeRunner::models() const {
    return {"fable", "opus", "sonnet", "haiku"};
}

std::vector<std::string> ClaudeCodeRunner::efforts() const {
    return {"max", "xhigh", "high", "medium", "low"};
}

std::string ClaudeCodeRunner::optionArguments(const std::optional<std::string>& model,
                                              const std::optional<std::string>& effort) const {
    return checkedOptionArguments(model, effort, kind(), &ClaudeCodeRunner::optionWords);
}

std::string ClaudeCodeRunner::optionWords(const std::optional<std::string>& model,
                                          const std::optional<std::string>& effort) {
    std::string words;
    if (model)
        words = "--model " + *model;
    // The space is added only after a model: "--model opus --effort high", but "--effort high"
    // alone.
    if (effort)
        words += (words.empty() ? "" : " ") + ("--effort " + *effort);
    return words;
}

std::string ClaudeCodeRunner::projectDirectoryName(std::string_view workingDirectory) {
    std::string name(workingDirectory);
    // "/home/me/my_app" becomes "-home-me-my-app". The change cannot be reversed, since "/a/b" and
    // "/a.b" both give "-a-b".
    for (char& c : name)
        if (c == '/' || c == '.' || c == '_')
            c = '-';
    return name;
}

} // namespace corvanta
