/*
 * Shows a branch's commits as a list of links and lets the user open a single one. Each line from
 * the model is split into hash, subject and decoration, and its runs link to the hash under the
 * list's own URL scheme. A click brings the URL to showCommit, which sets the model's commit
 * target and starts a reload; URLs of other schemes go to the openOtherLink action. The build
 * methods make the widgets, so they must run before the refresh methods, which fill them from the
 * model.
 */
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "ReviewFeature/Review/ReviewFooterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace corvanta {

namespace {

// Commit subjects come from the agent: a control character is shown as its picture (a carriage return
// or a line separator would otherwise break the line) and never acts.
QString visible(const QString& text) {
    // One code unit replaces one, so the length stays the same. A tab (0x09) becomes U+2409, while
    // U+0085 and the two Unicode separators become U+FFFD.
    QString shown = text;
    for (auto& c : shown) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            c = QChar(0xfffd);
    }
    return shown;
}

// showCommit drops the returned task: a QCoro coroutine starts at once and runs on without being
// awaited.
QCoro::Task<> reloading(QPointer<ReviewModel> model) {
    if (!model)
        co_return;
    auto reload = model->reload();
    co_await reload;
}

} // namespace

// --- Commit lines -----------------------------------------------------------------------------------

ReviewFooterView::CommitLineParts ReviewFooterView::commitLineParts(const QString& line) {
    // "1a2b3c4 Fix scroll (HEAD -> main)" gives "1a2b3c4", " Fix scroll" and " (HEAD -> main)".
    // The spaces stay at the front of the later parts, so the three runs put together show the
    // line unchanged.
    CommitLineParts parts;
    auto space = line.indexOf(QLatin1Char(' '));
    if (space < 0) {
        parts.hash = line;
        return parts;
    }
    parts.hash = line.left(space);
    QString rest = line.mid(space);
    // With no subject, as in "1a2b3c4 (main)", this is 0 and the subject stays empty.
    auto open = rest.lastIndexOf(QStringLiteral(" ("));
    if (rest.endsWith(QLatin1Char(')')) && open >= 0) {
        parts.subject = rest.left(open);
        parts.decoration = rest.mid(open);
    } else {
        parts.subject = rest;
    }
    return parts;
}

