#include "FeedbackFeature/Conversations/ReviewThreadRow.h"

#include <algorithm>
#include <cctype>

namespace corvanta {

namespace {

// An author name as it reads: punctuation escaped so that it forms no emphasis, link or HTML (a body of
// the same thread could otherwise define a reference that turns "[bot]" into a link), and line breaks
// as spaces so the name stays one bold line. The rendered name is unchanged.
std::string literalMarkdown(std::string_view name) {
    std::string text;
    for (char character : name) {
        if (character == '\n' || character == '\r')
            text += ' ';
        else if (std::ispunct(static_cast<unsigned char>(character))) {
            text += '\\';
            text += character;
        } else
            text += character;
    }
    return text;
}

} // namespace

std::string ReviewThreadRow::anchor(const ReviewThread& thread) {
    if (!thread.line)
        return thread.path;
    return thread.path + ":" + std::to_string(*thread.line);
}

std::string ReviewThreadRow::markdown(const std::vector<ReviewThreadComment>& comments) {
    std::string text;
    for (std::size_t index = 0; index < comments.size(); ++index) {
        const auto& comment = comments[index];
        if (index > 0) {
            text += "\n\n";
            // The header already names the first author; later ones are named where the voice changes.
            if (comment.author != comments[index - 1].author)
                text += "**" + literalMarkdown(comment.author) + "**\n\n";
        }
        text += comment.body;
    }
    return text;
}

std::string ReviewThreadRow::fenced(std::string_view code) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char character : code) {
        run = character == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A fence shorter than a backtick run inside would let the code close the block early.
    std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    std::string block = fence;
    block += '\n';
    block += code;
    block += '\n';
    block += fence;
    return block;
}

QString ReviewThreadRow::statusWord(const ReviewThread& thread, bool isPendingResolution, bool isLocal) {
    if (thread.isResolved)
        return QStringLiteral("Resolved");
    if (isPendingResolution)
        return QStringLiteral("On next push");
    return isLocal ? QStringLiteral("Local review") : QStringLiteral("GitHub");
}

ReviewThreadRow::ConversationIcon ReviewThreadRow::conversationIcon(const ReviewThread& thread,
                                                                    bool isPendingResolution,
                                                                    std::optional<AgentKind> localReviewer) {
    if (localReviewer)
        return {std::string(iconAssetName(*localReviewer)),
                IconColour::own,
                QString::fromUtf8(displayName(*localReviewer)) + QStringLiteral(" local review"),
                {}};
    if (thread.isResolved)
        return {"checkmark.bubble", IconColour::green, QStringLiteral("Resolved GitHub conversation"), {}};
    if (isPendingResolution)
        return {"clock.arrow.circlepath", IconColour::secondary,
                QStringLiteral("Will resolve after the next confirmed push"),
                QStringLiteral("Pending resolution on the next push; new comments cancel it")};
    return {"bubble.left", IconColour::secondary, QStringLiteral("Open GitHub conversation"), {}};
}

bool ReviewThreadRow::isExpanded() const {
    if (!expandOverrides_.empty())
        return expandOverrides_.back();
    if (inputs_.thread.isResolved)
        return false;
    return !inputs_.isPendingResolution;
}

QString ReviewThreadRow::statusWord() const {
    return statusWord(inputs_.thread, inputs_.isPendingResolution, inputs_.localReviewer.has_value());
}

QString ReviewThreadRow::foldAccessibilityLabel() const {
    return (isExpanded() ? QStringLiteral("Collapse") : QStringLiteral("Expand")) +
           QStringLiteral(" conversation at ") + QString::fromStdString(anchor(inputs_.thread));
}

QString ReviewThreadRow::foldAccessibilityValue() const {
    if (inputs_.thread.isResolved)
        return QStringLiteral("Resolved");
    if (inputs_.isPendingResolution)
        return QStringLiteral("On next push");
    return QStringLiteral("Unresolved");
}

QString ReviewThreadRow::foldHoverHelp() const {
    return isExpanded() ? QStringLiteral("Collapse this conversation")
                        : QStringLiteral("Expand this conversation to read or reopen it");
}

} // namespace corvanta
