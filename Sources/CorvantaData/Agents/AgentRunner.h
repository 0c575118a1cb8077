#pragma once

#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The adapter of one agent command-line tool: the shell lines that start, resume and review with it,
// where it keeps its transcripts, and what it offers. Runners hold no state; every answer is a constant
// or a pure function of the arguments.
class AgentRunner {
public:
    virtual ~AgentRunner() = default;

    virtual AgentKind kind() const = 0;

    // The shell line that starts the tool in the current directory. `extraArguments` is a line of
    // option words (optionArguments); the prompt file's text becomes the one argument after "--".
    virtual std::string launchCommand(std::string_view extraArguments,
                                      const std::optional<std::string>& promptFile) const = 0;
    // The shell line that continues a conversation; the id is one shell word whatever it holds.
    virtual std::string resumeCommand(std::string_view resumeID, std::string_view extraArguments) const = 0;

    virtual std::optional<std::string> transcriptDirectory(std::string_view workingDirectory,
                                                           std::string_view sandboxHome) const = 0;
    virtual bool scopesTranscriptsByWorkingDirectory() const = 0;

    virtual std::vector<std::string> models() const = 0;
    virtual std::vector<std::string> efforts() const = 0;
    virtual std::optional<std::string> defaultEffort() const = 0;
    // The words of a shell pipeline printing one model id a line; empty when the tool has none.
    virtual std::vector<std::string> modelListingCommand() const = 0;
    // Paths relative to the agent's home.
    virtual std::optional<std::string> modelNamesFile() const { return std::nullopt; }
    virtual std::optional<std::string> modelCacheFile() const { return std::nullopt; }

    // The option words for a model and an effort, joined by spaces; empty when neither is given.
    // The words go into a shell line unquoted, so a value may hold only letters, digits and
    // "._:/@[]-"; one with "[" or "]" is single-quoted so that no shell reads it as a pattern.
    // Throws SessionServiceError for any other value.
    virtual std::string optionArguments(const std::optional<std::string>& model,
                                        const std::optional<std::string>& effort) const = 0;

    // A non-interactive review: the shell line, the explanation of a failed run's output, and the
    // structured answer of a successful run (may throw).
    virtual std::string reviewCommand(std::string_view executable, std::string_view promptFile,
                                      std::string_view schemaFile, const AgentLaunchOptions& options) const;
    virtual std::string reviewFailure(std::string_view output) const;
    virtual std::string reviewOutput(std::string_view output) const;

    // The executable text, the trimmed extra arguments, and with a prompt file
    // `-- "$(cat '<file>')"`, joined by single spaces.
    static std::string command(std::string_view executable, std::string_view extraArguments,
                               const std::optional<std::string>& promptFile);
    // The first word of a "--version" output made of two or more dot-separated digit groups, without
    // surrounding parentheses or a leading "v"; none when there is no such word.
    static std::optional<std::string> parseVersion(std::string_view output);
    // The model ids of a listing, one a line, in output order without repeats; decorations, terminal
    // escapes and lines that hold no plausible id are skipped.
    static std::vector<std::string> parseModelList(std::string_view output);
    // The line without terminal escape sequences: an escape character and everything up to and
    // including the next letter.
    static std::string strippingANSI(std::string_view line);

protected:
    // Checks a model or effort for an unquoted place in a shell line (see optionArguments).
    static std::string optionWord(const std::string& value, std::string_view what, AgentKind kind);
    using OptionWords = std::string (*)(const std::optional<std::string>&, const std::optional<std::string>&);
    // The model and effort checked by optionWord, then spelt by the tool's own `words`.
    static std::string checkedOptionArguments(const std::optional<std::string>& model,
                                              const std::optional<std::string>& effort, AgentKind kind,
                                              OptionWords words);
};

} // namespace corvanta
