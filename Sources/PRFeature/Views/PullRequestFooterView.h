#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Foundation/DesktopActions.h"
#include "PRFeature/Model/PullRequestsModel.h"
#endif
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QContextMenuEvent;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;

namespace corvanta {

class InterfaceStyle;
class PullRequestFooterLayout;
class LinkOpener;
class ObservableDefaults;

// The action bar under the pull-request tab: the listed branch's rebase and push (or the stack's
// restack and push), the selected pull request's copy buttons, the model's status line, the composer's
// Draft and Open (or the edit's Cancel and Save, or the way back to a draft) and the merge button.
// It keeps no state of its own: every control is worked out from the model again on each of its
// changes. A button whose action still runs is kept as it is until the action ends.
class PullRequestFooterView : public QWidget {
    Q_OBJECT
public:
    // What the footer reads beside its model; all outlive it.
    struct Environment {
        UserDefaults* defaults = nullptr; // fonts, "utilityTab" and "pullRequestCacheGeneration"
        LinkOpener* links = nullptr;
        DesktopActions desktop{};            // its isCommandHeld tells a Ctrl-click
        std::function<bool()> isShiftHeld{}; // empty reads the keyboard
        // The main menu's keys of Push and Rebase on Origin, which the hover help names; empty names none.
        QKeySequence pushShortcut{};
        QKeySequence rebaseShortcut{};
        // Where Ctrl+Return and Escape reach the footer: while the focus is inside this widget (the tab,
        // so the composer's fields count). None: anywhere in the footer's window.
        QWidget* shortcutScope = nullptr;
    };

    // The footer's controls, for the views and tests that look at one.
    enum class Control {
        rebase,
        restack,
        push,
        pushStack,
        draftForOpening,
        open,
        cancelEdit,
        saveEdit,
        backToDraft,
        merge
    };

    // Opens the pull request, or saves the edit, from anywhere in the footer's window.
    static QKeySequence commitKey();

    // The face of a copy button: the title alone, or with the copy symbol and the count.
    struct CopyLabel {
        QString plain;               // the title, then " " and the count when there is one
        std::optional<QString> rich; // title, symbol and count as styled text
        bool operator==(const CopyLabel&) const = default;
    };
    // What the copy controls count for a pull request.
    struct CopyCounts {
        std::int64_t reviews = 0; // unresolved GitHub conversations and open local findings
        std::int64_t checks = 0;  // failing check links
        bool offersChecks = false;
        bool operator==(const CopyCounts&) const = default;
    };

    PullRequestFooterView(std::shared_ptr<PullRequestsModel> model, Environment environment,
                          QWidget* parent = nullptr);
    ~PullRequestFooterView() override;

    // The control as shown now; none while it is not shown.
    QPushButton* control(Control which) const;
    // The status line as shown now; none while the model has no status.
    QLabel* statusText() const;
    // The copy buttons of the selected pull request; none while nothing is selected.
    QWidget* copyControls() const;

    // The count of commits the tab's worktree is behind the default branch; empty when none.
    QString rebaseCount() const;
    QString rebaseLabel() const;
    QString rebaseHelp() const;
    QString pushCount() const;
    QString pushLabel() const;
    // Draft and Open are dimmed: no title, unpushed commits, an untouched template or an unpushed branch
    // below.
    bool openDisabled() const;
    QString openHelp() const;
    // Rebase or Sign, with the count behind, "and Push" and the count of unpushed branches.
    QString restackTitle() const;
    QString restackHelp() const;
    QString pushStackTitle() const;
    // Save is dimmed while the title holds nothing but spaces and tabs.
    bool saveDisabled() const;
    // The bar's context menu for the selected pull request; none while nothing is selected.
    QMenu* barMenu(QWidget* parent);

    static CopyLabel copyLabel(const QString& title, std::int64_t count, const InterfaceStyle& style);
    CopyCounts copyCounts(const PullRequestSummary& summary) const;
    // The Reviews and Checks buttons side by side.
    QWidget* copyButtons(const PullRequestSummary& summary);
    // "All unresolved reviews" and "Failing CI logs", as a submenu titled "Copy unfiltered feedback".
    QMenu* rawFeedbackMenu(const PullRequestSummary& summary, QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // How a busy button looks; a control whose look changes gets a new button.
    struct Face {
        QString title;
        QString busyTitle;
        bool prominent = false;
        bool keepsTitle = false;
        std::optional<std::string> systemImage;
        bool operator==(const Face&) const = default;
    };
    // One control: its place in the bar and the button shown there now.
    struct Slot {
        QWidget* holder = nullptr;
        QPushButton* button = nullptr;
        std::optional<Face> face; // none for a plain button
    };

    bool modifierHeld() const;
    void build();
    // Works every control out from the model again.
    void render();
    void renderBranchActions();
    void renderStatus();
    void renderCopying();
    void renderComposer();
    void buildEditing();
    void renderEditing(bool editing);
    void renderMerge();
    void renderShortcuts();
    // Shows the busy control with that face, enablement and help, or hides it (`face` none).
    void place(Control which, const std::optional<Face>& face, ButtonAction action, bool disabled,
               const QString& help);
    void hide(Control which);
    // "text (keys)", or the text alone without keys.
    static QString withShortcut(const QString& text, const QKeySequence& keys);
    // Presses Save while editing, else Open, whichever shows; a dimmed or running button refuses it.
    void commit();
    void cancel();

    std::shared_ptr<PullRequestsModel> model_;
    Environment environment_;
    ObservableDefaults* observed_ = nullptr;
    PullRequestFooterLayout* row_ = nullptr;
    QWidget* branchGroup_ = nullptr;
    QWidget* trailingGroup_ = nullptr;
    std::map<Control, Slot> slots_;
    QWidget* copyHolder_ = nullptr;
    QWidget* copyBox_ = nullptr;
    std::optional<PullRequestSummary> copiedFor_; // the pull request the copy buttons were built for
    std::optional<CopyCounts> copiedCounts_;
    QLabel* status_ = nullptr;
    QPointer<QShortcut> commitShortcut_;
    QPointer<QShortcut> cancelShortcut_;
    QShortcut* shortcut(const QKeySequence& key);
};

} // namespace corvanta
