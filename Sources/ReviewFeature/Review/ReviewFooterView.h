#pragma once

// The review screen's bottom pane. Edit mode (uncommitted and last-commit scopes): the commit message
// as a subject line and a body, git's 50/72 column guides and counters, the model's status and the
// Amend and Commit buttons. List mode (upstream and branch scopes): the commits under review, each a
// link that narrows the screen to that commit. Single-commit mode (a chosen commit): a header with a
// way back above the commit's read-only message. A handle above the pane resizes the body and the
// list; the height is shared by every worktree's footer.

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Review/ReviewModel.h"
#endif

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextBrowser;
class QTextCursor;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class ColumnRule;
class MessageResizeHandle;
class ObservableDefaults;

class ReviewFooterView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* messageHeightKey = "reviewMessageHeight";
    static constexpr double defaultMessageHeight = 150;
    static constexpr std::int64_t subjectLimit = 50;
    static constexpr std::int64_t bodyLimit = 72;
    static constexpr const char* commitLinkScheme = "corvanta-commit";

    // What the review screen passes in.
    struct Actions {
        // Commits the ticked uncommitted files; adds them to the last commit.
        ButtonAction onCommit;
        ButtonAction onAmend;
        // The screen's rule: the uncommitted scope, files to commit and nothing read-only.
        std::function<bool()> canCommit;
        // Links that are not commit links; answers whether it handled them. None drops them.
        std::function<bool(const QUrl&)> openOtherLink;
    };

    ReviewFooterView(ReviewModel& model, Actions actions, ObservableDefaults& defaults,
                     QWidget* parent = nullptr);

    enum class Mode { edit, list, singleCommit };
    Mode mode() const;

    // --- The message as subject and body (ReviewFooterView+Message.cpp) --------------------------

    // The text before the first line feed.
    static std::string subject(std::string_view message);
    // The lines after the subject, leading blank lines dropped, joined by line feeds.
    static std::string messageBody(std::string_view message);
    // The message after a write through the subject field or the body editor: the subject alone, or
    // the subject, one blank line and the body.
    static std::string withSubject(std::string_view message, std::string_view subject);
    static std::string withBody(std::string_view message, std::string_view body);

    // In user-perceived characters: the first line, and the longest of the others.
    struct MessageLengths {
        std::int64_t subject = 0;
        std::int64_t body = 0;
        bool operator==(const MessageLengths&) const = default;
    };
    static MessageLengths messageLengths(std::string_view message);
    static QString subjectCounterText(const MessageLengths& lengths);
    static QString bodyCounterText(const MessageLengths& lengths);

    // "Commit", or "Commit 2 of 5" while some files are unticked.
    static QString commitTitle(const QString& verb, std::int64_t committing, std::int64_t total);
    QString commitTitle(const QString& verb) const;
    QString commitHelp() const;
    QString amendHelp() const;
    bool canAmend() const;
    bool canCommitNow() const;
    // The draft button works on the uncommitted scope while the message holds only spaces and tabs.
    static bool canDraft(bool showsUncommitted, std::string_view message);

    // The body height: the stored one, else the default, kept within what the handle allows.
    double messageHeight() const;

    // --- Commit list and single-commit header (ReviewFooterView+Commits.cpp) ---------------------

    struct CommitLineParts {
        QString hash;
        QString subject;    // with its leading space
        QString decoration; // " (refs)", or empty
        bool operator==(const CommitLineParts&) const = default;
    };
    static CommitLineParts commitLineParts(const QString& line);
    // "corvanta-commit:" and the hash; none when that is no URL.
    static std::optional<QUrl> commitLink(const QString& hash);
    // Appends one styled, linked commit line at the cursor.
    static void appendStyledCommitLine(QTextCursor& cursor, const QString& line, const QFont& subjectFont,
                                       const QPalette& palette);
    // Every commit line, one per paragraph, into the list's document.
    void showStyledCommits();

    // Narrows the screen to the commit, or back to the scope with none, and reloads.
    void showCommit(const std::optional<std::string>& hash);
    // A link clicked in the commit list: answers whether it was the list's own, which it then handles.
    // Only hexadecimal object names are taken: the name reaches git as a revision.
    bool showCommit(const QUrl& url);
    static bool isObjectName(std::string_view text);

    // A label's or a field's text colour.
    static void setColour(QWidget* view, const QColor& colour);
    // A text field drawn without a background of its own, over the message box.
    static void seeThrough(QWidget* field);

    // --- Parts, for the screen's tests ------------------------------------------------------------

    QLineEdit* subjectField() const { return subjectField_; }
    QPlainTextEdit* bodyEditor() const { return bodyEditor_; }
    QToolButton* draftButton() const { return draftButton_; }
    QLabel* subjectCounter() const { return subjectCounter_; }
    QLabel* bodyCounter() const { return bodyCounter_; }
    QWidget* counters() const { return counters_; }
    // The label showing the status: in the row, or under it where the row has no room for it all.
    QLabel* statusLabel() const;
    BusyButton* amendButton() const { return amendButton_; }
    BusyButton* commitButton() const { return commitButton_; }
    MessageResizeHandle* resizeHandle() const { return handle_; }
    ColumnRule* subjectRule() const { return subjectRule_; }
    ColumnRule* bodyRule() const { return bodyRule_; }
    QWidget* editorBox() const { return editorBox_; }
    QWidget* actionRow() const { return actionRow_; }
    QLabel* listHeading() const { return listHeading_; }
    QTextBrowser* commitList() const { return commitList_; }
    QLabel* listMessage() const { return listMessage_; }
    QWidget* listArea() const { return listArea_; }
    QWidget* commitHeader() const { return header_; }
    QToolButton* allCommitsButton() const { return allCommits_; }
    QLabel* commitHeading() const { return commitHeading_; }
    QLabel* readOnlyLabel() const { return readOnlyLabel_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void buildEditor();
    void buildActionRow();
    void buildCommitList();
    void buildCommitHeader();
    // Brings every part in line with the model, the settings and the screen's rule.
    void refresh();
    void refreshEditor();
    void refreshActionRow();
    void refreshButtons();
    void placeStatus();
    void refreshCommitList();
    void refreshCommitHeader();
    void applyFonts();
    void writeSubject(const QString& text);
    void writeBody();
    QCoro::Task<> amend();
    // The buttons' actions: a refresh follows, once the button is idle again.
    ButtonAction refreshingAfter(std::function<QCoro::Task<>()> action);
    QString bodyText() const;
    QColor secondaryColour() const;

    ReviewModel& model_;
    Actions actions_;
    ObservableDefaults& defaults_;
    InterfaceStyle interfaceStyle_;

    MessageResizeHandle* handle_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* header_ = nullptr;
    QToolButton* allCommits_ = nullptr;
    QLabel* commitHeading_ = nullptr;
    QLabel* readOnlyLabel_ = nullptr;
    QWidget* editorBox_ = nullptr;
    QLineEdit* subjectField_ = nullptr;
    QToolButton* draftButton_ = nullptr;
    QWidget* messageDivider_ = nullptr;
    QPlainTextEdit* bodyEditor_ = nullptr;
    ColumnRule* subjectRule_ = nullptr;
    ColumnRule* bodyRule_ = nullptr;
    QWidget* actionRow_ = nullptr;
    QWidget* counters_ = nullptr;
    QLabel* subjectCounter_ = nullptr;
    QLabel* bodyCounter_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* statusBlock_ = nullptr;
    QWidget* buttonSlot_ = nullptr;
    QPointer<BusyButton> amendButton_;
    QPointer<BusyButton> commitButton_;
    QLabel* listHeading_ = nullptr;
    QWidget* listArea_ = nullptr;
    QTextBrowser* commitList_ = nullptr;
    QLabel* listMessage_ = nullptr;
    std::vector<std::string> shownCommits_;
    bool showsCommits_ = false;
    bool writing_ = false;
    bool editingBody_ = false;
};

} // namespace corvanta
