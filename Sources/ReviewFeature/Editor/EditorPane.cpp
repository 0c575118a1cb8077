/*
 * Shows one of three things: a waiting external edit over the whole pane, else the finder with the
 * open file, else the finder with a notice that no file is open. Handlers first change the state
 * (target_, the waiting edit, finishedEdit_) and then call refresh(), which builds or discards the
 * editor views to match. Requests arrive as changes of user-defaults keys, which observe() routes
 * to their handlers. An editor view must be told to leave() before it goes, because that is when
 * its unsaved typing is saved or handed on.
 */
#include "ReviewFeature/Editor/EditorPane.h"

#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace corvanta {

// The fallback is read from setup_, not from the parameter, which has been moved from by then;
// this relies on setup_ being declared before storedFileFallback_.
EditorPane::EditorPane(Setup setup, const SessionService& service, ObservableDefaults& defaults,
                       FileOpener opener, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), service_(service), defaults_(defaults),
      opener_(std::move(opener)), tasks_(new ViewTasks(this)),
      storedFileFallback_(fileShown(setup_.role, setup_.worktreePath, defaults.store()).value_or("")) {
    setObjectName(QString::fromStdString(std::string("editorPane-") + std::string(rawValue(setup_.role))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildFinder(column);

    // The notice and the open file share this one parent, so refresh() can hide or show both at
    // once through it.
    auto* area = new QWidget(this);
    editorArea_ = new QVBoxLayout(area);
    editorArea_->setContentsMargins(0, 0, 0, 0);
    editorArea_->setSpacing(0);
    // The centred notice of an editor with no file: a symbol, a title and a line of help.
    empty_ = new QWidget(area);
    empty_->setObjectName(QStringLiteral("noFileOpen"));
    auto* notice = new QVBoxLayout(empty_);
    notice->addStretch(1);
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    notice->addWidget(emptySymbol_);
    auto* title = new QLabel(QStringLiteral("No file open"), empty_);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(InterfaceStyle(defaults_.store()).font(TextStyle::title2, QFont::Bold));
    notice->addWidget(title);
    emptyDescription_ = new QLabel(QStringLiteral("Ctrl+T finds a file to edit."), empty_);
    emptyDescription_->setTextFormat(Qt::PlainText);
    emptyDescription_->setAlignment(Qt::AlignCenter);
    notice->addWidget(emptyDescription_);
    notice->addStretch(1);
    editorArea_->addWidget(empty_);
    column->addWidget(area, 1);

    // This uses the magnifier and the clear button as well as the labels above, so it has to come
    // after buildFinder() and the notice.
    applyColours();
    observe();
    // The three tasks of a newly shown pane: its file list, a focus request left for its role, and
    // its stored file.
    loadFiles();
    consumeFocusRequest();
    openStoredFile();
    // With no stored file, openStoredFile() returns before refreshing, and this call shows the
    // notice. Otherwise the views already match and it leaves the open one in place.
    refresh();
}

// Both views are still alive here: as child widgets they are deleted by the QWidget destructor,
// which runs after this body.
EditorPane::~EditorPane() {
    // The going-away save; a waiting edit's view hands its typing on instead.
    if (fileView_)
        fileView_->leave();
    if (waitingView_)
        waitingView_->leave();
}

// A key of the role alone, so panes of the same role share it whatever their worktree:
// "finderQuery" becomes "finderQuery.centre".
std::string EditorPane::key(const char* base) const {
    return roleKey(setup_.role, base);
}

std::string EditorPane::fileKey(const char* base) const {
    return roleKey(setup_.role, base, setup_.worktreePath);
}

void EditorPane::observe() {
    defaults_.onChange(key("finderQuery"), this, [this] { queryChanged(); });
    defaults_.onChange(key("finderSearchesContents"), this, [this] { modeChanged(); });
    defaults_.onChange(key("finderFocusRequest"), this, [this] { consumeFocusRequest(); });
    // The value of this key is not read; openStoredFile() takes the path and line from the
    // worktree's own keys, so those must be written before the request is changed.
    defaults_.onChange(key("editorFileRequest"), this, [this] { openStoredFile(); });
    // A new code font shows at once in the open file and in a waiting edit.
    onFontChange(defaults_, this, [this] {
        for (auto* view : {fileView_, waitingView_})
            if (view)
                view->editor().applyCodeFont();
    });
}

void EditorPane::loadFiles() {
    // The lambda captures nothing and takes the pane as a parameter: parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](EditorPane* pane) -> QCoro::Task<> {
        try {
            auto listing = pane->tasks_->run([service = pane->service_, path = pane->setup_.worktreePath] {
                return service.listFiles(path);
            });
            std::vector<std::string> files = co_await listing;
            pane->files_ = std::move(files);
            // A query that was there before the list arrived is run again, now that there are
            // names to match.
            if (!pane->query().empty())
                pane->search();
            emit pane->filesLoaded();
        } catch (const ViewGone&) {
        } catch (const std::exception&) {
            // The listing never fails; should it, the finder finds nothing.
            emit pane->filesLoaded();
        }
    }(this);
}

// --- Stored file and requests -------------------------------------------------------------------------

std::string EditorPane::editorFilePath() const {
    // A key that is present wins even when it holds no path. That is how closeFile() leaves it,
    // and it keeps a closed file from coming back through the fallback.
    const auto& store = defaults_.store();
    const auto stored = fileKey("editorFilePath");
    return store.contains(stored) ? store.string(stored).value_or("") : storedFileFallback_;
}

std::int64_t EditorPane::editorFileLine() const {
    return defaults_.store().integer(fileKey("editorFileLine"));
}

void EditorPane::openStoredFile() {
    const auto path = editorFilePath();
    if (path.empty())
        return;
    const auto line = editorFileLine();
    target_ = FinderResult{path, line >= 1 ? std::optional<std::int64_t>(line) : std::nullopt, std::nullopt};
    // Opened once at that line: reopening the stored file later does not jump again.
    defaults_.store().set(fileKey("editorFileLine"), UserDefaults::Value(std::int64_t(0)));
    refresh();
}

// The request is a counter, not a flag. With 2 handled, a stored 3 focuses the field once and a
// repeated 3 does nothing. A new pane starts from 0, so it also answers a request made before it
// was built.
void EditorPane::consumeFocusRequest() {
    const auto request = defaults_.store().integer(key("finderFocusRequest"));
    if (handledFocusRequest_ >= request)
        return;
    handledFocusRequest_ = request;
    focusField();
}

void EditorPane::focusField() {
    // A hidden field cannot take focus: it does when the pane shows.
    if (!field_->isVisibleTo(window()) || !isVisible()) {
        focusPending_ = true;
        return;
    }
    focusPending_ = false;
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void EditorPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focusPending_)
        QTimer::singleShot(0, this, [this] {
            // Checked again because the request may have been met between the show event and this
            // timer; the timer is dropped if the pane is destroyed first.
            if (focusPending_)
                focusField();
        });
}

void EditorPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// The symbols are pixmaps painted in one colour, so a new palette does not reach them until they
// are drawn again.
void EditorPane::applyColours() {
    const QColor secondary = InterfaceColors::secondaryLabel(palette());
    const qreal ratio = devicePixelRatioF();
    magnifier_->setPixmap(SymbolIcons::pixmap("magnifyingglass", 14, secondary, ratio));
    clear_->setIcon(SymbolIcons::icon("xmark.circle.fill", secondary));
    emptySymbol_->setPixmap(SymbolIcons::pixmap("doc.text", 40, secondary, ratio));
    QPalette faint = emptyDescription_->palette();
    faint.setColor(QPalette::WindowText, secondary);
    emptyDescription_->setPalette(faint);
}

// --- Waiting edits ------------------------------------------------------------------------------------

void EditorPane::setWaitingEdit(std::optional<ExternalEdit> edit) {
    // The same edit may be handed in repeatedly; an equal one changes nothing and so leaves the
    // typing in its view alone.
    if (edit == setup_.waitingEdit)
        return;
    setup_.waitingEdit = std::move(edit);
    refresh();
}

std::optional<ExternalEdit> EditorPane::blockingEdit() const {
    // finishedEdit_ starts empty, which equals no id, so a first edit blocks. Once "a" is
    // finished, "a" no longer blocks even if handed in again, but "b" does.
    if (setup_.waitingEdit && setup_.waitingEdit->id != finishedEdit_)
        return setup_.waitingEdit;
    return std::nullopt;
}

// The edit passed in belongs to the callback held by the waiting view. It stays valid through the
// calls below only because discard() deletes views later instead of at once. The id is noted
// first, so that a refresh() caused by onFinishedWaiting already sees this edit as done.
void EditorPane::finish(const ExternalEdit& edit, bool saved) {
    finishedEdit_ = edit.id;
    if (setup_.keepDraft)
        setup_.keepDraft(edit.id, std::nullopt);
    if (setup_.onFinishedWaiting)
        setup_.onFinishedWaiting();
    // The answer is sent without waiting for it, and outlives the pane; a failure to write it is
    // not reported.
    (void)QtConcurrent::run(&serviceThreadPool(), [service = service_, edit, saved] {
        try {
            service.finishEdit(edit, saved);
        } catch (const std::exception&) {
        }
    });
    refresh();
}

