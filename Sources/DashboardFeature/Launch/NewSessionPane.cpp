/*
 * Builds the form for starting an agent in a new worktree and turns its submission into a launch
 * request on the model. The chosen repository is held here, while the base branch and the preset
 * repository live in the model, so changes arrive both from the picker and from model signals.
 * Both routes meet in setRepository, which passes a new value on to the form, the base picker and
 * the combo box. The list of repositories is read in the background and fills the picker later.
 * Launches run in a static coroutine that does not need the pane.
 */
#include "DashboardFeature/Launch/NewSessionPane.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Launch/BaseBranchPicker.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Lets repositories be compared by path alone: a renamed one still matches, and two absent ones
// are equal.
std::optional<std::string> pathOf(const std::optional<Repository>& repository) {
    return repository ? std::optional(repository->path) : std::nullopt;
}

} // namespace

NewSessionPane::NewSessionPane(DashboardModel& model, ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), model_(&model), defaults_(defaults), repository_(model.newSessionRepository()) {
    tasks_ = new ViewTasks(this);
    setMaximumWidth(maximumWidth);
    auto* column = new QVBoxLayout(this);
    auto margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    column->setContentsMargins(margin, 3, margin, margin);
    column->setSpacing(10);

    title_ = new QLabel(QString::fromLatin1(title), this);
    title_->setTextFormat(Qt::PlainText);
    column->addWidget(title_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QStringLiteral("Repository"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Qt emits activated for the user's choices only, not for setCurrentIndex. Row 0 is the
    // "Choose repository" entry and clears the choice.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (filling_)
            return;
        auto path = picker_->itemData(index).toString().toStdString();
        std::optional<Repository> chosen;
        if (index > 0) {
            for (const auto& repository : listed_)
                if (repository.path == path)
                    chosen = repository;
            // fillPicker also offers the current repository when the listing lacks it, so that
            // entry has to be found here too.
            if (!chosen && repository_ && repository_->path == path)
                chosen = repository_;
        }
        setRepository(chosen);
    });
    row->addWidget(picker_, 0, Qt::AlignVCenter);

    QPointer<DashboardModel> bound = model_;
    // Made before the form, whose source callback reaches for baseBranch_. The base itself is read
    // from and written to the model, so it has no second copy in the pane.
    baseBranch_ = new BaseBranchPicker(
        model, repository_, std::nullopt, [bound] { return bound ? bound->newSessionBase() : std::nullopt; },
        [bound](std::optional<std::string> base) {
            if (bound)
                bound->setNewSessionBase(std::move(base));
        },
        defaults_.store(), this);
    row->addWidget(baseBranch_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);

    QPointer<NewSessionPane> self(this);
    form_ = new AgentSessionForm(
        model, defaults_, repository_, std::nullopt, QString::fromLatin1(submitTitle),
        QString::fromLatin1(submitHelp),
        [self](PromptSource source) {
            if (!self)
                return;
            self->source_ = source;
            self->baseBranch_->setUnavailableReason(source == PromptSource::pullRequest
                                                        ? std::optional<std::string>(pullRequestReason)
                                                        : std::nullopt);
        },
        [self, bound](AgentSessionForm::Submission submission) {
            // The repository as the pane has it at the moment of the submit.
            return start(bound, self ? self->repository_ : std::nullopt, std::move(submission));
        },
        this);
    column->addWidget(form_);
    column->addStretch(1);

    auto fonts = [this] {
        InterfaceStyle style(defaults_.store());
        title_->setFont(style.font(TextStyle::subheadline, QFont::DemiBold));
        baseBranch_->setFont(NameStyle(defaults_.store()).font());
    };
    fonts();
    onFontChange(defaults_, this, fonts);

    connect(model_, &DashboardModel::newSessionRepositoryChanged, this, &NewSessionPane::presetChanged);
    connect(model_, &DashboardModel::newSessionBaseChanged, baseBranch_, &BaseBranchPicker::selectionChanged);
    // The picker shows the preset at once; the listing adds the rest when it arrives.
    fillPicker();
    listRepositories();
}

std::optional<Repository> NewSessionPane::resolvedPreset() const {
    if (!model_ || !model_->newSessionRepository())
        return std::nullopt;
    const auto& preset = *model_->newSessionRepository();
    // The repository as listed now, so a renamed one shows its current name.
    for (const auto& repository : listed_)
        if (repository.path == preset.path)
            return repository;
    // Before the listing arrives, or when it lacks the path, the preset stands as given.
    return preset;
}

void NewSessionPane::setRepository(std::optional<Repository> repository) {
    if (repository == repository_)
        return;
    repository_ = std::move(repository);
    repositoryChanged();
}

