/*
 * Edits the text of one file, either a worktree file or an external edit that a command waits on;
 * a set onFinish is what tells the second kind. A static function fills the Setup, the constructor
 * builds the widgets, and appear() starts reading the file and its settings in the background,
 * after which showLoaded() fills the editor. Text lives both in the editor and in content_:
 * content() pulls new typing out of the editor, and pushToEditor() sends the buffer back. Saving,
 * answering, moving and leaving a worktree file all reach the disk through write(). The owner must
 * call leave() before deleting the view, since the destructor saves nothing.
 */
#include "ReviewFeature/Editor/FileEditorView.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Text/Whitespace.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "ReviewFeature/Editor/UnsavedCopy.h"
#include "ReviewFeature/Editor/WorktreeFilePath.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

namespace corvanta {

namespace {

constexpr const char* notSaved = "Not saved.";

std::string lowercased(std::string text) {
    // tolower() is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

QToolButton* iconButton(const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The button shows only an icon, so this name is what assistive tools can read out.
    button->setAccessibleName(label);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Titles, paths and error messages are shown as they are; without this, Qt could take text
    // with tags in it for rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The marks the git client hands out, one number per line.
std::set<int> lineSet(const LineNumberSet& numbers) {
    // Ranges include both ends: 3 to 5 gives 3, 4 and 5. The cap stops a huge range from filling
    // the set and keeps the line number from overflowing int.
    std::set<int> lines;
    for (const auto& range : numbers.ranges())
        for (std::int64_t line = range.first; line <= range.last && line <= 10'000'000; ++line)
            lines.insert(static_cast<int>(line));
    return lines;
}

} // namespace

FileEditorView::Setup
FileEditorView::worktreeFile(const std::string& worktreePath, const std::string& relativePath,
                             const SessionService& service, std::optional<int> jumpToLine, bool showsClose,
                             std::optional<PaneMove> move, std::function<void()> onClose) {
    Setup setup;
    // This may yield no path. The view is still built then, but load() and write() refuse to work
    // on it.
    setup.path = WorktreeFilePath::resolve(worktreePath, relativePath);
    setup.title = relativePath;
    setup.language = languageForPath(relativePath);
    // The closures hold copies of what they need, because they are run later through the view's
    // tasks and not during this call.
    setup.changedLines = [service, worktreePath, relativePath] {
        return lineSet(service.changedLineNumbers(worktreePath, relativePath));
    };
    setup.editorSettings = [worktreePath, path = setup.path] {
        return path ? SessionService::editorConfigSettings(worktreePath, *path) : EditorConfigSettings{};
    };
    setup.jumpToLine = jumpToLine;
    setup.showsClose = showsClose;
    setup.move = std::move(move);
    setup.onClose = std::move(onClose);
    setup.worktreePath = worktreePath;
    // Giving the relative path turns on the check that the file stays inside the worktree;
    // pathAllowed() skips it when this is empty.
    setup.givenPath = relativePath;
    setup.unsavedCopies = unsavedCopiesFolder(service);
    return setup;
}

std::string FileEditorView::unsavedCopiesFolder(const SessionService& service) {
    // For example, a metadata file "/data/app.json" gives "/data/unsaved-edits".
    return fileio::parentOf(service.paths.metadataFile) + "/unsaved-edits";
}

// No givenPath is set, so the file may lie anywhere, and no changedLines, so no marks are fetched.
// The title is the last part of the path: "/r/.git/MERGE_MSG" shows as "MERGE_MSG", and a path
// without a slash is shown whole.
FileEditorView::Setup FileEditorView::waitingOn(const ExternalEdit& edit,
                                                std::function<void(bool)> onFinish) {
    Setup setup;
    setup.path = edit.path;
    auto slash = edit.path.rfind('/');
    setup.title = slash == std::string::npos ? edit.path : edit.path.substr(slash + 1);
    setup.language = languageForPath(edit.path);
    setup.editorSettings = [] { return EditorConfigSettings{}; };
    setup.onFinish = std::move(onFinish);
    setup.followsLinkAtName = false;
    return setup;
}

bool FileEditorView::countsAsMarkdown(const std::string& title) {
    // The case of the name does not matter, so "NOTES.MD" counts, while "notes.mdx" does not.
    std::string lower = lowercased(title);
    return lower.ends_with(".md") || lower.ends_with(".markdown");
}

FileEditorView::FileEditorView(Setup setup, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), defaults_(defaults), tasks_(new ViewTasks(this)) {
    auto* layout = new ::QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    const InterfaceStyle interface(defaults_);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));

