/*
 * Draws one page whose content follows a model: a waiting panel while it loads or resumes,
 * otherwise a header, a list and the selected transcript, or an empty notice. start() builds the
 * model, wires its signals and begins the load; those signals lead to showState(), which rebuilds
 * the whole page, or to selectionChanged(), which swaps just the header and the reader. User
 * actions go into the model or the owner's callbacks, and the page changes when the model reports
 * back. Work that outlasts a scope or a selection carries a generation number and is dropped when
 * that number is no longer current.
 */
#include "SessionFeature/Conversations/RepositorySessionsView.h"

#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "SessionFeature/Conversations/RelativeDate.h"
#include "SessionFeature/Conversations/TranscriptLogView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

namespace corvanta {

namespace {

// Plain text is forced because QLabel would otherwise guess, and a title containing tags would be
// drawn as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A centred panel for a state without content: a symbol, a title and a description.
QWidget* unavailablePanel(const std::string& symbol, const QString& title, const QString& description,
                          const QFont& titleFont) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("unavailable"));
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcons::pixmap(symbol, 40, panel->palette().color(QPalette::PlaceholderText),
                                        panel->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = plainLabel(title);
    heading->setObjectName(QStringLiteral("unavailableTitle"));
    heading->setFont(titleFont);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = plainLabel(description);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return panel;
}

} // namespace

RepositorySessionsView::RepositorySessionsView(Repository repository, SessionService service,
                                               std::optional<std::string> worktreePath,
                                               std::shared_ptr<LaunchProgress> progress, Actions actions,
                                               ErrorLog& errors, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)), service_(std::move(service)),
      worktreePath_(std::move(worktreePath)), progress_(std::move(progress)), actions_(std::move(actions)),
      errors_(errors) {
    // start() draws into page_ at once, so the layout has to exist before it is called.
    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(0);
    // The path and the worktree joined by "#": "/src/app" with "/wt/a" gives "/src/app#/wt/a", and
    // without a worktree "/src/app#". setScope() compares this string to decide whether to start
    // over.
    identity_ = repository_.path + "#" + worktreePath_.value_or("");
    start();
}

// The model can outlive the page while a delete or resume runs. Its slots read members that are
// destroyed before QObject's own destructor would cut the connections, so they are cut here first.
RepositorySessionsView::~RepositorySessionsView() {
    for (const auto& connection : modelConnections_)
        disconnect(connection);
}

// Only the address of the store is kept, and it is handed on to readers and progress views, so the
// store must outlive the page. The constructor has already drawn the page in fallback fonts, hence
// the immediate restyle.
void RepositorySessionsView::setFontSettings(ObservableDefaults& defaults) {
    fonts_ = &defaults.store();
    onFontChange(defaults, this, [this] { restyle(); });
    restyle();
}

// Until setFontSettings() is called the font comes from the style's preferred size and weight. In
// that fallback a bold style stays bold whatever weight is asked for: DemiBold on a bold style
// still gives Bold.
QFont RepositorySessionsView::styleFont(TextStyle style, std::optional<QFont::Weight> weight) const {
    if (fonts_)
        return InterfaceStyle(*fonts_).font(style, weight);
    QFont font;
    auto preferred = preferredFont(style);
    // Qt rejects point sizes of zero or less, so in that case the default font's size stands.
    if (preferred.pointSize > 0)
        font.setPointSizeF(preferred.pointSize);
    font.setWeight(preferred.bold ? QFont::Bold : weight.value_or(QFont::Normal));
    return font;
}

void RepositorySessionsView::restyle() {
    // Drawn again in the new fonts; the transcript shown is not read again.
    if (reader_ && model_->selected())
        keptEntries_.emplace(model_->selected()->id, reader_->entries());
    // Rebuilding everything gives header, rows and panels their new fonts; showReader(), called
    // from there, takes the kept entries if the id still matches.
    showState();
    // Entries that were not used must not linger, or a later visit to the same conversation would
    // show them instead of reading it afresh.
    keptEntries_.reset();
}

// With an unchanged identity the new values are stored but nothing is redrawn; a changed
// repository name appears in the title the next time a header is made. The identity is computed
// first because both arguments are moved from.
void RepositorySessionsView::setScope(Repository repository, std::optional<std::string> worktreePath) {
    auto identity = repository.path + "#" + worktreePath.value_or("");
    repository_ = std::move(repository);
    worktreePath_ = std::move(worktreePath);
    if (identity == identity_)
        return;
    identity_ = std::move(identity);
    start();
}

