/*
 * Builds a settings page of location rows, steppers and check boxes over one shared key store. An
 * edit reaches the store through the setter lambdas and toggled handlers, and a change to the
 * cadence or sleep keys comes back through the onChange callbacks. The performance switch differs:
 * its state is read from PerformanceLog, so it is re-read after a toggle and whenever the page is
 * shown. Check boxes are set from code with their signals blocked, so that showing a value never
 * writes it.
 */
#include "Settings/AdvancedSettingsPane.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsStepper.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

namespace corvanta {
namespace {

// The page layout is already installed on the pane, so widgets added later to the returned form
// get the pane as their parent and owner.
QFormLayout* addSection(QVBoxLayout* page, const QString& title) {
    page->addWidget(makeSettingsHeader(title));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setContentsMargins(12, 0, 0, 12);
    page->addLayout(form);
    return form;
}

// Cuts the fraction off instead of rounding: 47.9 reads "47 s". Only the label changes, the value
// itself stays as it is.
QString wholeSeconds(double value) {
    return QString::number(static_cast<long long>(std::trunc(value))) + QStringLiteral(" s");
}

} // namespace

AdvancedSettingsPane::AdvancedSettingsPane(ObservableDefaults& defaults,
                                           std::function<WorkspacePaths()> paths, DirectoryChooser chooser,
                                           QWidget* parent)
    : QWidget(parent), defaults_(defaults), paths_(std::move(paths)) {
    auto* page = new QVBoxLayout(this);
    // The lambdas below hold a reference to this store, not a copy, so the store must outlive the
    // pane.
    UserDefaults& store = defaults_.store();

    QFormLayout* locations = addSection(page, QStringLiteral("Locations"));
    // The fallback is a function, not a string, so each call asks paths_ again and follows a
    // workspace that has moved since the pane was built.
    repositories_ = new LocationRow(
        QStringLiteral("Repositories"),
        [this] { return QString::fromStdString(paths_().sharedWorkspace + "/repositories"); },
        AppSettings::repositoriesDirectoryKey, defaults_, chooser);
    // The chooser is moved here because this is its last use; the row above has to be built first,
    // while the chooser still holds its function.
    worktrees_ = new LocationRow(
        QStringLiteral("Worktrees"),
        [this] { return QString::fromStdString(paths_().sharedWorkspace + "/worktrees"); },
        AppSettings::worktreesDirectoryKey, defaults_, std::move(chooser));
    locations->addRow(QStringLiteral("Repositories"), repositories_);
    locations->addRow(QStringLiteral("Worktrees"), worktrees_);
    locations->addRow(makeSettingsCaption(QStringLiteral(
        "Where checkouts and worktrees live; the defaults are the shared workspace's own directories. Takes "
        "effect on the next refresh; the bundled corvanta command keeps the defaults.")));

    QFormLayout* cadence = addSection(page, QStringLiteral("Cadence"));
    // The poll interval is stored as an integer, so the setter drops any fraction before writing,
    // while the getter widens the number to the double the stepper works with.
    poll_ = new SettingsStepper(
        {2, 60, 1},
        {[&store] { return static_cast<double>(AppSettings::pollInterval(store)); },
         [&store](double value) {
             store.set(AppSettings::pollIntervalKey, static_cast<std::int64_t>(value));
         },
         [](double value) { return QString::number(static_cast<long long>(value)) + QStringLiteral(" s"); }});
    // Unlike the poll interval this one is stored as a double, which is why its label goes through
    // wholeSeconds.
    stack_ = new SettingsStepper({15, 600, 15},
                                 {[&store] { return AppSettings::stackInterval(store); },
                                  [&store](double value) { store.set(AppSettings::stackIntervalKey, value); },
                                  wholeSeconds});
    cadence->addRow(QStringLiteral("Refresh every"), poll_);
    cadence->addRow(makeSettingsCaption(
        QStringLiteral("How often quolt, git and transcripts are re-read while the "
                       "window is visible; hidden windows drop to a minute regardless.")));
    cadence->addRow(QStringLiteral("Re-derive stacks every"), stack_);
    cadence->addRow(makeSettingsCaption(QStringLiteral(
        "How long a derived branch stack is trusted; lone branches wait five times as long.")));

    QFormLayout* machine = addSection(page, QStringLiteral("Machine"));
    sleep_ = new QCheckBox(QStringLiteral("Keep the computer awake while agents or shells run"));
    machine->addRow(sleep_);
    machine->addRow(
        makeSettingsCaption(QStringLiteral("Blocks idle sleep only; closing the lid still sleeps.")));
    performance_ = new QCheckBox(QStringLiteral("Performance log"));
    machine->addRow(performance_);
    machine->addRow(makeSettingsCaption(
        QStringLiteral("Records every process, network call and cache decision to the shared log.")));
    page->addStretch();

    connect(sleep_, &QCheckBox::toggled, this,
            [&store](bool on) { store.set(AppSettings::inhibitsSleepKey, on); });
    // The log is switched first and the box is then set from what the log reports, so the box
    // shows the log's real state even if that differs from the click.
    connect(performance_, &QCheckBox::toggled, this, [this](bool on) {
        PerformanceLog::setEnabled(on);
        // Counts toggles that reach this handler. Refreshes from code do not raise it, because
        // they block the signal.
        ++logGeneration_;
        refreshPerformanceSwitch();
    });
    // Each stepper key refreshes just its own stepper, while the sleep key re-reads the whole
    // page.
    defaults_.onChange(AppSettings::pollIntervalKey, this, [this] { poll_->refresh(); });
    defaults_.onChange(AppSettings::stackIntervalKey, this, [this] { stack_->refresh(); });
    defaults_.onChange(AppSettings::inhibitsSleepKey, this, [this] { refresh(); });
    // Fills the controls for the first time, once they all exist and are connected.
    refresh();
}

void AdvancedSettingsPane::refresh() {
    repositories_->refresh();
    worktrees_->refresh();
    poll_->refresh();
    stack_->refresh();
    {
        // Without the blocker a changed box would emit toggled and write the value just read back
        // to its key.
        QSignalBlocker blocker(sleep_);
        sleep_->setChecked(AppSettings::inhibitsSleep(defaults_.store()));
    }
    refreshPerformanceSwitch();
}

void AdvancedSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The fallbacks follow the workspace as it is now, and the log switch whatever flipped it meanwhile.
    refresh();
}

void AdvancedSettingsPane::refreshPerformanceSwitch() {
    // Without the blocker setChecked could emit toggled, and that handler would switch the log,
    // raise logGeneration_ and call this method again.
    QSignalBlocker blocker(performance_);
    performance_->setChecked(PerformanceLog::isEnabled());
}

} // namespace corvanta