    titleLabel_ = plainLabel(header);
    titleLabel_->setText(QString::fromStdString(setup_.title));
    titleLabel_->setFont(interface.font(TextStyle::headline, std::nullopt, true));
    row->addWidget(titleLabel_);

    waitingLabel_ = plainLabel(header);
    waitingLabel_->setText(QStringLiteral("A command is waiting"));
    waitingLabel_->setFont(interface.font(TextStyle::callout));
    waitingLabel_->setPalette(secondary);
    waitingLabel_->setVisible(bool(setup_.onFinish));
    row->addWidget(waitingLabel_);
    row->addStretch(1);

    noticeLabel_ = plainLabel(header);
    noticeLabel_->setFont(interface.font(TextStyle::callout));
    QPalette warning = palette();
    warning.setColor(QPalette::WindowText, InterfaceColors::orange(palette()));
    noticeLabel_->setPalette(warning);
    noticeLabel_->setVisible(false);
    // A notice names a whole path: it wraps rather than widening the pane it is in.
    noticeLabel_->setWordWrap(true);
    row->addWidget(noticeLabel_, 1);

    statusLabel_ = plainLabel(header);
    statusLabel_->setFont(interface.font(TextStyle::callout));
    statusLabel_->setPalette(secondary);
    statusLabel_->setVisible(false);
    row->addWidget(statusLabel_);

    const QColor iconColour = palette().color(QPalette::ButtonText);
    markdownToggle_ = iconButton(QStringLiteral("Render Markdown"), header);
    markdownToggle_->setVisible(countsAsMarkdown(setup_.title));
    connect(markdownToggle_, &QToolButton::clicked, this, [this] { toggleMarkdown(); });
    row->addWidget(markdownToggle_);

    moveButton_ = iconButton(QStringLiteral("Move to other pane"), header);
    moveButton_->setVisible(setup_.move.has_value());
    if (setup_.move) {
        moveButton_->setIcon(SymbolIcons::icon(setup_.move->icon, iconColour));
        hoverHelp(moveButton_, QString::fromStdString(setup_.move->help));
    }
    connect(moveButton_, &QToolButton::clicked, this, [this] { moveToOtherPane(); });
    row->addWidget(moveButton_);

    saveButton_ = iconButton(QStringLiteral("Save"), header);
    saveButton_->setIcon(SymbolIcons::icon("square.and.arrow.down", iconColour));
    hoverHelp(saveButton_,
              QStringLiteral("Write the buffer back to the file (Ctrl+S); dims until there are changes"));
    connect(saveButton_, &QToolButton::clicked, this, [this] { save(); });
    row->addWidget(saveButton_);
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut works only while the focus is inside this view, so two editors in one window do
    // not compete for the same keys.
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // A dimmed Save button leaves the shortcut without effect as well.
    connect(saveShortcut, &QShortcut::activated, this, [this] {
        if (saveButton_->isEnabled())
            save();
    });