std::string RepositorySessionsView::pageTitle(const Repository& repository,
                                              const std::optional<std::string>& worktreePath) {
    return worktreePath ? "Conversations in this worktree" : "Conversations in " + repository.name;
}

// Exactly one resume command is offered. Selected with its folder gone: resumeInNewWorktree is
// true. Selected with the folder present: "Resume here" is enabled. Nothing selected: both flags
// are false whatever the folder argument says, which leaves "Resume here" visible but disabled.
RepositorySessionsView::HeaderButtons RepositorySessionsView::headerButtons(bool hasEditor,
                                                                            bool hasNewSession, bool selected,
                                                                            bool selectedFolderExists) {
    HeaderButtons buttons;
    buttons.editor = hasEditor;
    buttons.newSession = hasNewSession;
    buttons.resumeInNewWorktree = selected && !selectedFolderExists;
    buttons.resumeHereEnabled = selected && selectedFolderExists;
    return buttons;
}

// Used for the first scope and for every later one. The old model is disconnected before it is
// replaced, since it may live on and would otherwise keep redrawing a page that now shows another
// scope.
void RepositorySessionsView::start() {
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    // The previous load's calls write nothing into this page any more.
    delete tasks_;
    tasks_ = new ViewTasks(this);
    // Coroutines started for the earlier scope compare their number with these when they wake, and
    // stop on a mismatch.
    ++loadGeneration_;
    ++readGeneration_;
    firstSelectionSeen_ = false;
    model_ = RepositorySessionsModel::make(repository_, service_, worktreePath_, progress_, errors_);
    auto* model = model_.get();
    modelConnections_.push_back(
        connect(model, &RepositorySessionsModel::hasLoadedChanged, this, [this] { showState(); }));
    modelConnections_.push_back(
        connect(model, &RepositorySessionsModel::isResumingChanged, this, [this] { showState(); }));
    // Before the first load ends, or during a resume, the list is not on the page;
    // hasLoadedChanged or isResumingChanged will draw it then with the sessions of that moment.
    modelConnections_.push_back(connect(model, &RepositorySessionsModel::sessionsChanged, this, [this] {
        if (model_->hasLoaded() && !model_->isResuming())
            showState();
    }));
    modelConnections_.push_back(
        connect(model, &RepositorySessionsModel::selectedChanged, this, [this] { selectionChanged(); }));
    // The waiting panel is drawn first, because a QCoro task runs up to its first suspension as
    // soon as it is called.
    showState();
    loading(model_, loadGeneration_);
}

// The shared pointer lives in the coroutine's frame, so the model survives its own load even if
// start() replaces it meanwhile.
QCoro::Task<> RepositorySessionsView::loading(std::shared_ptr<RepositorySessionsModel> model,
                                              int generation) {
    QPointer<RepositorySessionsView> self(this);
    auto load = model->load();
    co_await load;
    // The pointer is tested first: if the page is gone, loadGeneration_ can no longer be read.
    if (!self || generation != loadGeneration_)
        co_return;
    // From here on selectionChanged() reports focus itself. The load's own selection is reported
    // once, below, and may be no folder at all.
    firstSelectionSeen_ = true;
    if (actions_.onWorktreeFocus)
        actions_.onWorktreeFocus(model_->selectedWorktreePath());
}

void RepositorySessionsView::selectionChanged() {
    // The first value comes with the load, which tells the owner itself.
    if (firstSelectionSeen_ && actions_.onWorktreeFocus)
        actions_.onWorktreeFocus(model_->selectedWorktreePath());
    // No list is shown in these states; the next showState() picks up the current selection.
    if (!model_->hasLoaded() || model_->isResuming())
        return;
    // Without a header there is nothing to swap, so the page is drawn whole.
    if (!header_) {
        showState();
        return;
    }
    if (list_) {
        // Follow the model without echoing back into it.
        QSignalBlocker block(list_);
        // With no selection in the model, or an id that is not in the list, every row is left
        // unselected.
        list_->clearSelection();
        for (int row = 0; row < list_->count(); ++row) {
            if (model_->selected() &&
                list_->item(row)->data(Qt::UserRole).toString().toStdString() == model_->selected()->id) {
                list_->setCurrentRow(row);
                break;
            }
        }
    }
    // The list stays as it is (and where it was scrolled); only the commands and the reader follow.
    auto* fresh = makeHeader();
    loaded_->replaceWidget(header_, fresh);
    header_->deleteLater();
    header_ = fresh;
    showReader();
    // The reader may still be blank at this point; placeReader() emits again once the transcript
    // has been parsed.
    emit redrawn();
}

