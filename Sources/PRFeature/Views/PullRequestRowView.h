#pragma once

// One pull request as a row: the state icon, the number as a link, the checks badge, status badges
// and the title; under them the head branch and the author; the action buttons at the trailing edge;
// a context menu of copies and links over the whole row. The row only presents and forwards: copying,
// the checks, editing and review-bot requests are the builder's actions, links go through the
// `LinkOpener`. Built anew whenever what it shows changes.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaUI/Controls/BusyButton.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace corvanta {

class LinkOpener;
class Octicon;

class PullRequestRowView : public QWidget {
    Q_OBJECT
public:
    // Asks a review bot; answers whether the request went out (the row ignores the answer).
    using AskBot = std::function<QCoro::Task<bool>(ReviewBot)>;

    struct Inputs {
        PullRequestSummary summary{};
        int stackDepth = 1; // listed pull requests chaining below this one, this one included
        bool showsActions = true;
        ButtonAction onCopyComments{};
        ButtonAction onOpenChecks{};
        std::function<void()> onEdit{}; // empty: no edit button
        AskBot onAskBot{};              // empty: no review-bot control
        std::set<ReviewBot> requestableBots{};
        std::optional<ReviewBot> reviewBot{};
        // Controls of the builder's own, shown in place of the open-in-browser button; the row takes
        // them over.
        QWidget* toolbarActions = nullptr;
    };

    // What every row reads beside its inputs: the font settings and the opener of web links. Both are
    // required and outlive the row.
    struct Environment {
        const UserDefaults* defaults = nullptr;
        LinkOpener* links = nullptr;
    };

    // The colours the row draws its icons in, resolved against the palette when drawn.
    enum class Tint { green, red, orange, purple, blue, secondary, primary };
    static QColor colour(Tint tint, const QPalette& palette);

    // An icon of the row with its colour and hover help.
    struct Mark {
        std::string icon;
        Tint tint = Tint::secondary;
        QString help;
        bool operator==(const Mark&) const = default;
    };

    PullRequestRowView(Inputs inputs, Environment environment, QWidget* parent = nullptr);
    ~PullRequestRowView() override;

    const Inputs& inputs() const { return inputs_; }

    // The state icon: queued pull requests show as open.
    static Mark stateMark(const PullRequestSummary& summary);
    // "Open pull request", "Draft pull request", "Merged pull request", …
    static QString stateHelp(const PullRequestSummary& summary);
    // The checks badge; none while the summary has no checks roll-up.
    static std::optional<Mark> checksMark(const PullRequestSummary& summary);
    // "Checks: " and the checks' description.
    static QString checksSpokenText(const PullRequestSummary& summary);
    // The review, mergeable, automerge and stack badges that apply, in that order.
    static std::vector<Mark> statusBadges(const PullRequestSummary& summary, int stackDepth);
    // "· " and the author's display name; empty without one.
    static QString authorText(const PullRequestSummary& summary);

    // The row's context menu, as the pointer opens it; the caller owns it.
    std::unique_ptr<QMenu> contextMenu();

    // Where links go: the pull request's own page, or its checks.
    void openPullRequest();
    void openChecks();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildTitleLine();
    QWidget* buildCaptionLine();
    QWidget* buildActions();
    QWidget* buildReviewControl();
    Octicon* markIcon(const Mark& mark, QWidget* parent);
    void applyTints();

    Inputs inputs_;
    Environment environment_;
    // Every icon drawn with a tint, recoloured when the palette changes.
    std::vector<std::pair<Octicon*, Tint>> tinted_;
};

} // namespace corvanta
