/*
 * Chooses which rebase and push controls the footer shows, with their titles, help and actions. A
 * stacked branch gets one control that rebases and pushes the whole stack; otherwise the listed
 * branch has its own rebase and push. The model decides what can run, and place puts the answer on
 * the buttons. Stack actions that fail switch the utility tab to errors, while the actions on the
 * listed branch drop their result.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "PRFeature/Views/PullRequestFooterView.h"

namespace corvanta {

namespace {

QCoro::Task<> restack(std::shared_ptr<PullRequestsModel> model, UserDefaults* defaults) {
    auto restacking = model->restack();
    if (!co_await restacking)
        defaults->set(UtilityTabTarget::key, std::string(UtilityTabTarget::errors));
}

QCoro::Task<> pushStack(std::shared_ptr<PullRequestsModel> model, UserDefaults* defaults) {
    auto pushing = model->pushStack();
    if (!co_await pushing)
        defaults->set(UtilityTabTarget::key, std::string(UtilityTabTarget::errors));
}

QCoro::Task<> rebaseListed(std::shared_ptr<PullRequestsModel> model) {
    auto rebasing = model->rebaseSigned();
    co_await rebasing;
}

QCoro::Task<> pushListed(std::shared_ptr<PullRequestsModel> model) {
    auto pushing = model->push();
    co_await pushing;
}

} // namespace

// With a restack possible and needed, 3 commits behind and 2 unpushed branches give "Rebase ↓3 and
// Push ↑2"; if only signatures are missing and nothing is unpushed, it reads "Sign and Push". The
// done title appears only once no restack can run, and it gets no push part.
QString PullRequestFooterView::restackTitle() const {
    const auto& stacking = model_->stacking();
    auto canRestack = model_->canRestack();
    auto done = model_->rebaseDoneTitle();
    QString title;
    if (canRestack || !done) {
        title = stacking.needsRestack ? QStringLiteral("Rebase") : QStringLiteral("Sign");
        auto count = rebaseCount();
        if (stacking.needsRestack && !count.isEmpty())
            title += QStringLiteral(" \u2193") + count;
    } else {
        title = QString::fromStdString(*done);
    }
    if (!canRestack)
        return title;
    title += QStringLiteral(" and Push");
    if (!stacking.unpushedBranches.empty())
        title += QStringLiteral(" \u2191") + QString::number(stacking.unpushedBranches.size());
    return title;
}

QString PullRequestFooterView::restackHelp() const {
    if (model_->canRestack())
        return QStringLiteral(
            "Fetch, then rebase every branch onto the one below it, signing every commit it replays and "
            "leaving alone any branch already in place and signed, then push the whole stack bottom first, "
            "publishing any branch nobody has pushed yet; a conflict aborts and reports to Messages");
    // The stack's own blocker is named before the model's restack blocker; the closing sentence is
    // for a restack that is off with neither of them set.
    if (const auto& blocker = model_->stacking().stack.stackingBlocker)
        return QString::fromStdString(*blocker);
    if (auto blocker = model_->restackBlocker())
        return QString::fromStdString(*blocker);
    return QStringLiteral("Every branch is already on the one below it, with its tip signed");
}

QString PullRequestFooterView::pushStackTitle() const {
    // The done title must not hide work that waits, so it is asked for only when the stack cannot
    // be pushed.
    if (!model_->canPushStack())
        if (auto done = model_->pushDoneTitle())
            return QString::fromStdString(*done);
    auto unpushed = model_->stacking().unpushedBranches.size();
    if (unpushed > 0)
        return QStringLiteral("Push \u2191") + QString::number(unpushed);
    return QStringLiteral("Push");
}

void PullRequestFooterView::renderBranchActions() {
    const auto& model = *model_;
    const auto& stacking = model.stacking();
    auto* defaults = environment_.defaults;
    bool stacked = stacking.stack.isStacked();

    // Each branch hides the other's control, so rebase and restack never show together. The hidden
    // button stays in its slot for the next time.
    if (stacked) {
        hide(Control::rebase);
        auto busy = (stacking.needsRestack ? QStringLiteral("Rebasing") : QStringLiteral("Signing")) +
                    QStringLiteral(" and Pushing");
        // The actions capture the model's shared pointer and the store, not the footer, so a
        // restack under way survives the footer. The shortcut is only added to the help text here.
        place(
            Control::restack, Face{restackTitle(), busy, false, false, std::nullopt},
            [model = model_, defaults] { return restack(model, defaults); }, !model.canRestack(),
            withShortcut(restackHelp(), environment_.rebaseShortcut));
    } else {
        hide(Control::restack);
        auto busy = model.rebaseNeed() == PullRequestsModel::RebaseNeed::sign ? QStringLiteral("Signing")
                                                                              : QStringLiteral("Rebasing");
        place(
            Control::rebase, Face{rebaseLabel(), busy, false, false, std::nullopt},
            [model = model_] { return rebaseListed(model); }, !model.canRebase(),
            withShortcut(rebaseHelp(), environment_.rebaseShortcut));
    }

    // A restack pushes the stack itself, so nothing stands beside it while it can run.
    if (stacked && model.canRestack()) {
        // Three cases for pushing: a stack that can restack shows neither push control, a branch
        // with a listed parent pushes its stack, and any other branch pushes itself. So the bottom
        // branch of a stack already in order, having no listed parent, gets the plain push.
        hide(Control::push);
        hide(Control::pushStack);
    } else if (model.listedParent()) {
        hide(Control::push);
        place(
            Control::pushStack, Face{pushStackTitle(), QStringLiteral("Pushing"), false, false, std::nullopt},
            [model = model_, defaults] { return pushStack(model, defaults); }, !model.canPushStack(),
            QString::fromStdString(model.pushStackHelp()));
    } else {
        hide(Control::pushStack);
        place(
            Control::push, Face{pushLabel(), QStringLiteral("Pushing"), false, false, std::nullopt},
            [model = model_] { return pushListed(model); }, !model.canPush(),
            withShortcut(QString::fromStdString(model.pushHelp()), environment_.pushShortcut));
    }
}

} // namespace corvanta