    closeButton_ = iconButton(QStringLiteral("Close"), header);
    closeButton_->setIcon(SymbolIcons::icon("xmark", iconColour));
    hoverHelp(closeButton_, QStringLiteral("Close the editor without saving"));
    closeButton_->setVisible(setup_.showsClose);
    connect(closeButton_, &QToolButton::clicked, this, [this] { close(); });
    row->addWidget(closeButton_);

    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), header);
    hoverHelp(cancelButton_,
              QStringLiteral("Leave the file as it was and fail the waiting command, which aborts a rebase"));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { finish(false); });
    row->addWidget(cancelButton_);
    saveAndCloseButton_ = new QPushButton(QStringLiteral("Save and close"), header);
    saveAndCloseButton_->setDefault(true);
    hoverHelp(saveAndCloseButton_,
              QStringLiteral("Write the file and let the waiting command carry on (Ctrl+Return)"));
    connect(saveAndCloseButton_, &QPushButton::clicked, this, [this] { finish(true); });
    row->addWidget(saveAndCloseButton_);
    cancelButton_->setVisible(bool(setup_.onFinish));
    saveAndCloseButton_->setVisible(bool(setup_.onFinish));
    if (setup_.onFinish) {
        auto* answerShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
        answerShortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // This is not held back by a dimmed button, but finish() saves first, and a file that is
        // unread or read-only fails that save and leaves the edit unanswered.
        connect(answerShortcut, &QShortcut::activated, this, [this] { finish(true); });
    }
    layout->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    stack_ = new QStackedWidget(this);
    HighlightingTextEditor::Fields fields;
    fields.language = setup_.language;
    fields.jumpToLine = setup_.jumpToLine;
    fields.scrollKey = setup_.path;
    editor_ = new HighlightingTextEditor(QString(), fields, defaults_, stack_);
    connect(editor_, &HighlightingTextEditor::textEdited, this, [this] {
        // Text set by pushToEditor() is already in content_ and is not typing.
        if (pushing_)
            return;
        // Only noted here, so that a long text is not copied out at each key press; content()
        // fetches it when it is needed.
        typingUnread_ = true;
        // The next edit makes "Saved." untrue. Other messages, such as the one for a failed save,
        // stay.
        if (status_ == "Saved.")
            status_.reset();
        refresh();
    });
    stack_->addWidget(editor_);
    markdownArea_ = new QScrollArea(stack_);
    markdownArea_->setWidgetResizable(true);
    stack_->addWidget(markdownArea_);
    layout->addWidget(stack_, 1);
    refresh();
}

FileEditorView::~FileEditorView() = default;

void FileEditorView::setStatus(std::optional<std::string> status) {
    status_ = std::move(status);
    refresh();
}

void FileEditorView::refresh() {
    statusLabel_->setVisible(status_.has_value());
    statusLabel_->setText(QString::fromStdString(status_.value_or("")));
    noticeLabel_->setVisible(notice_.has_value());
    noticeLabel_->setText(QString::fromStdString(notice_.value_or("")));
    saveButton_->setEnabled(isDirty() && !readOnly_ && loaded_);
    // Unlike Save, this does not ask for changes: accepting the file as it stands is a valid
    // answer to the waiting command.
    saveAndCloseButton_->setEnabled(!readOnly_ && loaded_);
    const QColor iconColour = palette().color(QPalette::ButtonText);
    markdownToggle_->setIcon(
        SymbolIcons::icon(rendersMarkdown_ ? "doc.plaintext" : "doc.richtext", iconColour));
    markdownToggle_->setProperty("symbol", rendersMarkdown_ ? "doc.plaintext" : "doc.richtext");
    hoverHelp(markdownToggle_, rendersMarkdown_ ? QStringLiteral("Show the Markdown source for editing")
                                                : QStringLiteral("Render the Markdown in place"));
    editor_->textView().setReadOnly(readOnly_ || !loaded_);
}

// Called whenever the text, the marks or the settings change from outside the editor. Since
// content() first takes in unread typing, settings or marks that arrive late do not undo what the
// user typed meanwhile.
void FileEditorView::pushToEditor() {
    HighlightingTextEditor::Fields fields;
    fields.language = setup_.language;
    fields.jumpToLine = setup_.jumpToLine;
    fields.changedLines = markedLines_;
    fields.scrollKey = setup_.path;
    fields.settings = settings_;
    pushing_ = true;
    editor_->update(QString::fromStdString(content()), fields);
    pushing_ = false;
}

// The flag and the buffer change even though the method is const: they act as a cache of the
// editor's text. The returned reference shows later changes of the buffer, so copy it if the old
// text is needed.
const std::string& FileEditorView::content() const {
    if (typingUnread_) {
        typingUnread_ = false;
        content_ = editor_->text().toStdString();
    }
    return content_;
}

bool FileEditorView::isDirty() const {
    // A different length proves a change without copying the text. Equal lengths prove nothing
    // ("cat" to "car"), so the texts themselves are then compared.
    if (typingUnread_ && editor_->textLength() != savedLength_)
        return true;
    return content() != saved_;
}

void FileEditorView::setSaved() {
    saved_ = content();
    // Counted in QString units and not in UTF-8 bytes, to match the length the editor reports: "é"
    // is 1 here but 2 bytes in saved_.
    savedLength_ = QString::fromStdString(saved_).size();
}

// Changes the buffer only; the caller has to follow with pushToEditor() for the editor to show it.
// The comparison also takes in unread typing, so that typing cannot overwrite the new text later.
void FileEditorView::setContent(const std::string& text) {
    if (text == content())
        return;
    content_ = text;
    if (status_ == "Saved.")
        status_.reset();
    refresh();
}