// Replaces everything below page_. The old content is deleted later rather than now, because the
// call can come from a click on one of its own buttons, which must live until its handler returns.
void RepositorySessionsView::showState() {
    if (shown_) {
        page_->removeWidget(shown_);
        shown_->deleteLater();
    }
    // These point into the content just dropped. Null means "not on the page now", which
    // selectionChanged(), showReader(), tintMarks() and reading() test before they touch anything.
    list_ = nullptr;
    readerBox_ = nullptr;
    reader_ = nullptr;
    loaded_ = nullptr;
    header_ = nullptr;
    QWidget* next = nullptr;
    const auto title = QStringLiteral("Resuming the conversation…");
    // Resuming is tested before loaded, because a resume starts from a loaded page and both flags
    // are then true. Without a LaunchProgress to narrate, a plain waiting panel stands in.
    if (model_->isResuming() && progress_)
        next = LaunchProgressView::narration(title, progress_);
    else if (model_->isResuming())
        next = LaunchProgressView::waiting(title, QStringLiteral("the agent's interface to come up"));
    else if (model_->hasLoaded())
        next = makeLoaded();
    else
        next =
            LaunchProgressView::waiting(QStringLiteral("Loading conversations…"),
                                        QStringLiteral("the transcripts of `") +
                                            QString::fromStdString(repository_.name) + QStringLiteral("`"));
    // The cast gives null for the loaded page, whose parts were already built in the right fonts.
    if (auto* progress = qobject_cast<LaunchProgressView*>(next))
        progress->setFontSettings(fonts_);
    shown_ = next;
    page_->addWidget(next);
    // Only makeLoaded() with at least one conversation sets readerBox_, so the other states start
    // no read.
    if (readerBox_)
        showReader();
    emit redrawn();
}

// Sets loaded_ and header_, and list_ and readerBox_ too unless there are no conversations. The
// header is kept above the empty notice so that a session can still be started from there.
QWidget* RepositorySessionsView::makeLoaded() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    loaded_ = layout;
    header_ = makeHeader();
    layout->addWidget(header_);
    layout->addWidget(divider());
    if (model_->sessions().empty()) {
        layout->addWidget(
            unavailablePanel(
                "clock.arrow.circlepath", QStringLiteral("No conversations yet"),
                QStringLiteral("Every agent conversation in this repository appears here, resumable."),
                styleFont(TextStyle::title2, QFont::Bold)),
            1);
        return content;
    }
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("conversations"));
    list_->setFixedHeight(200);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setToolTip(
        QStringLiteral("Every conversation in this repository, newest first; pick one to read it below"));
    // Without this policy the list would not emit customContextMenuRequested, and the delete menu
    // below would never open.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Filled before the selection signal is connected, so that preselecting the model's
    // conversation is not sent back to the model as a user's choice.
    fillList();
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        auto items = list_->selectedItems();
        // A Ctrl-click on the selected row deselects it; the model then has no selection, and the
        // reader turns into its placeholder.
        if (items.empty()) {
            model_->setSelected(std::nullopt);
            return;
        }
        // Rows carry just the id. The session is looked up in the model's current list, so an id
        // that has left it changes nothing.
        auto id = items.front()->data(Qt::UserRole).toString().toStdString();
        for (const auto& pair : model_->sessions())
            if (pair.session.id == id)
                model_->setSelected(pair.session);
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = list_->itemAt(at);
        if (!item)
            return;
        // The id is copied out before the menu opens: exec() runs its own event loop, in which a
        // reload can rebuild the list and delete this item. The conversation is therefore searched
        // for again afterwards.
        auto id = item->data(Qt::UserRole).toString().toStdString();
        QMenu menu;
        auto* remove = menu.addAction(QStringLiteral("Delete conversation"));
        remove->setToolTip(QStringLiteral("Remove this conversation's transcript permanently"));
        menu.setToolTipsVisible(true);
        // Dismissing the menu returns null, which differs from the action, so nothing is deleted.
        // The position is relative to the viewport, not to the list's frame.
        if (menu.exec(list_->viewport()->mapToGlobal(at)) != remove)
            return;
        for (const auto& pair : model_->sessions())
            if (pair.session.id == id) {
                model_->deleteConversation(pair.session);
                break;
            }
    });
    layout->addWidget(list_);
    layout->addWidget(divider());
    // A separate host lets showReader() swap its content without disturbing the list; its stretch
    // gives it all the height the fixed list leaves.
    auto* readerHost = new QWidget;
    readerBox_ = new QVBoxLayout(readerHost);
    readerBox_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(readerHost, 1);
    return content;
}

