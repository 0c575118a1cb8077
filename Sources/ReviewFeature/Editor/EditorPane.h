#pragma once

// The built-in editor of one worktree in one of the main window's two places: a file finder over
// the worktree's names and contents, at most one open file, and, while one waits, an external edit
// that takes the whole pane. Everything it remembers and every request sent to it lives in its role's
// user-defaults keys; it acts on changes of its request counters, and once when it is built.

#include "CorvantaDomain/Sessions/ExternalEdit.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "ReviewFeature/Editor/EditorPaneRole.h"
#include "ReviewFeature/Editor/FinderResult.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class FileEditorView;
class HighlightedResultsList;
class ObservableDefaults;
class ViewTasks;
struct SessionService;

class EditorPane : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        std::string worktreePath;
        EditorPaneRole role = EditorPaneRole::utility;
        // Hands a file (as stored, and the line it was opened at) to the other pane; none: no move.
        std::function<void(const std::string& file, std::optional<std::int64_t> line)> onMoveFile;
        // Told after this pane finished a waiting edit.
        std::function<void()> onFinishedWaiting;
        std::optional<ExternalEdit> waitingEdit;
        // Typing in a waiting edit, by the edit's id, kept for as long as the edit waits: the pane
        // may go and another come while it does. `keepDraft` answers whether it was taken (see
        // FileEditorView::Setup); none: nothing is kept beyond the pane.
        std::function<std::optional<std::string>(const std::string& editID)> draftOf;
        std::function<bool(const std::string& editID, std::optional<std::string> text)> keepDraft;
    };

    // `service` and `defaults` outlive the pane; `opener` writes the open requests of picked results.
    EditorPane(Setup setup, const SessionService& service, ObservableDefaults& defaults, FileOpener opener,
               QWidget* parent = nullptr);
    // The close hook: an open file's unsaved changes are saved before the pane goes.
    ~EditorPane() override;

    const std::string& worktreePath() const { return setup_.worktreePath; }
    EditorPaneRole role() const { return setup_.role; }

    // The main window hands the waiting edit in again whenever its queue changes.
    void setWaitingEdit(std::optional<ExternalEdit> edit);
    // The waiting edit this pane shows now: the one handed in, unless this pane finished it.
    std::optional<ExternalEdit> blockingEdit() const;

    // --- The finder --------------------------------------------------------------------------------
    // Runs the query in the current mode and replaces the results.
    void search();
    // Opens the highlighted result, when there is one.
    void pickHighlighted();
    void open(const FinderResult& result);
    std::string query() const;
    void setQuery(const std::string& query);
    bool searchesContents() const;
    void setSearchesContents(bool searchesContents);
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<FinderResult>& results() const { return results_; }
    int highlighted() const { return highlighted_; }
    void setHighlighted(int index);

    // --- The open file -----------------------------------------------------------------------------
    const std::optional<FinderResult>& target() const { return target_; }
    // The stored file for this worktree ("" for none) and the line to jump to when it next opens.
    std::string editorFilePath() const;
    std::int64_t editorFileLine() const;
    // The move to the other pane for an open result; none when this pane cannot hand files over.
    struct Move {
        std::string icon;
        std::string help;
    };
    std::optional<Move> paneMove() const;

    // Views, for the window and tests.
    QLineEdit* finderField() const { return field_; }
    QToolButton* filesModeButton() const { return filesMode_; }
    QToolButton* contentsModeButton() const { return contentsMode_; }
    QToolButton* clearButton() const { return clear_; }
    QWidget* finderBar() const { return bar_; }
    HighlightedResultsList* resultsList() const { return list_; }
    FileEditorView* fileView() const { return fileView_; }
    FileEditorView* waitingView() const { return waitingView_; }
    QWidget* emptyState() const { return empty_; }

signals:
    void filesLoaded();
    void resultsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::string key(const char* base) const;
    std::string fileKey(const char* base) const;
    void buildFinder(QVBoxLayout* column);
    void observe();
    void loadFiles();
    void queryChanged();
    void modeChanged();
    void showMode();
    void setResults(std::vector<FinderResult> results);
    void showResults();
    void openStoredFile();
    void consumeFocusRequest();
    void focusField();
    void finish(const ExternalEdit& edit, bool saved);
    void closeFile();
    void moveFile();
    void refresh();
    void discard(FileEditorView*& view);
    // The symbols and the faint texts in the secondary colour of the palette shown now.
    void applyColours();

    Setup setup_;
    const SessionService& service_;
    ObservableDefaults& defaults_;
    FileOpener opener_;
    ViewTasks* tasks_;
    // Read once when the pane is built: what the role showed for this worktree under the older keys.
    std::string storedFileFallback_;

    std::vector<std::string> files_;
    std::vector<FinderResult> results_;
    std::optional<FinderResult> target_;
    int highlighted_ = 0;
    std::int64_t handledFocusRequest_ = 0;
    std::optional<std::string> finishedEdit_;
    bool focusPending_ = false;

    QWidget* bar_ = nullptr;
    QLabel* magnifier_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    QLineEdit* field_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QToolButton* filesMode_ = nullptr;
    QToolButton* contentsMode_ = nullptr;
    QToolButton* clear_ = nullptr;
    HighlightedResultsList* list_ = nullptr;
    QFrame* listDivider_ = nullptr;
    QWidget* empty_ = nullptr;
    QVBoxLayout* editorArea_ = nullptr;
    FileEditorView* fileView_ = nullptr;
    std::string fileViewID_;
    FileEditorView* waitingView_ = nullptr;
    std::string waitingViewID_;
};

} // namespace corvanta