void NewSessionPane::presetChanged() {
    // A cleared preset leaves the current repository in place; fillPicker below then unlocks the
    // picker.
    if (auto resolved = resolvedPreset())
        setRepository(resolved);
    // Needed even when the repository is the same, since setRepository then returns early without
    // selecting anything.
    if (model_)
        model_->selectMainCheckout(repository_);
    fillPicker();
}

// The base is dropped when the repository's path differs from the preset's. With a preset at /a, a
// renamed /a from the listing keeps the base; with no preset, picking /b clears it.
void NewSessionPane::repositoryChanged() {
    if (model_) {
        model_->selectMainCheckout(repository_);
        // A base chosen for another repository does not carry over.
        if (pathOf(repository_) != pathOf(model_->newSessionRepository()))
            model_->setNewSessionBase(std::nullopt);
    }
    form_->setRepository(repository_);
    baseBranch_->setRepository(repository_);
    fillPicker();
}

void NewSessionPane::fillPicker() {
    filling_ = true;
    picker_->clear();
    picker_->addItem(QString::fromLatin1(chooseRepository), QString());
    std::vector<Repository> entries = listed_;
    if (repository_ && std::none_of(entries.begin(), entries.end(),
                                    [&](const Repository& r) { return r.path == repository_->path; }))
        entries.push_back(*repository_);
    // Row 0 stays current when no repository is chosen.
    int current = 0;
    for (const auto& repository : entries) {
        // Names come from folders and remotes: a combo box shows them as plain text.
        picker_->addItem(QString::fromStdString(repository.fullName.value_or(repository.name)),
                         QString::fromStdString(repository.path));
        // The entry just added is the last one. With /a, /b and /c listed and /b chosen, the count
        // is 3 after adding /b, because row 0 is taken, so current becomes 2.
        if (repository_ && repository.path == repository_->path)
            current = picker_->count() - 1;
    }
    picker_->setCurrentIndex(current);
    bool fixed = model_ && model_->newSessionRepository().has_value();
    picker_->setEnabled(!fixed);
    hoverHelp(picker_, QString::fromLatin1(fixed ? fixedHelp : chooserHelp));
    filling_ = false;
}

void NewSessionPane::listRepositories() {
    // The returned task is dropped: QCoro starts it at once and it runs on by itself.
    listing(QPointer<NewSessionPane>(this));
}

QCoro::Task<> NewSessionPane::listing(QPointer<NewSessionPane> pane) {
    if (!pane || !pane->model_)
        co_return;
    try {
        // The repositories folder is read off the main thread.
        auto reading =
            pane->tasks_->run([service = pane->model_->service()] { return service.repositories(); });
        // If the read throws, listed_ stays empty and hasListed_ stays false.
        auto repositories = co_await reading;
        // Stored before resolvedPreset runs, which searches it.
        pane->listed_ = std::move(repositories);
        pane->hasListed_ = true;
        if (auto resolved = pane->resolvedPreset())
            pane->setRepository(resolved);
        // Called again because setRepository skips the refill when the repository has not changed.
        pane->fillPicker();
    } catch (const ViewGone&) {
    } catch (const std::exception&) {
        // An unreadable folder lists nothing; the picker keeps what it shows.
    }
}

// The parameters are taken by value so that the coroutine keeps them in its own frame across the
// awaits, after the caller has returned. One check of the model is enough, as nothing touches it
// after a co_await.
QCoro::Task<> NewSessionPane::start(QPointer<DashboardModel> model, std::optional<Repository> repository,
                                    AgentSessionForm::Submission s) {
    if (!model || !repository)
        co_return;
    // Read now, at the submit, not when the pane opened.
    auto base = model->newSessionBase();
    switch (s.source) {
    case PromptSource::prompt: {
        auto launch = model->createSession(*repository, s.prompt, s.agent, s.options, base);
        co_await launch; // a failure stays on the placeholder row
        break;
    }
    case PromptSource::issue: {
        // An issue without a number ends here with nothing launched; a pull request without a
        // number and an advisory without its ID do the same below.
        if (!s.number)
            co_return;
        auto launch =
            model->createSessionFromIssue(*s.number, *repository, s.context, s.agent, s.options, base);
        co_await launch;
        break;
    }
    case PromptSource::pullRequest: {
        if (!s.number)
            co_return;
        // The pull request's own branch is checked out: no base.
        auto launch =
            model->createSessionFromPullRequest(*s.number, *repository, s.context, s.agent, s.options);
        co_await launch;
        break;
    }
    case PromptSource::advisory: {
        if (!s.ghsaID)
            co_return;
        auto launch =
            model->createSessionFromAdvisory(*s.ghsaID, *repository, s.context, s.agent, s.options, base);
        co_await launch;
        break;
    }
    }
}

} // namespace corvanta
