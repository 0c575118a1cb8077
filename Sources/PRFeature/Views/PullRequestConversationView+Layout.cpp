/*
 * Draws the conversation column from the view's current state: description, review events, review
 * threads and local findings. rebuild decides whether anything has to be redrawn and keeps the
 * scroll position, while rebuildRows throws every row away and makes new ones. The rows' actions
 * capture copies of their thread or finding and, where they call back into the view, a guarded
 * pointer to it. A thread's resolve action calls toggleResolved, which leads to another rebuild
 * when the fresh conversation arrives.
 */
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Styles/ChecksStyle.h"
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "PRFeature/Views/PullRequestConversationView.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <optional>

namespace corvanta {

namespace {

QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Defined with the view's load: one review event with its header line and body.
QWidget* makeConversationEventView(const ReviewComment& event, const std::optional<QFont>& codeFont,
                                   LinkOpener* links, QWidget* parent);

void PullRequestConversationView::rebuild() {
    const auto findings = inputs_.localReview ? inputs_.localReview->threads : std::vector<ReviewThread>{};
    // A seeded description, a cached event or one local finding is enough to draw rows instead of
    // the placeholder.
    const bool waiting = isLoading_ && events_.empty() && description_.empty() && findings.empty();
    // The placeholder already up for this pull request keeps counting the time waited.
    auto* shown = content_->findChild<LaunchProgressView*>(QStringLiteral("loadingPlaceholder"),
                                                           Qt::FindDirectChildrenOnly);
    // The number is compared because the view can be handed another pull request: a placeholder
    // for #41 is replaced when #42 is waiting.
    if (waiting && shown && shown->property("number").toLongLong() == inputs_.number)
        return;
    // The reader keeps their place: the rows drawn anew are measured before the old place is put back.
    auto* bar = scroll_->verticalScrollBar();
    // Read before the rows go, because an emptied column shrinks the range and the bar clamps its
    // value to it.
    const int place = bar->value();
    rebuildRows(findings, waiting);
    // A widget added to a shown layout is shown only on the next turn, and until then the layout leaves
    // it out: the place would be put back into a column of nothing.
    for (auto* row : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide))
            row->show();
    // The new rows are laid out and measured before setValue, which clamps to the range the bar
    // has at that moment.
    content_->layout()->activate();
    scroll_->setWidgetResizable(true); // measures the new rows now rather than on the next turn
    bar->setValue(place);
}

void PullRequestConversationView::rebuildRows(const std::vector<ReviewThread>& findings, bool waiting) {
    // Taken out at once and deleted later: a row may be the sender of the action that redraws.
    for (auto* old : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // Detached from `content_` so that the child searches in rebuild do not find the old rows
        // again before they are deleted.
        old->setParent(nullptr);
        old->deleteLater();
    }
    // takeAt hands the layout item to the caller; deleting it does not delete a widget it held.
    while (auto* item = column_->takeAt(0))
        delete item;
    auto* parent = content_;
    auto openLink = [links = environment_.links](const QUrl& url) {
        if (links)
            links->open(url.toString().toStdString());
    };
    // The description, the events and the thread rows set their code in the user's code font.
    const UserDefaults* settings = environment_.defaults ? &environment_.defaults->store() : nullptr;
    const auto codeFont = MarkdownText::codeFontOf(settings);

    if (waiting) {
        auto* placeholder = LaunchProgressView::waiting(
            QStringLiteral("Loading the conversation…"),
            QStringLiteral("GitHub for the description, reviews and comments of #") +
                QString::number(inputs_.number),
            parent);
        if (environment_.defaults)
            placeholder->setFontSettings(&environment_.defaults->store());
        placeholder->setMinimumHeight(120);
        placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The object name and the number property are what rebuild looks for when it decides to
        // leave this placeholder up.
        placeholder->setObjectName(QStringLiteral("loadingPlaceholder"));
        placeholder->setProperty("number", QVariant::fromValue<qlonglong>(inputs_.number));
        column_->addWidget(placeholder);
        return;
    }

    if (!description_.empty()) {
        auto* body =
            new MarkdownText(description_, std::nullopt, parent, MarkdownText::Prose::labels, codeFont);
        body->setObjectName("description");
        connect(body, &MarkdownText::linkActivated, this, openLink);
        column_->addWidget(body);
        column_->addWidget(horizontalDivider(parent));
    }
    for (const auto& event : events_)
        column_->addWidget(makeConversationEventView(event, codeFont, environment_.links, parent));

    // The heading is already up while loading, so the spinner below has a title even before the
    // first thread is there.
    if (!threads_.empty() || !findings.empty() || isLoading_) {
        column_->addWidget(horizontalDivider(parent));
        auto* headingRow = new QWidget(parent);
        auto* heading = new QHBoxLayout(headingRow);
        heading->setContentsMargins(0, 0, 0, 0);
        auto* title = plainText("Conversations", headingRow);
        auto font = title->font();
        font.setBold(true);
        title->setFont(font);
        heading->addWidget(title);
        heading->addStretch();
        auto all = threads_;
        all.insert(all.end(), findings.begin(), findings.end());
        heading->addWidget(new CopyReviewConversationsButton(all, headingRow));
        column_->addWidget(headingRow);
    }
    if (threads_.empty() && isLoading_) {
        auto* spinner = new QProgressBar(parent);
        // A range of 0 to 0 turns QProgressBar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(60);
        spinner->setTextVisible(false);
        spinner->setObjectName("threadsSpinner");
        column_->addWidget(spinner);
    }

    ReviewThreadRow::Environment rowEnvironment{settings, openLink};
    // A row's action can be run after the view is gone, so it holds a QPointer and checks it
    // before calling in.
    QPointer<PullRequestConversationView> self(this);
    for (const auto& thread : threads_) {
        ReviewThreadRow::Inputs row;
        row.thread = thread;
        if (environment_.files && environment_.log) {
            // The thread is captured by value because the next apply replaces `threads_`; the file
            // opener and the log are plain pointers and have to outlive the row.
            row.onEdit = [thread, worktree = inputs_.worktreePath, repository = inputs_.repositoryPath,
                          files = environment_.files, log = environment_.log] {
                openThreadFile(thread, worktree, repository, *files, *log);
            };
        }
        row.onToggleResolved = [self, thread]() -> QCoro::Task<> {
            if (self) {
                auto toggling = self->toggleResolved(thread);
                co_await toggling;
            }
        };
        row.onToggleResolveOnPush = [self, thread]() -> QCoro::Task<> {
            if (self) {
                auto marking = self->toggleResolveOnPush(thread);
                co_await marking;
            }
        };
        // A thread without a resolve ID is not looked up in the store and is never shown as
        // pending.
        row.isPendingResolution =
            !thread.resolveID.empty() &&
            pullRequestStore().pendingResolution(inputs_.repositoryPath, thread.resolveID, inputs_.number);
        column_->addWidget(new ReviewThreadRow(row, rowEnvironment, parent));
    }
    for (const auto& finding : findings) {
        ReviewThreadRow::Inputs row;
        row.thread = finding;
        // Findings are empty when there is no local review, so the optional is sure to hold a
        // value inside this loop.
        row.localReviewer = inputs_.localReview->reviewer;
        // A finding opens only in the local worktree; without one the row gets no edit action.
        if (inputs_.localWorktreePath && environment_.files && environment_.log) {
            row.onEdit = [finding, worktree = *inputs_.localWorktreePath, files = environment_.files,
                          log = environment_.log] { openFindingFile(finding, worktree, *files, *log); };
        }
        if (auto toggle = inputs_.onToggleLocalResolved) {
            // The row takes a coroutine, so the plain callback is wrapped in one that finishes at
            // once.
            row.onToggleResolved = [toggle, id = finding.id]() -> QCoro::Task<> {
                toggle(id);
                co_return;
            };
        }
        column_->addWidget(new ReviewThreadRow(row, rowEnvironment, parent));
    }

    // The note is held back while loading, when an empty column does not yet mean an empty
    // conversation.
    if (events_.empty() && description_.empty() && threads_.empty() && findings.empty() && !isLoading_) {
        auto* empty = plainText("No description or feedback yet.", parent);
        empty->setForegroundRole(QPalette::PlaceholderText);
        empty->setObjectName("emptyNote");
        column_->addWidget(empty);
    }
}

} // namespace corvanta