// False without a path. With a path but no givenPath it is true, as for a waiting edit; otherwise
// the path must still lie inside the worktree.
bool FileEditorView::pathAllowed() const {
    return setup_.path &&
           (setup_.givenPath.empty() ||
            WorktreeFilePath::staysInside(setup_.worktreePath, setup_.givenPath, *setup_.path));
}

void FileEditorView::load() {
    if (!pathAllowed()) {
        ErrorLog::shared().report("Refusing to open a path outside the worktree.");
        readOnly_ = setup_.path.has_value(); // a link out of the worktree: nothing may be written there
        if (readOnly_)
            notice_ = "The file lies outside the worktree.";
        // Nothing was read, but the view counts as loaded and says so, so that whoever waits for
        // the signal is not left waiting.
        loaded_ = true;
        refresh();
        emit loaded();
        return;
    }
    // Read-only until the file arrives, so that nothing typed meanwhile is replaced by it.
    loaded_ = false;
    refresh();
    [](FileEditorView* view) -> QCoro::Task<> {
        try {
            // The work gets copies of its inputs and does not touch the view, which may go while
            // the file is being read.
            auto reading =
                view->tasks_->run([path = *view->setup_.path, follow = view->setup_.followsLinkAtName,
                                   worktree = view->setup_.worktreePath, given = view->setup_.givenPath] {
                    std::string location = EditorFile::located(path, follow);
                    // Links may have changed since the name was checked: where it leads now is what counts.
                    if (!given.empty() && !WorktreeFilePath::staysInside(worktree, given, location)) {
                        // Refused before any reading. As an unreadable file it makes showLoaded()
                        // lock the editor and show "Read-only: it lies outside the worktree."
                        EditorFile refused;
                        refused.kind = EditorFile::Kind::unreadable;
                        refused.reason = "it lies outside the worktree";
                        return std::pair{std::move(location), std::move(refused)};
                    }
                    EditorFile file = EditorFile::read(location);
                    return std::pair{std::move(location), std::move(file)};
                });
            auto [location, file] = co_await reading;
            view->showLoaded(std::move(location), std::move(file));
        } catch (const ViewGone&) {
        } catch (const std::exception& error) {
            // loaded_ stays false after a failure, so the editor remains read-only and write()
            // refuses.
            ErrorLog::shared().report(error.what());
        }
    }(this);
}

void FileEditorView::showLoaded(std::string location, EditorFile file) {
    location_ = std::move(location);
    file_ = std::move(file);
    replacementSeen_.reset();
    loaded_ = true;
    readOnly_ = file_.kind == EditorFile::Kind::unreadable;
    notice_.reset();
    if (readOnly_)
        notice_ = "Read-only: " + file_.reason + ".";
    setContent(file_.text);
    // The file's own text becomes the saved state before a draft is laid over it; the other way
    // round, the draft would count as saved and be lost on leaving.
    setSaved();
    // Typing the user left in an earlier view of the same waiting edit goes over the file, unsaved.
    if (auto draft = std::exchange(setup_.draft, std::nullopt); draft && !readOnly_) {
        // On a read-only file this is skipped and keepDraft is not called, so the draft kept
        // outside the view is left alone.
        setContent(*draft);
        // The typing is this view's now; its leaving hands it on again.
        if (setup_.keepDraft)
            setup_.keepDraft(std::nullopt);
    }
    refresh();
    pushToEditor();
    if (setup_.changedLines)
        reloadChangedLines();
    emit loaded();
}

// The two fetches run independently and may end in either order; each pushes the state known by
// then, so neither has to wait for the other.
void FileEditorView::appear() {
    load();
    fetchSettings();
}

void FileEditorView::fetchSettings() {
    [](FileEditorView* view) -> QCoro::Task<> {
        try {
            auto fetching = view->tasks_->run(view->setup_.editorSettings);
            EditorConfigSettings settings = co_await fetching;
            // write() uses these settings to clean the text as well, so a save made before they
            // arrive uses the default ones.
            view->settings_ = std::move(settings);
            view->pushToEditor();
            emit view->fetched();
        } catch (const ViewGone&) {
        } catch (const std::exception& error) {
            ErrorLog::shared().report(error.what());
        }
    }(this);
}

