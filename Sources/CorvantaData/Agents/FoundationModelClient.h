#pragma once

#include "CorvantaData/Agents/LanguageModel.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Small language tasks for the on-device model, with the clean-up of its answers: a branch name for
// a task, a commit message for a diff, a pull request's title and body from its commits, and a filled
// pull request template. Every task answers nothing when the client is switched off, the model is
// unavailable or fails, or the answer cleans up to nothing.
struct FoundationModelClient {
    struct PullRequestDescription {
        std::string title;
        std::string body;
        bool operator==(const PullRequestDescription&) const = default;
    };

    bool isEnabled = true;
    std::shared_ptr<const LanguageModel> model = std::make_shared<UnavailableLanguageModel>();

    static const std::string branchNameInstructions;
    static const std::string commitMessageInstructions;
    static const std::string pullRequestInstructions;
    static const std::string templateInstructions;
    // What a caller reports when a task it cannot do without the model answered nothing. There is no
    // on-device model on this platform, so the text names no facility to switch on.
    static constexpr const char* unavailableMessage = "The on-device model is unavailable on this computer.";

    // Whether a task may get an answer at all: switched on and the model available. Controls whose only
    // work is a task show themselves disabled, with `unavailableMessage` as their help, while it is false.
    bool isAvailable() const;

    std::optional<std::string> respond(const std::string& instructions, const std::string& prompt) const;

    std::optional<std::string> branchName(std::string_view task) const;
    std::optional<std::string> commitMessage(std::string_view diff) const;
    std::optional<PullRequestDescription> pullRequestDescription(const std::vector<std::string>& commits,
                                                                 std::string_view branch) const;
    std::optional<std::string> filledTemplate(const std::vector<std::string>& commits,
                                              std::string_view pullRequestTemplate) const;

    // Lower-case words of letters and digits joined by "_", at most 40 characters; none without a letter.
    static std::optional<std::string> branchNameFromModelAnswer(std::string_view answer);
    // The subjects of all commits, then as many full multi-line messages as fit in `limit` characters.
    static std::string commitDigest(const std::vector<std::string>& messages,
                                    const std::optional<std::string>& branch, std::size_t limit);
    // The text without the lines that open or close a code fence.
    static std::string strippedCodeFences(std::string_view text);
    // A line whose nested "- " markers collapse into one, its indentation kept.
    static std::string collapsedListMarker(std::string_view line);
    // The title (first line, without heading, emphasis and quote marks, first character upper case)
    // and the body (the other lines, list markers collapsed); none without a title.
    static std::optional<PullRequestDescription>
    pullRequestDescriptionFromModelAnswer(std::string_view answer);
};

} // namespace corvanta