// Reads the selection once, while building, so a header is never updated but made anew when the
// selection changes.
QWidget* RepositorySessionsView::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 3, 6, 3);
    auto* title = plainLabel(QString::fromStdString(pageTitle(repository_, worktreePath_)));
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(styleFont(TextStyle::subheadline, QFont::DemiBold));
    row->addWidget(title);
    row->addStretch(1);
    const bool worktreeScope = worktreePath_.has_value();
    auto buttons = headerButtons(bool(actions_.onOpenEditor), bool(actions_.onNewSession),
                                 model_->selected().has_value(), model_->selectedWorktreePath().has_value());
    auto add = [&](const QString& label, const QString& help, auto action) {
        auto* button = new QPushButton(label);
        button->setToolTip(help);
        button->setFont(styleFont(TextStyle::callout));
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
        return button;
    };
    // Optional commands appear only if the owner gave a callback, so their click handlers never
    // call an empty function.
    if (buttons.editor)
        add(QStringLiteral("Editor"),
            worktreeScope
                ? QStringLiteral("Edit this worktree's files in this pane; this list is a click away")
                : QStringLiteral("Edit files in this repository's main checkout, in this pane"),
            [this] { actions_.onOpenEditor(); });
    if (buttons.newSession)
        add(worktreeScope ? QStringLiteral("New session") : QStringLiteral("Start session"),
            worktreeScope
                ? QStringLiteral("Start a fresh agent session in this worktree instead of continuing one")
                : QStringLiteral("Start an agent session on the default branch, in this checkout without a "
                                 "new worktree"),
            [this] { actions_.onNewSession(); });
    if (buttons.resumeInNewWorktree) {
        add(QStringLiteral("Resume in new worktree"),
            QStringLiteral(
                "This conversation's worktree is gone; continue it in a fresh worktree and branch"),
            [this] { model_->resumeSelected(actions_.onResumed); });
    } else {
        auto* resume = add(QStringLiteral("Resume here"),
                           QStringLiteral("Continue the selected conversation in the worktree it ran in"),
                           [this] { model_->resumeSelectedHere(actions_.onResumed); });
        resume->setEnabled(buttons.resumeHereEnabled);
    }
    return header;
}

// The colour is baked into each pixmap, so the marks have to be drawn again when the palette
// changes. They are found by object name, and each one's symbol is read back from its
// "agentSymbol" property.
void RepositorySessionsView::tintMarks() {
    if (!list_)
        return;
    // In the secondary colour of the palette shown now, like the sidebar's marks.
    const auto colour = palette().color(QPalette::PlaceholderText);
    for (auto* mark : list_->findChildren<QLabel*>(QStringLiteral("agentMark")))
        mark->setPixmap(SymbolIcons::pixmap(mark->property("agentSymbol").toString().toStdString(), 7, colour,
                                            devicePixelRatioF()));
}

void RepositorySessionsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tintMarks();
}

void RepositorySessionsView::fillList() {
    // Taken once, so that all rows measure their age from the same moment.
    auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (const auto& pair : model_->sessions()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, QString::fromStdString(pair.session.id));
        auto* row = makeRow(pair);
        // The date is drawn once per list; the list is rebuilt on every load.
        if (auto* date = row->findChild<QLabel*>(QStringLiteral("rowDate")))
            date->setText(QString::fromStdString(relativeDate(pair.session.modifiedAt, now)));
        // A list item does not take its size from its widget, so the hint is copied over, after
        // the date is set because the text counts towards it.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
        if (model_->selected() && model_->selected()->id == pair.session.id)
            list_->setCurrentItem(item);
    }
    // Must follow the loop: a row becomes a child of the list in setItemWidget(), and until then
    // findChildren() would not reach its mark.
    tintMarks();
}

