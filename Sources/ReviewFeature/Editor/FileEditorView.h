#pragma once

// One open file: a header row (title, status, actions) over the highlighting editor or, for a
// Markdown file on request, the rendered Markdown. Either a file of a worktree, saved when the pane
// lets it go, or a waiting external edit, answered as saved or cancelled. The host calls `appear()`
// when the view is shown and `leave()` from its close hook right before the view goes away. The file
// is read off the main thread; until it has arrived the buffer is read-only.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Sessions/ExternalEdit.h"
#include "CorvantaDomain/Text/EditorConfigSettings.h"
#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "ReviewFeature/Editor/EditorFile.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QScrollArea;

namespace corvanta {

class HighlightingTextEditor;
class ViewTasks;
struct SessionService;

class FileEditorView : public QWidget {
    Q_OBJECT

public:
    // Moves the file to the other pane; built by the host.
    struct PaneMove {
        std::function<void()> action;
        std::string icon; // symbol name
        std::string help; // tooltip
    };

    // What the view shows and whom it asks. The functions block and run off the main thread.
    struct Setup {
        std::optional<std::string> path; // none: outside the worktree
        std::string title;
        std::optional<SyntaxLanguage> language;
        std::function<std::set<int>()> changedLines; // none for a waiting edit
        std::function<EditorConfigSettings()> editorSettings;
        std::optional<int> jumpToLine;
        bool showsClose = false;
        std::optional<PaneMove> move;
        std::function<void()> onClose;
        std::function<void(bool)> onFinish; // set: a waiting edit
        // For following links: the worktree and the name as given (empty for a waiting edit).
        std::string worktreePath;
        std::string givenPath;
        // A worktree file named by a link is the file the link names when it is read; a waiting
        // edit's name is never followed, as it lies where agents write.
        bool followsLinkAtName = true;
        // Where typing that leaving could not save is kept, and the disk's version of a file that
        // Save wrote over after it changed on disk; see `keepUnsavedCopy`.
        std::string unsavedCopies;
        // A waiting edit's typing from an earlier view of it, put over the file once it is read; and
        // where leaving hands the typing on (none: nothing typed), so that it outlives this view. It
        // answers false where no later view will take it (the window goes): the typing is then
        // kept in a copy, named in the error log.
        std::optional<std::string> draft;
        std::function<bool(std::optional<std::string>)> keepDraft;
    };

    // The folder of the unsaved-edits copies of the application's data.
    static std::string unsavedCopiesFolder(const SessionService& service);

    static Setup worktreeFile(const std::string& worktreePath, const std::string& relativePath,
                              const SessionService& service, std::optional<int> jumpToLine, bool showsClose,
                              std::optional<PaneMove> move, std::function<void()> onClose);
    static Setup waitingOn(const ExternalEdit& edit, std::function<void(bool)> onFinish);

    FileEditorView(Setup setup, UserDefaults& defaults, QWidget* parent = nullptr);
    ~FileEditorView() override;

    static bool countsAsMarkdown(const std::string& title);

    // Reads the file into the buffer and fetches its settings and changed lines.
    void appear();
    // The pane's close hook: saves a dirty worktree file unless closed without saving. A buffer that
    // cannot be saved (an agent changed the file on disk since it was read, or the write fails) is
    // kept in a copy of its own, named in the error log: neither side is ever dropped. A waiting
    // edit not yet answered hands its typing to `keepDraft` instead, or to a copy where none takes it.
    void leave();
    // Cleans and writes the buffer; answers whether the file was written. A file changed on disk since
    // it was read is written over, its version from disk kept in a copy that the notice names.
    bool save();

    bool isDirty() const;
    bool isLoaded() const { return loaded_; }
    // The buffer, with the typing the editor holds.
    const std::string& content() const;
    const std::optional<std::string>& path() const { return setup_.path; }
    const std::optional<std::string>& status() const { return status_; }
    // Why the file is read-only, or that it changed on disk under unsaved edits.
    const std::optional<std::string>& notice() const { return notice_; }
    const std::set<int>& markedLines() const { return markedLines_; }
    const EditorConfigSettings& settings() const { return settings_; }
    bool rendersMarkdown() const { return rendersMarkdown_; }

    HighlightingTextEditor& editor() const { return *editor_; }
    QToolButton& saveButton() const { return *saveButton_; }
    QToolButton& closeButton() const { return *closeButton_; }
    QToolButton& moveButton() const { return *moveButton_; }
    QToolButton& markdownToggle() const { return *markdownToggle_; }
    QPushButton& cancelButton() const { return *cancelButton_; }
    QPushButton& saveAndCloseButton() const { return *saveAndCloseButton_; }
    QLabel& waitingLabel() const { return *waitingLabel_; }

    // The user's typing, as the editor hands it on.
    void setContent(const std::string& text);

signals:
    // After the marks or the settings arrive.
    void fetched();
    // After the file has been read into the buffer, or refused.
    void loaded();

private:
    enum class SaveCheck { overwrite, keepChangesOnDisk };
    bool save(SaveCheck check);
    // Cleans and writes the buffer; answers why it was not written, none when it was.
    std::optional<std::string> write(SaveCheck check);
    void keepUnsaved(const std::string& reason);
    // Copies what is on disk now aside before Save writes over a change made since the file was read;
    // answers the copy's path, none when there was nothing to keep. Throws with the reason.
    std::optional<std::string> keepDiskVersion(const EditorFile::Identity& expected);
    // Whether the path may be read and written: inside the worktree, links followed.
    bool pathAllowed() const;
    void load();
    void showLoaded(std::string location, EditorFile file);
    void reloadChangedLines();
    void fetchSettings();
    void close();
    void moveToOtherPane();
    void finish(bool saved);
    void toggleMarkdown();
    void setStatus(std::optional<std::string> status);
    void refresh();
    void pushToEditor();
    void setSaved();

    Setup setup_;
    UserDefaults& defaults_;
    ViewTasks* tasks_;
    // Typing is read from the editor when the buffer is wanted, not at every keystroke: a copy of a
    // long file per key would make typing slow.
    mutable std::string content_;
    mutable bool typingUnread_ = false;
    std::string saved_;
    // The saved text's length as the editor counts it, which tells most edits apart without reading.
    qsizetype savedLength_ = 0;
    std::optional<std::string> status_;
    std::optional<std::string> notice_;
    std::set<int> markedLines_;
    EditorConfigSettings settings_;
    EditorFile file_;
    // Where the file was read, links resolved: what a save writes, whatever links change since.
    std::string location_;
    // Another file found in the file's place by a save, which the next save may write over.
    std::optional<EditorFile::Identity> replacementSeen_;
    bool loaded_ = false;
    bool readOnly_ = false;
    bool rendersMarkdown_ = false;
    bool closedWithoutSaving_ = false;
    bool answered_ = false;
    bool pushing_ = false;

    QLabel* titleLabel_;
    QLabel* waitingLabel_;
    QLabel* noticeLabel_;
    QLabel* statusLabel_;
    QToolButton* markdownToggle_;
    QToolButton* moveButton_;
    QToolButton* saveButton_;
    QToolButton* closeButton_;
    QPushButton* cancelButton_;
    QPushButton* saveAndCloseButton_;
    QStackedWidget* stack_;
    HighlightingTextEditor* editor_;
    QScrollArea* markdownArea_;
};

} // namespace corvanta
