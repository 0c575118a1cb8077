/*
 * Keeps a tool button and its menu in step with the caller's selection, the model's repository
 * groups and a branch list fetched by a coroutine. A new repository path starts a reload, which
 * drops the old list, draws the menu without it and draws again when the answer arrives; a changed
 * group or selection only redraws. The picker stores no selection of its own: a click hands the
 * entry's tag to the caller, and the next rebuild asks the caller what is chosen now.
 */
#include "DashboardFeature/Launch/BaseBranchPicker.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QMenu>

namespace corvanta {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

BaseBranchPicker::BaseBranchPicker(DashboardModel& model, std::optional<Repository> repository,
                                   std::optional<std::string> unavailableReason,
                                   std::function<std::optional<std::string>()> selection,
                                   std::function<void(std::optional<std::string>)> choose,
                                   const UserDefaults& nameStyle, QWidget* parent)
    : QToolButton(parent), model_(&model), repository_(std::move(repository)),
      unavailableReason_(std::move(unavailableReason)), selection_(std::move(selection)),
      choose_(std::move(choose)), nameStyle_(nameStyle) {
    setAccessibleName(QStringLiteral("Base branch"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(NameStyle(nameStyle_).font());
    menu_ = new QMenu(this);
    setMenu(menu_);
    connect(model_, &DashboardModel::groupsChanged, this, &BaseBranchPicker::rebuild);
    setUnavailableReason(unavailableReason_);
    // The coroutine runs at once up to its first suspension, so the menu already has its entries
    // when the constructor returns. The menu must therefore exist by this point.
    startReload();
}

void BaseBranchPicker::setRepository(std::optional<Repository> repository) {
    auto pathOf = [](const std::optional<Repository>& r) {
        return r ? std::optional(r->path) : std::nullopt;
    };
    // Worked out before the move below replaces the old value. Two absent repositories count as
    // the same path, and a repository that differs only in other fields is redrawn without a new
    // listing.
    bool samePath = pathOf(repository) == pathOf(repository_);
    repository_ = std::move(repository);
    if (samePath)
        rebuild();
    else
        startReload();
}

void BaseBranchPicker::setUnavailableReason(std::optional<std::string> reason) {
    unavailableReason_ = std::move(reason);
    setEnabled(!unavailableReason_);
    // A disabled button still shows its help when the pointer rests on it.
    hoverHelp(this, unavailableReason_ ? fromUtf8(*unavailableReason_) : QString::fromLatin1(help));
}

void BaseBranchPicker::selectionChanged() {
    rebuild();
}

QString BaseBranchPicker::menuText(const std::string& name) {
    QString text = fromUtf8(name);
    // Qt shows a doubled ampersand as a single one, so "a&b" is passed on as "a&&b" and reads
    // "a&b".
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

// Matches by path and returns a copy, which stays valid if the model replaces its groups. Without
// a match the menu falls back to the generic default title and has no worktree section.
std::optional<RepositoryGroup> BaseBranchPicker::group() const {
    if (!repository_ || !model_)
        return std::nullopt;
    for (const auto& group : model_->groups())
        if (group.repository.path == repository_->path)
            return group;
    return std::nullopt;
}

std::vector<std::string>
BaseBranchPicker::worktreeBranches(const std::optional<RepositoryGroup>& group,
                                   const std::optional<std::vector<std::string>>& listed) {
    std::vector<std::string> names;
    if (!group)
        return names;
    for (const auto& item : group->items) {
        const auto& worktree = item.worktree;
        if (worktree.isPlaceholder() || worktree.path == worktree.repositoryPath || worktree.isHostDirectory)
            continue;
        if (group->defaultBranch && worktree.branch == *group->defaultBranch)
            continue;
        // An absent list lets each branch through, while an empty one removes them all.
        if (listed && std::find(listed->begin(), listed->end(), worktree.branch) == listed->end())
            continue;
        names.push_back(worktree.branch);
    }
    return names;
}

void BaseBranchPicker::rebuild() {
    // Clearing the menu would delete the action that is still emitting, for instance when the
    // caller answers a choice with selectionChanged(). The skipped call is made up for by the
    // rebuild queued after the trigger.
    if (triggering_)
        return;
    menu_->clear();
    auto selection = selection_ ? selection_() : std::nullopt;
    auto found = group();
    auto tint = palette().color(QPalette::ButtonText);
    auto branchIcon = SymbolIcons::icon("octicon-git-branch", tint);
    QString current;
    bool hasCurrent = false;
    auto entry = [&](const QString& title, std::optional<std::string> tag, const QIcon& icon) {
        auto* action = menu_->addAction(icon, title);
        action->setCheckable(true);
        // Two empty optionals compare equal, so having no selection checks the default entry.
        bool chosen = tag == selection;
        action->setChecked(chosen);
        if (chosen) {
            current = title;
            hasCurrent = true;
        }
        // The tag is captured by value because the click comes long after this call has returned.
        connect(action, &QAction::triggered, this, [this, tag] {
            // The menu's actions are replaced only once this one has finished triggering.
            triggering_ = true;
            if (choose_)
                choose_(tag);
            triggering_ = false;
            QMetaObject::invokeMethod(this, &BaseBranchPicker::rebuild, Qt::QueuedConnection);
        });
    };

    // The tag stays empty even when the title shows a real branch name, so picking this entry
    // reports no branch to the caller rather than that name.
    entry(found && found->defaultBranch ? menuText(*found->defaultBranch) : QString::fromLatin1(defaultTitle),
          std::nullopt, branchIcon);
    auto worktrees = worktreeBranches(found, branches_);
    if (!worktrees.empty()) {
        menu_->addSection(QStringLiteral("Worktrees"));
        for (const auto& name : worktrees)
            entry(menuText(name), name, branchIcon);
    }
    // With "fix" and "old" listed and worktrees on "fix" and "gone", the Worktrees section shows
    // "fix", this one shows "old", and "gone" appears in neither.
    if (branches_) {
        std::vector<std::string> others;
        for (const auto& name : *branches_)
            if (std::find(worktrees.begin(), worktrees.end(), name) == worktrees.end())
                others.push_back(name);
        if (!others.empty()) {
            menu_->addSection(QStringLiteral("Other branches"));
            for (const auto& name : others)
                entry(menuText(name), name, branchIcon);
        }
        // Judged only once the list is known, so a selection is not called missing while branches
        // are still being fetched. The entry's tag equals the selection, so the button shows the
        // suffix too.
        if (selection && std::find(branches_->begin(), branches_->end(), *selection) == branches_->end())
            entry(menuText(*selection) + QString::fromLatin1(missingSuffix), selection,
                  SymbolIcons::icon("exclamationmark.triangle", tint));
    } else if (repository_) {
        auto* listing = menu_->addAction(QString::fromUtf8(listingTitle));
        listing->setEnabled(false);
    }
    // The closed control shows the current entry only; none while it is not known yet.
    setText(hasCurrent ? current : QString());
    setIcon(hasCurrent ? branchIcon : QIcon());
}

void BaseBranchPicker::startReload() {
    // Each reload gets a new number. If run 1 is still waiting when the repository changes, run 2
    // starts, and the answer to run 1 is dropped because 1 no longer equals run_.
    reload(QPointer<BaseBranchPicker>(this), ++run_);
}

// Static, with a guarded pointer, because the picker can be destroyed while the listing is
// awaited.
QCoro::Task<> BaseBranchPicker::reload(QPointer<BaseBranchPicker> picker, std::uint64_t run) {
    if (!picker)
        co_return;
    // Cleared before the redraw, so branches of the previous repository are not offered for the
    // new one.
    picker->branches_.reset();
    picker->rebuild();
    if (!picker->repository_ || !picker->model_)
        co_return;
    QPointer<DashboardModel> model = picker->model_;
    auto listing = model->baseBranches(*picker->repository_);
    auto branches = co_await listing;
    // A picker gone, or moved on to another repository, drops the answer.
    if (!picker || picker->run_ != run)
        co_return;
    picker->branches_ = std::move(branches);
    picker->rebuild();
}

} // namespace corvanta