// Strict parsing rejects a hash with characters a URL may not hold, and the line is then shown as
// plain coloured text without a link.
std::optional<QUrl> ReviewFooterView::commitLink(const QString& hash) {
    QUrl url(QString::fromLatin1(commitLinkScheme) + QLatin1Char(':') + hash, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void ReviewFooterView::appendStyledCommitLine(QTextCursor& cursor, const QString& line,
                                              const QFont& subjectFont, const QPalette& palette) {
    auto parts = commitLineParts(line);
    auto link = commitLink(parts.hash);
    // The runs share one link, so a click on any part of the line opens the commit. A run without
    // a font of its own follows the document's default font, which applyFonts sets.
    auto run = [&](const QString& text, const QColor& colour, const std::optional<QFont>& font) {
        if (text.isEmpty())
            return;
        QTextCharFormat format;
        format.setForeground(colour);
        if (font)
            format.setFont(*font, QTextCharFormat::FontPropertiesAll);
        if (link) {
            format.setAnchor(true);
            format.setAnchorHref(link->toString(QUrl::FullyEncoded));
        }
        // Inserted as text, never parsed as markup.
        cursor.insertText(visible(text), format);
    };
    run(parts.hash, InterfaceColors::orange(palette), std::nullopt);
    run(parts.subject, palette.color(QPalette::WindowText), subjectFont);
    run(parts.decoration, InterfaceColors::green(palette), std::nullopt);
}

void ReviewFooterView::showStyledCommits() {
    QFont subjectFont = interfaceStyle_.font(TextStyle::caption, QFont::DemiBold, true);
    auto* document = commitList_->document();
    document->clear();
    QTextCursor cursor(document);
    bool first = true;
    for (const auto& line : model_.branchCommits()) {
        // Breaks go between lines, so no empty line trails the list. The default formats keep the
        // link and colour of the line before from running on.
        if (!first)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        first = false;
        appendStyledCommitLine(cursor, QString::fromStdString(line), subjectFont, palette());
    }
}

// --- Choosing a commit ------------------------------------------------------------------------------

bool ReviewFooterView::isObjectName(std::string_view text) {
    // Both bounds are inclusive: "abcd" passes, "abc" is too short, and "HEAD" has letters that
    // are not hex digits. The cast matters because isxdigit is undefined for negative char values.
    return text.size() >= 4 && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// An empty optional clears the target, which is how "All commits" leads back to the list. The
// target is set before the reload starts, so the reload does not begin with the old one.
void ReviewFooterView::showCommit(const std::optional<std::string>& hash) {
    model_.setCommitTarget(hash);
    reloading(QPointer<ReviewModel>(&model_));
}

// The result tells whether the link belongs to this list, not whether a commit was opened. It is
// true for a dropped link too, so that the caller does not hand it to openOtherLink.
bool ReviewFooterView::showCommit(const QUrl& url) {
    if (url.scheme().isEmpty() || url.scheme() != QLatin1String(commitLinkScheme))
        return false;
    // What follows the scheme and its colon.
    const std::string hash = url.toString(QUrl::FullyEncoded)
                                 .mid(static_cast<qsizetype>(std::strlen(commitLinkScheme)) + 1)
                                 .toStdString();
    // The name goes to git as a revision: "--output=x" would be an option and "HEAD~1" another commit
    // than the one listed. Such a link is this list's own and is dropped.
    if (isObjectName(hash))
        showCommit(std::optional<std::string>(hash));
    return true;
}

// --- The list and the header ------------------------------------------------------------------------

void ReviewFooterView::buildCommitList() {
    listHeading_ = OutsideText::label(QStringLiteral("Commits under review"), this);

    listArea_ = new QWidget(this);
    auto* area = new QVBoxLayout(listArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);

    commitList_ = new QTextBrowser(listArea_);
    commitList_->setReadOnly(true);
    commitList_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The browser must not follow links itself, or it would try to load a commit link as a new
    // page in place of the list. Clicks arrive through anchorClicked instead.
    commitList_->setOpenLinks(false);
    commitList_->setOpenExternalLinks(false);
    commitList_->setFrameShape(QFrame::NoFrame);
    commitList_->setLineWrapMode(QTextEdit::NoWrap);
    commitList_->viewport()->setAutoFillBackground(false);
    seeThrough(commitList_);
    commitList_->document()->setDocumentMargin(0);
    commitList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(commitList_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (!showCommit(url) && actions_.openOtherLink)
            actions_.openOtherLink(url);
    });
    area->addWidget(commitList_);

    listMessage_ = OutsideText::label(QString(), listArea_);
    listMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    area->addWidget(listMessage_);
}

void ReviewFooterView::refreshCommitList() {
    // The same stored height as the body editor's, so the drag handle resizes whichever of the two
    // is shown.
    listArea_->setFixedHeight(static_cast<int>(std::lround(messageHeight())));
    const auto& lines = model_.branchCommits();
    // A single line is not enough for a list: the message below takes its place.
    const bool lists = model_.hasLoaded() && lines.size() > 1;
    commitList_->setVisible(lists);
    listMessage_->setVisible(!lists);
    setColour(listMessage_, secondaryColour());
    if (!model_.hasLoaded())
        listMessage_->setText(QStringLiteral("Listing the branch's commits…"));
    else if (!lists)
        listMessage_->setText(QStringLiteral("No commits beyond the base branch."));
    // Refreshes come with each change of the model, and rewriting the document would drop the
    // reader's selection, so equal commits leave it alone. applyFonts clears both the copy and the
    // flag to have the same commits written again in the new fonts.
    if (lists && (!showsCommits_ || shownCommits_ != lines)) {
        shownCommits_ = lines;
        showsCommits_ = true;
        showStyledCommits();
    }
}

void ReviewFooterView::buildCommitHeader() {
    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    allCommits_ = new QToolButton(header_);
    allCommits_->setAutoRaise(true);
    allCommits_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    allCommits_->setText(QStringLiteral("All commits"));
    // Drawn in the palette's colour of this moment, so changeEvent makes the icon again when the
    // palette changes.
    allCommits_->setIcon(SymbolIcons::icon("chevron.left", palette().color(QPalette::WindowText)));
    allCommits_->setIconSize(QSize(12, 12));
    hoverHelp(allCommits_, QStringLiteral("Back to every commit under review"));
    connect(allCommits_, &QToolButton::clicked, this, [this] { showCommit(std::optional<std::string>()); });
    row->addWidget(allCommits_, 0, Qt::AlignVCenter);

    commitHeading_ = OutsideText::label(QString(), header_);
    commitHeading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(commitHeading_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    readOnlyLabel_ = OutsideText::label(QStringLiteral("read-only"), header_);
    hoverHelp(readOnlyLabel_,
              QStringLiteral("Only the last commit can be amended or have its lines rejected"));
    row->addWidget(readOnlyLabel_, 0, Qt::AlignVCenter);
}

void ReviewFooterView::refreshCommitHeader() {
    // refresh calls this only while a commit target is set; the empty string is just the fallback
    // for the optional.
    OutsideText::setText(commitHeading_,
                         QStringLiteral("Commit ") +
                             visible(QString::fromStdString(model_.commitTarget().value_or(""))));
    setColour(readOnlyLabel_, secondaryColour());
}

} // namespace corvanta