// Runs after loading and after each successful save, since a save can change which lines differ.
// The old marks stay until the new ones arrive.
void FileEditorView::reloadChangedLines() {
    [](FileEditorView* view) -> QCoro::Task<> {
        try {
            auto fetching = view->tasks_->run(view->setup_.changedLines);
            std::set<int> lines = co_await fetching;
            view->markedLines_ = std::move(lines);
            view->pushToEditor();
            emit view->fetched();
        } catch (const ViewGone&) {
        } catch (const std::exception&) {
            // The marks are a help; without them the file still edits.
        }
    }(this);
}

bool FileEditorView::save() {
    return save(SaveCheck::overwrite);
}

// Reports a failure to the user and returns false. leave() calls write() directly instead, because
// it needs the reason for the copy it keeps.
bool FileEditorView::save(SaveCheck check) {
    if (auto failure = write(check)) {
        ErrorLog::shared().report(*failure);
        setStatus(notSaved);
        return false;
    }
    return true;
}

// Returns nothing on success, else the reason. Nothing reaches the file until all checks have
// passed and any changed version on disk has been kept. After a failure the saved state is
// untouched, so unsaved changes still count as unsaved.
std::optional<std::string> FileEditorView::write(SaveCheck check) {
    if (!pathAllowed()) {
        // It was inside when it was read: a link planted since leads out, and the user must see why
        // Save does nothing.
        if (setup_.path && !readOnly_) {
            notice_ = "The file " + *setup_.path +
                      " was not saved: a link now leads it outside the worktree, and the editor does not "
                      "write through links.";
            refresh();
        }
        return "Refusing to write a path outside the worktree.";
    }
    if (!loaded_)
        return "The file " + *setup_.path + " was not saved because it has not been read yet.";
    if (readOnly_)
        return "Refusing to write over " + *setup_.path + " because " + file_.reason + ".";
    // Used when leaving or moving, where the user has not asked to overwrite anything: a file that
    // differs from the one read is left alone.
    if (check == SaveCheck::keepChangesOnDisk && EditorFile::identityAt(location_) != file_.identity) {
        notice_ = "Changed on disk; Save overwrites it.";
        refresh();
        return "The file " + *setup_.path + " changed on disk since it was read.";
    }
    std::string cleaned = Whitespace::cleanedForSaving(content(), settings_);
    // The call to content() above has brought content_ up to date, so the member can be compared
    // directly. The cleaned text also goes back to the editor, which then shows what is written.
    if (cleaned != content_) {
        content_ = cleaned;
        pushToEditor();
    }
    const std::string bytes = file_.bytesForSaving(content_);
    // Normally the file that was read. Say B has taken the place of A: the first Save expects A,
    // is refused and notes B. The next Save expects B, keeps a copy of it and writes. If C has
    // come by then, that Save is refused in turn.
    const EditorFile::Identity expected =
        check == SaveCheck::overwrite && replacementSeen_ ? *replacementSeen_ : file_.identity;
    std::optional<std::string> diskCopy;
    try {
        // Must come before the write, which would destroy the version on disk; if the copy cannot
        // be made, the save stops here.
        diskCopy = keepDiskVersion(expected);
    } catch (const std::exception& error) {
        notice_ = "The file " + *setup_.path +
                  " was not saved: it changed on disk since it was read, and its version there could not "
                  "be kept: " +
                  error.what();
        refresh();
        return *notice_;
    }
    EditorFile::Identity written;
    try {
        written = EditorFile::write(location_, bytes, expected);
    } catch (const EditorFile::Replaced& error) {
        // Told once; a file (never a link) left there is written over by the next Save.
        replacementSeen_ = EditorFile::identityAt(location_);
        notice_ = error.what();
        refresh();
        return error.what();
    } catch (const std::exception& error) {
        return error.what();
    }
    // What is on disk now is this buffer, in the file's own line endings.
    file_ = EditorFile::fromBytes(bytes);
    // Without the new identity, the next save would take this very write for a change made by
    // someone else.
    file_.identity = written;
    replacementSeen_.reset();
    setSaved();
    // Clears an earlier warning first, so that the notice about a kept copy below is the one that
    // remains.
    notice_.reset();
    if (diskCopy) {
        notice_ = "Saved over a change made on disk since the file was read; that version was kept in " +
                  *diskCopy + ".";
        ErrorLog::shared().report("The file " + *setup_.path +
                                  " had changed on disk since it was read; Save wrote over it and kept "
                                  "the version from disk in " +
                                  *diskCopy + ".");
    }
    setStatus("Saved.");
    if (setup_.changedLines)
        reloadChangedLines();
    return std::nullopt;
}

