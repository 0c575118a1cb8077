#pragma once

#include "CorvantaData/Agents/AgentRunner.h"

namespace corvanta {

// Codex, the "codex" tool.
class CodexRunner : public AgentRunner {
public:
    AgentKind kind() const override { return AgentKind::codexCLI; }
    std::string launchCommand(std::string_view extraArguments,
                              const std::optional<std::string>& promptFile) const override;
    std::string resumeCommand(std::string_view resumeID, std::string_view extraArguments) const override;
    // "<home>/.codex/sessions", whatever the working directory.
    std::optional<std::string> transcriptDirectory(std::string_view workingDirectory,
                                                   std::string_view sandboxHome) const override;
    bool scopesTranscriptsByWorkingDirectory() const override { return false; }
    std::vector<std::string> models() const override;
    std::vector<std::string> efforts() const override;
    std::optional<std::string> defaultEffort() const override { return "medium"; }
    // Reads the slugs of the tool's model cache, leaving out its internal models.
    std::vector<std::string> modelListingCommand() const override;
    std::optional<std::string> modelCacheFile() const override { return ".codex/models_cache.json"; }
    std::string optionArguments(const std::optional<std::string>& model,
                                const std::optional<std::string>& effort) const override;

    // Runs read-only, never asking, without web search, the user's configuration or any of the
    // features that could act; the prompt comes on standard input.
    std::string reviewCommand(std::string_view executable, std::string_view promptFile,
                              std::string_view schemaFile, const AgentLaunchOptions& options) const override;

    // The features a review run switches off, in command order.
    static const std::vector<std::string>& reviewDisabledFeatures();

private:
    static std::string optionWords(const std::optional<std::string>& model,
                                   const std::optional<std::string>& effort);
};

} // namespace corvanta
