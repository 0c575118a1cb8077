#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "SessionFeature/Conversations/RepositorySessionsModel.h"
#endif

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace corvanta {

class ErrorLog;
class LaunchProgress;
class ObservableDefaults;
class TranscriptLogView;
class ViewTasks;

// The conversations page: a header with its commands, the past conversations of a repository or of
// one worktree, and the selected one's transcript below. A new model per visit and per scope; the
// view keeps layout, texts and enabling rules, and reports back through the owner's callbacks.
class RepositorySessionsView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(std::optional<std::string>)> onWorktreeFocus;
        std::function<void()> onNewSession;
        std::function<void()> onOpenEditor;
        RepositorySessionsModel::OnResumed onResumed;
        // Where the assistant's links go (the shell's link opener); none drops them.
        std::function<void(const QUrl&)> onLink;
    };
    // The header's commands as the page shows them.
    struct HeaderButtons {
        bool editor = false;
        bool newSession = false;
        bool resumeInNewWorktree = false; // in place of "Resume here"
        bool resumeHereEnabled = false;

        bool operator==(const HeaderButtons&) const = default;
    };

    RepositorySessionsView(Repository repository, SessionService service,
                           std::optional<std::string> worktreePath, std::shared_ptr<LaunchProgress> progress,
                           Actions actions, ErrorLog& errors, QWidget* parent = nullptr);
    ~RepositorySessionsView() override;

    // Draws the page in the interface font the settings choose, again at each change of them.
    void setFontSettings(ObservableDefaults& defaults);

    // Moves the page to another scope; a changed identity starts over with a new model.
    void setScope(Repository repository, std::optional<std::string> worktreePath);

    const std::string& identity() const { return identity_; }
    const std::shared_ptr<RepositorySessionsModel>& model() const { return model_; }
    // The reader, while a transcript is shown.
    TranscriptLogView* reader() const { return reader_; }
    // Incremented each time the reader has the selected conversation's entries.
    int readerGeneration() const { return readerGeneration_; }

    static HeaderButtons headerButtons(bool hasEditor, bool hasNewSession, bool selected,
                                       bool selectedFolderExists);
    static std::string pageTitle(const Repository& repository,
                                 const std::optional<std::string>& worktreePath);

protected:
    void changeEvent(QEvent* event) override;

signals:
    // The page has drawn a new state (loading, list, empty, resuming) or a new reader.
    void redrawn();

private:
    void start();
    void restyle();
    QFont styleFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt) const;
    QCoro::Task<> loading(std::shared_ptr<RepositorySessionsModel> model, int generation);
    void showState();
    QWidget* makeLoaded();
    QWidget* makeHeader();
    QWidget* makeRow(const RepositorySessionsModel::Pair& pair);
    void fillList();
    void tintMarks();
    void selectionChanged();
    void showReader();
    QCoro::Task<> reading(TranscriptSession session, int generation);
    void placeReader(std::vector<TranscriptEntry> entries);

    Repository repository_;
    SessionService service_;
    std::optional<std::string> worktreePath_;
    std::shared_ptr<LaunchProgress> progress_;
    Actions actions_;
    ErrorLog& errors_;
    std::string identity_;
    std::shared_ptr<RepositorySessionsModel> model_;
    ViewTasks* tasks_ = nullptr;
    int loadGeneration_ = 0;
    int readGeneration_ = 0;
    int readerGeneration_ = 0;
    bool firstSelectionSeen_ = false;
    QVBoxLayout* page_ = nullptr;
    QPointer<QWidget> shown_;
    QVBoxLayout* loaded_ = nullptr;
    QWidget* header_ = nullptr;
    QListWidget* list_ = nullptr;
    QVBoxLayout* readerBox_ = nullptr;
    QPointer<QWidget> readerContent_;
    TranscriptLogView* reader_ = nullptr;
    std::vector<QMetaObject::Connection> modelConnections_;
    const UserDefaults* fonts_ = nullptr;
    // The shown transcript, handed to the next reader instead of parsing it again.
    std::optional<std::pair<std::string, std::vector<TranscriptEntry>>> keptEntries_;
};

} // namespace corvanta
