/*
 * Loads a pull request's conversation, keeps it as description, events and threads, and carries
 * out the actions on its threads. A load first applies the cached conversation and then reads a
 * fresh one off the main thread; both go through apply, which stores the lists, redraws and tells
 * the owner what changed. The inputs may be replaced or the view deleted during a wait, so the
 * coroutines copy what they need beforehand and make sure the view is alive before they touch it
 * again. A generation counter settles which of several overlapping loads may still draw.
 */
#include "PRFeature/Views/PullRequestConversationView.h"

#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUI/Styles/ChecksStyle.h"
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "PRFeature/Model/DetachedTask.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace corvanta {

namespace {

// Trailing slashes are dropped first, so "/src/app/" gives "app". One character is always left:
// "/" stays "/" and its last component comes out empty.
std::string lastComponent(const std::string& path) {
    auto trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

int unresolvedCount(const std::vector<ReviewThread>& threads) {
    return static_cast<int>(
        std::count_if(threads.begin(), threads.end(), [](const auto& thread) { return !thread.isResolved; }));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// One review event, with a thin rule along its leading edge.
class EventView : public QWidget {
public:
    EventView(const ReviewComment& event, const std::optional<QFont>& codeFont, LinkOpener* links,
              QWidget* parent)
        : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        // The left margin of 10 leaves 8 pixels between the text and the 2-pixel rule drawn in
        // paintEvent.
        column->setContentsMargins(10, 0, 0, 0);
        column->setSpacing(4);
        auto* header = new QHBoxLayout;
        header->setSpacing(4);
        auto* author = plainLabel(QString::fromStdString(ChecksStyle::authorDisplayName(event.author)), this);
        auto font = author->font();
        font.setBold(true);
        author->setFont(font);
        author->setWordWrap(false);
        header->addWidget(author);
        // A kind without an icon name shows the author alone. Otherwise "CHANGES_REQUESTED" reads
        // "changes requested" beside its icon.
        if (auto icon = ChecksStyle::reviewOcticonName(event.kind)) {
            std::optional<QColor> colour;
            if (event.kind == "APPROVED")
                colour = QColor(0x1a, 0x7f, 0x37);
            else if (event.kind == "CHANGES_REQUESTED")
                colour = QColor(0xcf, 0x22, 0x2e);
            else
                colour = palette().color(QPalette::PlaceholderText);
            header->addWidget(new Octicon(*icon, colour, this));
            auto words = QString::fromStdString(event.kind).replace('_', ' ').toLower();
            auto* kind = plainLabel(words, this);
            kind->setWordWrap(false);
            kind->setForegroundRole(QPalette::PlaceholderText);
            header->addWidget(kind);
        }
        header->addStretch();
        column->addLayout(header);
        if (!event.body.empty()) {
            auto* body =
                new MarkdownText(event.body, std::nullopt, this, MarkdownText::Prose::labels, codeFont);
            if (links)
                connect(body, &MarkdownText::linkActivated, this,
                        [links](const QUrl& url) { links->open(url.toString().toStdString()); });
            column->addWidget(body);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 2, height()), palette().color(QPalette::Mid));
    }
};

} // namespace

// Kept out of the unnamed namespace because the layout code declares this function itself; the two
// signatures must stay the same or the program will not link.
QWidget* makeConversationEventView(const ReviewComment& event, const std::optional<QFont>& codeFont,
                                   LinkOpener* links, QWidget* parent) {
    return new EventView(event, codeFont, links, parent);
}

PullRequestConversationView::PullRequestConversationView(Inputs inputs, Environment environment,
                                                         QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), environment_(environment) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll_);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(10);
    column_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);
    // A change under this key restarts the load, even though the number and the reload token are
    // the same.
    if (environment_.defaults)
        environment_.defaults->onChange(UtilityTabTarget::pullRequestCacheKey, this,
                                        [this] { restartLoad(); });
    rebuild();
    restartLoad();
}

PullRequestConversationView::~PullRequestConversationView() = default;

void PullRequestConversationView::setInputs(Inputs inputs) {
    // A restart takes the place of a redraw, because load applies the cached conversation and that
    // rebuilds the rows. The comparison is made before the move, while both sets of inputs still
    // exist. Changed callbacks alone cause neither.
    bool restart = inputs.number != inputs_.number || inputs.reloadToken != inputs_.reloadToken;
    // Only what the rows are drawn from redraws them: a redraw for nothing would drop the rows' own
    // state for the same picture.
    bool redraw =
        inputs.localReview != inputs_.localReview || inputs.localWorktreePath != inputs_.localWorktreePath ||
        inputs.worktreePath != inputs_.worktreePath || inputs.repositoryPath != inputs_.repositoryPath;
    inputs_ = std::move(inputs);
    if (restart)
        restartLoad();
    else if (redraw)
        rebuild();
}

