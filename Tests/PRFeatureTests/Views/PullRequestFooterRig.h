#pragma once

// The footer under a pull-request tab over the real services: the tab rig's repository, worktree and
// gh stand-in, a link opener that records what it opens, and the menu's push and rebase keys.

#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "PRFeature/Views/PullRequestFooterView.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

struct PullRequestFooterRig : PullRequestsTabRig {
    std::vector<std::string> externallyOpened;
    LinkOpener links{*defaults, errors, desktop()};

    static QKeySequence pushKeys() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P); }
    static QKeySequence rebaseKeys() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R); }

    DesktopActions desktop() {
        DesktopActions actions;
        actions.isCommandHeld = [] { return false; };
        actions.openUrl = [this](const QUrl& url) {
            externallyOpened.push_back(url.toString().toStdString());
        };
        return actions;
    }
    PullRequestFooterView::Environment footerEnvironment() {
        PullRequestFooterView::Environment environment{defaults.get(), &links, desktop(),
                                                       [] { return false; }};
        environment.pushShortcut = pushKeys();
        environment.rebaseShortcut = rebaseKeys();
        return environment;
    }
    std::unique_ptr<PullRequestFooterView> footer(std::shared_ptr<PullRequestsModel> model,
                                                  QWidget* parent = nullptr) {
        return std::make_unique<PullRequestFooterView>(std::move(model), footerEnvironment(), parent);
    }

    // The feature worktree's sidebar row with its counts against upstream and the default branch.
    WorktreeItem countedItem(std::optional<std::int64_t> aheadOfUpstream, std::int64_t behindDefault) const {
        auto item = featureItem();
        item.aheadOfUpstream = aheadOfUpstream;
        item.behindDefault = behindDefault;
        return item;
    }
    std::optional<std::string> utilityTab() const { return defaults->string(UtilityTabTarget::key); }
};

// One footer state of a picture sheet: its caption, the worktree's counts and how the model is set.
struct FooterState {
    const char* caption;
    std::optional<std::int64_t> aheadOfUpstream;
    std::int64_t behindDefault;
    std::function<void(PullRequestsModel&)> arrange;
};

// One footer per state, each under its caption, `width` wide, saved as "<name>.png" and, under a
// dark desktop theme, "<name>-dark.png". With `fixed`, the sheet keeps exactly that width. Each
// footer's own area must hold drawing of its own: the captions beside it prove nothing about it.
inline void shootFooters(const std::vector<FooterState>& states, int width, bool fixed, const QString& name) {
    for (bool dark : {false, true}) {
        PullRequestFooterRig rig;
        QWidget window;
        if (dark) {
            // A dark desktop theme greys out what is disabled, as the light one does.
            auto palette = darkPalette();
            for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
                palette.setColor(QPalette::Disabled, role, QColor(120, 120, 126));
            palette.setColor(QPalette::Disabled, QPalette::Button, QColor(40, 40, 44));
            window.setPalette(palette);
        }
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        std::vector<std::shared_ptr<PullRequestsModel>> models;
        std::vector<PullRequestFooterView*> footers;
        for (const auto& state : states) {
            auto model =
                rig.tab("feature", "main", {rig.countedItem(state.aheadOfUpstream, state.behindDefault)});
            state.arrange(*model);
            models.push_back(model);
            auto* caption = new QLabel(QString::fromUtf8(state.caption), &window);
            caption->setContentsMargins(8, 6, 8, 0);
            column->addWidget(caption);
            footers.push_back(new PullRequestFooterView(model, rig.footerEnvironment(), &window));
            column->addWidget(footers.back());
        }
        if (fixed) {
            window.setFixedWidth(width);
            window.resize(width, column->heightForWidth(width));
        } else {
            window.resize(width, window.sizeHint().height());
        }
        window.show();
        QCoreApplication::processEvents();
        auto picture = snapshot(window, name + (dark ? QStringLiteral("-dark") : QString()));
        for (std::size_t index = 0; index < states.size(); ++index) {
            SCOPED_TRACE(std::string(states[index].caption) + (dark ? ", dark" : ""));
            auto area = areaIn(*footers[index], window);
            ASSERT_GT(area.height(), 8) << "the footer takes no room";
            // Ink on whatever the footer fills its area with: its buttons' titles and frames.
            EXPECT_GT(pixelsUnlike(picture, area, commonColour(picture, area)), 40) << "a blank footer";
        }
    }
}

// A stack of `branches` on "main" with "feature" checked out; `unpushed` are the branches a push
// of the stack would send.
inline StackWork stackOf(std::vector<std::string> branches, bool needsRestack,
                         std::vector<std::string> unpushed) {
    StackWork work;
    work.stack.base = "main";
    work.stack.branches = std::move(branches);
    work.stack.checkedOut = "feature";
    work.needsRestack = needsRestack;
    work.needsPush = !unpushed.empty();
    work.unpushedBranches = std::move(unpushed);
    return work;
}

// The title a control shows: a busy button's spoken title, a plain button's text.
inline QString titleOf(QPushButton* button) {
    if (auto* busy = qobject_cast<BusyButton*>(button))
        return busy->spokenTitle();
    return button->text();
}

} // namespace corvanta::testing
