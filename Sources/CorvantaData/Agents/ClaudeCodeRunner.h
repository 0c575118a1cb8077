#pragma once

#include "CorvantaData/Agents/AgentRunner.h"

namespace corvanta {

// Claude Code, the "claude" tool.
class ClaudeCodeRunner : public AgentRunner {
public:
    AgentKind kind() const override { return AgentKind::claudeCode; }
    std::string launchCommand(std::string_view extraArguments,
                              const std::optional<std::string>& promptFile) const override;
    std::string resumeCommand(std::string_view resumeID, std::string_view extraArguments) const override;
    // The tool's project folder of the working directory under "<home>/.claude/projects/".
    std::optional<std::string> transcriptDirectory(std::string_view workingDirectory,
                                                   std::string_view sandboxHome) const override;
    bool scopesTranscriptsByWorkingDirectory() const override { return true; }
    std::vector<std::string> models() const override;
    std::vector<std::string> efforts() const override;
    std::optional<std::string> defaultEffort() const override { return "high"; }
    std::vector<std::string> modelListingCommand() const override { return {}; }
    std::optional<std::string> modelNamesFile() const override { return ".claude.json"; }
    std::string optionArguments(const std::optional<std::string>& model,
                                const std::optional<std::string>& effort) const override;

    // Runs with no tools, no MCP servers and no saved session; the schema file's text is an argument
    // and the prompt comes on standard input.
    std::string reviewCommand(std::string_view executable, std::string_view promptFile,
                              std::string_view schemaFile, const AgentLaunchOptions& options) const override;
    // The "result" text, else the "errors" on lines of their own, of a JSON answer; other output trimmed.
    std::string reviewFailure(std::string_view output) const override;
    // The "structured_output" object of a finished, successful JSON answer, as compact JSON. Throws
    // SessionServiceError for an answer over 256 KiB or one without it, JsonError for output that is
    // not JSON.
    std::string reviewOutput(std::string_view output) const override;

    // The working directory with "/", "." and "_" written as "-": how the tool names a project folder.
    static std::string projectDirectoryName(std::string_view workingDirectory);

    static constexpr std::size_t reviewOutputLimit = 262144;

private:
    // The option words of values that are ready for the shell line.
    static std::string optionWords(const std::optional<std::string>& model,
                                   const std::optional<std::string>& effort);
};

} // namespace corvanta