// --- The open file ------------------------------------------------------------------------------------

std::optional<EditorPane::Move> EditorPane::paneMove() const {
    if (!setup_.onMoveFile)
        return std::nullopt;
    if (setup_.role == EditorPaneRole::centre)
        return Move{"arrow.right.square", "Save and move this file to the utility pane's editor"};
    return Move{"arrow.left.square", "Save and move this file to the centre editor"};
}

// When the view's own Close button leads here, the view has already marked itself as closed
// without saving, so the discard in refresh() writes nothing.
void EditorPane::closeFile() {
    target_.reset();
    defaults_.store().set(fileKey("editorFilePath"), UserDefaults::Value(std::string()));
    refresh();
}

void EditorPane::moveFile() {
    if (!target_)
        return;
    // Copied before the target is reset. The refresh() below then lets this view go, with its last
    // save, before the other pane is asked to open the file.
    const auto moved = *target_;
    target_.reset();
    defaults_.store().set(fileKey("editorFilePath"), UserDefaults::Value(std::string()));
    refresh();
    if (setup_.onMoveFile)
        setup_.onMoveFile(moved.file, moved.line);
}

void EditorPane::discard(FileEditorView*& view) {
    if (!view)
        return;
    // Removing the view is its going away: a worktree file's unsaved changes are saved first. The
    // view may be in the middle of one of its own actions, so it is deleted later.
    view->leave();
    // Deletion waits for the event loop, so the view is hidden now; the cleared pointer lets
    // refresh() build a successor at once.
    view->hide();
    view->deleteLater();
    view = nullptr;
}

void EditorPane::refresh() {
    auto& store = defaults_.store();
    if (auto edit = blockingEdit()) {
        // Only the view goes. target_ is kept, so the file is opened again when the edit no longer
        // blocks.
        discard(fileView_);
        fileViewID_.clear();
        if (!waitingView_ || waitingViewID_ != edit->id) {
            discard(waitingView_);
            auto waiting = FileEditorView::waitingOn(*edit, [this, edit = *edit](bool saved) {
                // An answer counts only while its edit is still the blocking one, so a second or
                // late answer is ignored.
                if (blockingEdit() && blockingEdit()->id == edit.id)
                    finish(edit, saved);
            });
            waiting.unsavedCopies = FileEditorView::unsavedCopiesFolder(service_);
            if (setup_.draftOf)
                waiting.draft = setup_.draftOf(edit->id);
            if (setup_.keepDraft)
                waiting.keepDraft = [keep = setup_.keepDraft,
                                     id = edit->id](std::optional<std::string> text) {
                    return keep(id, std::move(text));
                };
            waitingView_ = new FileEditorView(std::move(waiting), store, this);
            waitingView_->setObjectName(QStringLiteral("waitingEdit"));
            waitingViewID_ = edit->id;
            // The cast relies on the constructor having given the pane a QVBoxLayout.
            static_cast<QVBoxLayout*>(layout())->addWidget(waitingView_, 1);
            waitingView_->appear();
        }
        bar_->hide();
        list_->hide();
        listDivider_->hide();
        editorArea_->parentWidget()->hide();
        waitingView_->show();
        return;
    }
    discard(waitingView_);
    waitingViewID_.clear();
    bar_->show();
    editorArea_->parentWidget()->show();
    showResults();

    if (!target_) {
        discard(fileView_);
        fileViewID_.clear();
        empty_->show();
        return;
    }
    empty_->hide();
    const auto id = target_->id();
    // The same result keeps its view, and with it the unsaved typing; only another id replaces it.
    if (fileView_ && fileViewID_ == id)
        return;
    discard(fileView_);
    std::optional<FileEditorView::PaneMove> move;
    if (auto shown = paneMove())
        move = FileEditorView::PaneMove{[this] { moveFile(); }, shown->icon, shown->help};
    std::optional<int> jump;
    if (target_->line)
        jump = static_cast<int>(*target_->line);
    fileView_ =
        new FileEditorView(FileEditorView::worktreeFile(setup_.worktreePath, target_->file, service_, jump,
                                                        true, std::move(move), [this] { closeFile(); }),
                           store, editorArea_->parentWidget());
    fileView_->setObjectName(QStringLiteral("openFile"));
    fileViewID_ = id;
    editorArea_->addWidget(fileView_, 1);
    fileView_->show();
    fileView_->appear();
}

} // namespace corvanta
