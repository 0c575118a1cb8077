/*
 * Treats the commit message as one string: the first line is the subject, and the body starts at
 * the next line that is not empty. The editor's two fields are cut from that string and written
 * back into it, joined by an empty line. From the message and the model's file counts come the
 * counters, button titles and help texts, and whether committing, amending and drafting are
 * allowed.
 */
#include "CorvantaDomain/Kit/Unicode.h"
#include "ReviewFeature/Review/ReviewFooterView.h"

#include <algorithm>

namespace corvanta {

namespace {

// Every line of the text, empty ones kept: "a\n\nb" gives "a", "" and "b"; "" gives one empty line.
std::vector<std::string_view> lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. There is at least one, so
    // callers may use front() and begin() + 1 unchecked.
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            found.push_back(text.substr(start));
            return found;
        }
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string joined(std::string_view subject, std::string_view body) {
    // An empty body adds no line feeds: "Fix" stays "Fix".
    std::string message(subject);
    if (!body.empty()) {
        message += "\n\n";
        message += body;
    }
    return message;
}

std::int64_t characters(std::string_view text) {
    // Graphemes rather than bytes, so "é" counts as one.
    return static_cast<std::int64_t>(unicode::graphemeCount(text));
}

} // namespace

std::string ReviewFooterView::subject(std::string_view message) {
    // Without a line feed, find gives npos and substr takes the whole message.
    return std::string(message.substr(0, message.find('\n')));
}

std::string ReviewFooterView::messageBody(std::string_view message) {
    auto pieces = lines(message);
    // "Fix\n\n\na\n\nb" gives "a\n\nb": empty lines before the body fall away, those within it
    // stay.
    auto first = pieces.begin() + 1;
    while (first != pieces.end() && first->empty())
        ++first;
    std::string body;
    for (auto piece = first; piece != pieces.end(); ++piece) {
        if (piece != first)
            body += '\n';
        body += *piece;
    }
    return body;
}

std::string ReviewFooterView::withSubject(std::string_view message, std::string_view subject) {
    return joined(subject, messageBody(message));
}

std::string ReviewFooterView::withBody(std::string_view message, std::string_view body) {
    return joined(subject(message), body);
}

ReviewFooterView::MessageLengths ReviewFooterView::messageLengths(std::string_view message) {
    auto pieces = lines(message);
    MessageLengths lengths;
    lengths.subject = characters(pieces.front());
    // The body's figure is its longest line, not its total, since the limit is on line width.
    for (auto piece = pieces.begin() + 1; piece != pieces.end(); ++piece)
        lengths.body = std::max(lengths.body, characters(*piece));
    return lengths;
}

QString ReviewFooterView::subjectCounterText(const MessageLengths& lengths) {
    return QStringLiteral("subject %1/%2").arg(lengths.subject).arg(subjectLimit);
}

QString ReviewFooterView::bodyCounterText(const MessageLengths& lengths) {
    return QStringLiteral("body %1/%2").arg(lengths.body).arg(bodyLimit);
}

QString ReviewFooterView::commitTitle(const QString& verb, std::int64_t committing, std::int64_t total) {
    // 3 of 5 gives "Commit 3 of 5"; 5 of 5 gives just "Commit", and so does 0 of 0.
    if (committing >= total)
        return verb;
    return QStringLiteral("%1 %2 of %3").arg(verb).arg(committing).arg(total);
}

QString ReviewFooterView::commitTitle(const QString& verb) const {
    return commitTitle(verb, model_.committingCount(), static_cast<std::int64_t>(model_.files().size()));
}

QString ReviewFooterView::commitHelp() const {
    // Tested first because an empty path list together with a positive count stands for
    // everything.
    if (model_.committingCount() <= 0)
        return QStringLiteral("Tick the files to commit; every file is ticked to begin with");
    if (!model_.pathsToCommit().empty())
        return QStringLiteral("Commit the ticked files, leaving the rest uncommitted");
    return QStringLiteral("Commit everything uncommitted; enabled on the uncommitted scope with changes");
}

QString ReviewFooterView::amendHelp() const {
    if (!model_.showsUncommitted())
        return QStringLiteral("Keep the ticked files and update the message; unticked changes stay "
                              "uncommitted. Keep at least one file ticked");
    if (model_.committingCount() < 1)
        return QStringLiteral("Tick the files to add to the last commit");
    QString what = model_.pathsToCommit().empty() ? QStringLiteral("everything uncommitted")
                                                  : QStringLiteral("%1 files").arg(model_.committingCount());
    return QStringLiteral("Add ") + what +
           QStringLiteral(" to the last commit, keeping its message. A commit already pushed needs Push "
                          "again, which leases the overwrite");
}

bool ReviewFooterView::canCommitNow() const {
    // Calling an empty std::function throws, so it is tested first; without the callback the
    // button stays off.
    return actions_.canCommit && actions_.canCommit() && model_.committingCount() > 0;
}

bool ReviewFooterView::canAmend() const {
    // Here amending adds the ticked files to the last commit, so it needs what a commit needs.
    if (model_.showsUncommitted())
        return canCommitNow();
    return model_.canAmendLastCommit();
}

bool ReviewFooterView::canDraft(bool showsUncommitted, std::string_view message) {
    if (!showsUncommitted)
        return false;
    // Spaces and tabs only: a line feed is something, so a message of empty lines keeps the button off.
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // An empty message passes too, as all_of holds for no characters.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    });
}

} // namespace corvanta