// The row is unfinished on return: fillList() sets the date and tintMarks() draws the mark. Any
// agent other than codexCLI gets the Claude mark.
QWidget* RepositorySessionsView::makeRow(const RepositorySessionsModel::Pair& pair) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    const bool codex = pair.session.agent == AgentKind::codexCLI;
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("agentMark"));
    mark->setProperty("agentSymbol", codex ? QStringLiteral("agent-codex") : QStringLiteral("agent-claude"));
    mark->setFixedSize(7, 7);
    mark->setAccessibleName(codex ? QStringLiteral("Codex") : QStringLiteral("Claude"));
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = plainLabel(QString::fromStdString(model_->title(pair)));
    title->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(title);
    auto* details = new QHBoxLayout;
    details->setSpacing(6);
    auto* date = plainLabel({});
    date->setObjectName(QStringLiteral("rowDate"));
    auto* location = plainLabel(QString::fromStdString(model_->location(pair.worktreePath)));
    location->setObjectName(QStringLiteral("rowLocation"));
    for (auto* label : {date, location}) {
        label->setFont(styleFont(TextStyle::caption));
        label->setForegroundRole(QPalette::PlaceholderText);
        details->addWidget(label);
    }
    details->addStretch(1);
    texts->addLayout(details);
    layout->addLayout(texts, 1);
    return row;
}

// Empties the reader area and fills it by one of three ways: a placeholder, the entries kept by
// restyle(), or a new read.
void RepositorySessionsView::showReader() {
    if (!readerBox_)
        return;
    if (readerContent_) {
        readerBox_->removeWidget(readerContent_);
        readerContent_->deleteLater();
    }
    reader_ = nullptr;
    // Raised even when no read follows, so that a read still running for the previous selection is
    // discarded when it ends.
    auto generation = ++readGeneration_;
    if (!model_->selected()) {
        readerContent_ = unavailablePanel("text.bubble", QStringLiteral("No conversation selected"),
                                          QStringLiteral("Pick a conversation above to read it."),
                                          styleFont(TextStyle::title2, QFont::Bold));
        readerBox_->addWidget(readerContent_);
        // The placeholder counts as a finished reader too, since with nothing selected there is no
        // read to wait for.
        ++readerGeneration_;
        emit redrawn();
        return;
    }
    if (keptEntries_ && keptEntries_->first == model_->selected()->id) {
        placeReader(std::move(keptEntries_->second));
        keptEntries_.reset();
        return;
    }
    // A blank widget holds the place while the transcript is parsed; placeReader() removes it.
    readerContent_ = new QWidget;
    readerBox_->addWidget(readerContent_);
    reading(*model_->selected(), generation);
}

void RepositorySessionsView::placeReader(std::vector<TranscriptEntry> entries) {
    if (readerContent_) {
        readerBox_->removeWidget(readerContent_);
        readerContent_->deleteLater();
    }
    reader_ = new TranscriptLogView(std::move(entries), fonts_);
    // An empty std::function must not be connected, as calling it would throw when a link is
    // clicked.
    if (actions_.onLink)
        connect(reader_, &TranscriptLogView::linkActivated, this, actions_.onLink);
    readerContent_ = reader_;
    readerBox_->addWidget(reader_);
    // Raised before the signal, so that whoever handles redrawn() already sees the new number.
    ++readerGeneration_;
    emit redrawn();
}

// The session is taken by value because the model's selection can change while the read is
// suspended. A ViewGone thrown during the wait ends the read quietly.
QCoro::Task<> RepositorySessionsView::reading(TranscriptSession session, int generation) {
    // Parsed once per selection, off the main thread; a later selection wins.
    try {
        // The lambda holds its own copies of the service and the session, so the background work
        // touches no member of the page.
        auto parsing =
            tasks_->run([service = service_, session] { return service.transcriptEntries(session); });
        auto entries = co_await parsing;
        // If A is picked as read 5 and B as read 6, A's entries arrive with 5 against 6 and are
        // dropped. The second test covers a page that has since switched to a state without a
        // reader, such as resuming.
        if (generation != readGeneration_ || !readerBox_)
            co_return;
        placeReader(std::move(entries));
    } catch (const ViewGone&) {
    }
}

} // namespace corvanta