// Copies the file on disk when the coming write would replace a version the user has not seen, and
// returns where the copy is. That is the case when the file is still the expected one by device
// and inode but no longer matches the identity from reading, for instance after an edit in place
// or a replacement the user was told of.
std::optional<std::string> FileEditorView::keepDiskVersion(const EditorFile::Identity& expected) {
    const auto onDisk = EditorFile::identityAt(location_);
    // Nothing there, nothing changed, or another file that the write below refuses anyway.
    if (!onDisk.exists || onDisk == file_.identity || onDisk.device != expected.device ||
        onDisk.inode != expected.inode)
        return std::nullopt;
    const std::string bytes = EditorFile::bytesAt(location_);
    return keepUnsavedCopy(setup_.unsavedCopies, fileio::nameOf(*setup_.path), bytes);
}

void FileEditorView::leave() {
    if (setup_.onFinish) {
        // Unanswered, the edit comes back in another view: the typing goes with it. A view gone
        // before the file arrived leaves an earlier draft as it was. With no later view to come (the
        // window goes), the typing is kept in a copy, as a file that cannot be saved is.
        if (answered_ || !loaded_ || readOnly_)
            return;
        // An unchanged buffer is passed on as no text, so no draft is handed to the next view.
        auto typed = isDirty() ? std::optional(content()) : std::nullopt;
        // A missing callback and an answer of false mean the same: nobody took the typing, so it
        // is kept in a copy below.
        if (setup_.keepDraft && setup_.keepDraft(typed))
            return;
        if (typed)
            keepUnsaved(closedWhileWaiting(setup_.title));
        return;
    }
    if (closedWithoutSaving_ || readOnly_ || !loaded_ || !isDirty())
        return;
    // A change on disk is not overwritten here, as nobody is left to decide; the typing goes into
    // a copy instead.
    if (auto failure = write(SaveCheck::keepChangesOnDisk))
        keepUnsaved(*failure);
}

void FileEditorView::keepUnsaved(const std::string& reason) {
    keepUnsavedAndSay(setup_.unsavedCopies, setup_.path.value_or(setup_.title), content(), reason);
}

void FileEditorView::close() {
    // Set before onClose, because the owner may remove the view during that call, and leave()
    // would then save what the user chose to drop.
    closedWithoutSaving_ = true;
    if (setup_.onClose)
        setup_.onClose();
    else
        hide();
}

void FileEditorView::moveToOtherPane() {
    if (!setup_.move)
        return;
    // A failed save stops the move, so the typing stays in this view instead of the other pane
    // opening an older text.
    if (isDirty() && !save(SaveCheck::keepChangesOnDisk))
        return;
    setup_.move->action();
}

void FileEditorView::finish(bool saved) {
    if (!setup_.onFinish)
        return;
    // A failed save leaves the command waiting and the view open, so the user can try again or
    // cancel. Cancelling skips the save.
    if (saved && !save())
        return;
    // Set before onFinish, because the owner may discard the view during that call, and leave()
    // would otherwise hand the answered typing on as a draft.
    answered_ = true;
    setup_.onFinish(saved);
}

void FileEditorView::toggleMarkdown() {
    rendersMarkdown_ = !rendersMarkdown_;
    if (rendersMarkdown_) {
        std::optional<std::string> directory;
        if (setup_.path) {
            auto slash = setup_.path->rfind('/');
            // The rendering is given the file's folder: "/w/docs/a.md" gives "/w/docs", and a path
            // without a slash gives an empty folder.
            directory = slash == std::string::npos ? std::string() : setup_.path->substr(0, slash);
        }
        // Built anew at each switch from the current buffer, so unsaved typing is shown too.
        auto* markdown = new MarkdownText(content(), directory, nullptr, MarkdownText::Prose::labels,
                                          MarkdownText::codeFontOf(&defaults_));
        markdown->setContentsMargins(8, 8, 8, 8);
        // The scroll area takes ownership and deletes the rendering from the previous switch.
        markdownArea_->setWidget(markdown);
        stack_->setCurrentWidget(markdownArea_);
    } else {
        stack_->setCurrentWidget(editor_);
    }
    refresh();
}

} // namespace corvanta