std::string PullRequestConversationView::operationText(const std::string& repositoryPath,
                                                       std::int64_t number) {
    // load and refresh use this text for failures and successes alike, so both are recorded under
    // the same name, such as "Conversation of #42 in app".
    return "Conversation of #" + std::to_string(number) + " in " + lastComponent(repositoryPath);
}

std::optional<std::string>
PullRequestConversationView::threadFileFolder(const std::string& path,
                                              const std::optional<std::string>& worktreePath,
                                              const std::string& repositoryPath) {
    // Say the path is "src/a.cpp". If it is a regular file in the worktree, the worktree is
    // returned. If it is missing there or is a directory, the repository folder is returned,
    // provided safePath accepts the path there too. An empty worktree path counts as none.
    if (worktreePath && !worktreePath->empty()) {
        // A path that leaves the worktree, by its words or through a link there, is refused outright
        // rather than tried in the main checkout.
        auto inside = FileOpener::safePath(path, *worktreePath);
        if (!inside)
            return std::nullopt;
        struct stat facts {};
        if (::stat(inside->c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
            return *worktreePath;
    }
    if (FileOpener::safePath(path, repositoryPath))
        return repositoryPath;
    return std::nullopt;
}

void PullRequestConversationView::openThreadFile(const ReviewThread& thread,
                                                 const std::optional<std::string>& worktreePath,
                                                 const std::string& repositoryPath, FileOpener& files,
                                                 ErrorLog& log) {
    auto folder = threadFileFolder(thread.path, worktreePath, repositoryPath);
    if (!folder) {
        log.note("Did not open \"" + thread.path + "\" from a review thread: the path leaves the checkout.");
        return;
    }
    files.openRelativePath(thread.path, thread.line, *folder);
}

void PullRequestConversationView::openFindingFile(const ReviewThread& finding,
                                                  const std::string& worktreePath, FileOpener& files,
                                                  ErrorLog& log) {
    // Unlike a review thread, a finding has no fallback to the main checkout: the worktree it was
    // made in is the only folder tried.
    if (!FileOpener::safePath(finding.path, worktreePath)) {
        log.note("Did not open \"" + finding.path +
                 "\" from a local review finding: the path leaves the reviewed worktree.");
        return;
    }
    files.openRelativePath(finding.path, finding.line, worktreePath);
}

PullRequestConversationView::ChangeReport PullRequestConversationView::changeReport(
    const std::vector<ReviewComment>& oldEvents, const std::vector<ReviewThread>& oldThreads,
    const std::vector<ReviewComment>& newEvents, const std::vector<ReviewThread>& newThreads) {
    // `unresolvedThreads` stays unset unless the threads differ, so zero can be told from no
    // change. If the only open thread becomes resolved, the count is 0 and `reviewEventsChanged`
    // is true as well, because a thread change counts there too.
    ChangeReport report;
    if (newThreads != oldThreads)
        report.unresolvedThreads = unresolvedCount(newThreads);
    report.reviewEventsChanged = newEvents != oldEvents || newThreads != oldThreads;
    return report;
}

PullRequestStore PullRequestConversationView::pullRequestStore() const {
    // Made afresh from the present inputs at each call and returned by value, so a background read
    // can keep its own copy.
    return PullRequestStore(inputs_.github, inputs_.store, inputs_.onBattery);
}

void PullRequestConversationView::restartLoad() {
    // The number taken here marks the load as the newest. If load 1 is still reading when load 2
    // starts, load 1 comes back to find 2 in the counter and neither shows its result nor ends the
    // loading state.
    auto generation = ++loadGeneration_;
    QPointer<PullRequestConversationView> self(this);
    startDetached([self, generation]() -> QCoro::Task<> {
        if (self) {
            auto loading = self->load(generation);
            co_await loading;
        }
    });
}

QCoro::Task<> PullRequestConversationView::load(std::uint64_t generation) {
    QPointer<PullRequestConversationView> self(this);
    isLoading_ = true;
    auto seed =
        pullRequestStore().cachedConversation(inputs_.repositoryPath, inputs_.number, inputs_.seededBody);
    apply(std::move(seed.body), std::move(seed.events), std::move(seed.threads));
    auto store = pullRequestStore();
    // Copied for the background read and for the report after it, because setInputs may replace
    // `inputs_` during the wait.
    auto repositoryPath = inputs_.repositoryPath;
    auto number = inputs_.number;
    auto seededBody = inputs_.seededBody;
    auto reading = offMainThread([store, repositoryPath, number, seededBody] {
        return store.conversation(repositoryPath, number, seededBody, refreshInterval);
    });
    std::optional<PullRequestConversation> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    auto operation = operationText(repositoryPath, number);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            // A failed load is recorded whatever its generation, and the lists already applied are
            // left as they are.
            if (environment_.status)
                environment_.status->record(error, operation, failureHold);
        }
    } else if (generation == loadGeneration_) {
        // Every new number or reload token starts a newer load: only the newest one's read is shown.
        if (fresh->graphQLFailure)
            PerformanceLog::recordMessage("Conversations fell back to REST (no resolve buttons): " +
                                              *fresh->graphQLFailure,
                                          false, PerformanceLog::isEnabled());
        apply(std::move(fresh->body), std::move(fresh->events), std::move(fresh->threads));
        if (environment_.status)
            environment_.status->recordSuccess(operation);
    }
    if (generation == loadGeneration_) {
        // apply has drawn the rows with the loading state still on, so a second rebuild takes the
        // spinner or placeholder away. It runs after a failure too, leaving the cached rows or the
        // empty note.
        isLoading_ = false;
        rebuild();
    }
}

// Reads again without turning the loading state on, so the rows stay up until the answer comes.
// Unlike load it takes no generation; an answer is dropped when the view has moved to another
// number.
QCoro::Task<> PullRequestConversationView::refresh() {
    QPointer<PullRequestConversationView> self(this);
    auto store = pullRequestStore();
    auto repositoryPath = inputs_.repositoryPath;
    auto number = inputs_.number;
    auto seededBody = inputs_.seededBody;
    auto reading = offMainThread([store, repositoryPath, number, seededBody] {
        return store.conversation(repositoryPath, number, seededBody, refreshInterval);
    });
    auto operation = operationText(repositoryPath, number);
    try {
        auto fresh = co_await reading;
        if (!self || number != inputs_.number)
            co_return;
        apply(std::move(fresh.body), std::move(fresh.events), std::move(fresh.threads));
        if (environment_.status)
            environment_.status->recordSuccess(operation);
    } catch (const std::exception& error) {
        if (self && environment_.status)
            environment_.status->record(error, operation, failureHold);
    }
}

// The thread comes by value because refresh replaces `threads_` while this coroutine waits.
QCoro::Task<> PullRequestConversationView::toggleResolved(ReviewThread thread) {
    QPointer<PullRequestConversationView> self(this);
    auto github = inputs_.github;
    auto repositoryPath = inputs_.repositoryPath;
    auto number = inputs_.number;
    auto resolveID = thread.resolveID;
    auto resolved = !thread.isResolved;
    auto setting = runReportingFailure([github, repositoryPath, resolveID, resolved] {
        github.setThreadResolved(repositoryPath, resolveID, resolved);
    });
    // True also means the view still exists, so the members used next are valid.
    if (!co_await setting)
        co_return;
    // Invalidated before refresh, which reads through the store and might otherwise be handed the
    // conversation from before the change.
    pullRequestStore().invalidate(repositoryPath, number);
    {
        auto refreshing = refresh();
        co_await refreshing;
    }
    if (!self)
        co_return;
    if (auto changed = inputs_.onResolvedChanged) {
        auto reporting = changed();
        co_await reporting;
    }
}

QCoro::Task<> PullRequestConversationView::toggleResolveOnPush(ReviewThread thread) {
    auto store = pullRequestStore();
    auto repositoryPath = inputs_.repositoryPath;
    auto number = inputs_.number;
    auto resolveID = thread.resolveID;
    auto marking = runReportingFailure([store, repositoryPath, number, resolveID] {
        store.toggleResolveOnPush(repositoryPath, number, resolveID);
    });
    // The order of the operands matters: `environment_` may be read only once the awaited result
    // has shown that the view is there. The change is announced through the settings rather than
    // by a refresh here.
    if (co_await marking && environment_.defaults)
        UtilityTabTarget::pullRequestCacheChanged(environment_.defaults->store());
}

// Runs the work off the main thread and gives true only if it finished and the view is still
// there. A failure gives false and goes to the error log when the view and a log exist. Callers
// can therefore use their members after true without a check of their own.
QCoro::Task<bool> PullRequestConversationView::runReportingFailure(std::function<void()> work) {
    QPointer<PullRequestConversationView> self(this);
    auto running = offMainThread(std::move(work));
    try {
        co_await running;
    } catch (const std::exception& error) {
        if (self && environment_.log)
            environment_.log->report(error.what());
        co_return false;
    }
    co_return !self.isNull();
}

void PullRequestConversationView::apply(std::string description, std::vector<ReviewComment> events,
                                        std::vector<ReviewThread> threads) {
    // Compared before the moves below, which take the new lists away and overwrite the old ones.
    auto report = changeReport(events_, threads_, events, threads);
    description_ = std::move(description);
    events_ = std::move(events);
    threads_ = std::move(threads);
    rebuild();
    // The owner is told last, so a callback that looks at the view finds the new lists and rows.
    if (report.unresolvedThreads && inputs_.onThreadsChanged)
        inputs_.onThreadsChanged(*report.unresolvedThreads);
    if (report.reviewEventsChanged && inputs_.onReviewEventsChanged)
        inputs_.onReviewEventsChanged();
}

} // namespace corvanta
