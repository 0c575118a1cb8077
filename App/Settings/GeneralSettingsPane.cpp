/*
 * Builds the page for new-session options, commit signing and the browser for links, all kept in
 * one key store. The agent pickers reach their keys through getter and setter bindings; the check
 * box and browser list write from their own handlers and are re-read when their keys change. The
 * browser list is filled on the first show, so until then it holds just the default row.
 */
#include "Settings/GeneralSettingsPane.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Settings/SettingsLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvanta {
namespace {

// The form joins the page before it is returned, so the pane takes ownership of the widgets in
// rows added later.
QFormLayout* addSection(QVBoxLayout* page, const QString& title) {
    page->addWidget(makeSettingsHeader(title));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setContentsMargins(12, 0, 0, 12);
    page->addLayout(form);
    return form;
}

} // namespace

GeneralSettingsPane::GeneralSettingsPane(DashboardModel& dashboard, ObservableDefaults& defaults,
                                         BrowserSource browsers, QWidget* parent)
    : QWidget(parent), defaults_(defaults), browserSource_(std::move(browsers)) {
    auto* page = new QVBoxLayout(this);
    // The bindings and handlers below refer to this store and do not copy it, so it must outlive
    // the pane.
    UserDefaults& store = defaults_.store();

    QFormLayout* sessions = addSection(page, QStringLiteral("New sessions"));
    // Every word but "codex" reads as Claude; the stored word stays until an agent is picked.
    Binding<AgentKind> agent{[&store] {
                                 return store.string(agentKindKey).value_or("") == "codex"
                                            ? AgentKind::codexCLI
                                            : AgentKind::claudeCode;
                             },
                             [&store](AgentKind kind) {
                                 store.set(agentKindKey, UserDefaults::Value(std::string(rawValue(kind))));
                             }};
    // For the model and the effort, an unset key reads the same as an empty string.
    Binding<std::string> model{
        [&store] { return store.string(agentModelKey).value_or(""); },
        [&store](std::string value) { store.set(agentModelKey, UserDefaults::Value(value)); }};
    Binding<std::string> effort{
        [&store] { return store.string(agentEffortKey).value_or(""); },
        [&store](std::string value) { store.set(agentEffortKey, UserDefaults::Value(value)); }};
    // A QPointer turns null when the dashboard is destroyed, so pickers that outlive it get an
    // empty set of choices and do not follow a dangling pointer.
    QPointer<DashboardModel> choicesModel = &dashboard;
    pickers_ = new AgentOptionPickers(
        std::move(agent), std::move(model), std::move(effort),
        [choicesModel](AgentKind kind) {
            return choicesModel ? choicesModel->launchChoices(kind) : AgentChoices{};
        },
        true, this);
    sessions->addRow(pickers_);
    sessions->addRow(makeSettingsCaption(QString::fromUtf8(newSessionsCaption)));

    QFormLayout* signing = addSection(page, QStringLiteral("Signing"));
    signing_ = new QCheckBox(QStringLiteral("Require signed commits"));
    signing->addRow(signing_);
    signing->addRow(makeSettingsCaption(QString::fromUtf8(signingCaption)));

    QFormLayout* links = addSection(page, QStringLiteral("Links"));
    browser_ = new QComboBox;
    // This row has to stay first: showBrowser() falls back to index 0 when it finds no match.
    browser_->addItem(QString::fromUtf8(defaultBrowserTitle), QString());
    links->addRow(QStringLiteral("Ctrl-click opens"), browser_);
    links->addRow(makeSettingsCaption(QString::fromUtf8(linksCaption)));
    page->addStretch();

    connect(signing_, &QCheckBox::toggled, this,
            [&store](bool on) { store.set(AppSettings::requireSignedCommitsKey, on); });
    // activated reports only the user's picks, so selecting a row from code stores nothing. The
    // stored value is the item's data, the browser's path, and not the name on show.
    connect(browser_, &QComboBox::activated, this, [this, &store](int index) {
        store.set(AppSettings::externalBrowserKey,
                  UserDefaults::Value(browser_->itemData(index).toString().toStdString()));
    });
    // The pickers hold no link to the store beyond their bindings, so they are told here when one
    // of the three keys changes.
    for (const char* key : {agentKindKey, agentModelKey, agentEffortKey})
        defaults_.onChange(key, this, [this] { pickers_->boundValuesChanged(); });
    defaults_.onChange(AppSettings::requireSignedCommitsKey, this, [this] { refresh(); });
    defaults_.onChange(AppSettings::externalBrowserKey, this, [this] { showBrowser(); });
    // Sets the check box and the browser row. The browser source is not asked here but in
    // showEvent().
    refresh();
}

const std::vector<DesktopBrowser>& GeneralSettingsPane::browsers() {
    // The search runs on the first call and its result is kept for the run, so a browser installed
    // later is not listed until the next start.
    static const std::vector<DesktopBrowser> found = systemDesktopBrowsers();
    return found;
}

void GeneralSettingsPane::refresh() {
    {
        // Keeps setChecked from emitting toggled, which would write the value just read back to
        // its key.
        QSignalBlocker blocker(signing_);
        signing_->setChecked(AppSettings::requiresSignedCommits(defaults_.store()));
    }
    showBrowser();
}

void GeneralSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fillBrowsers();
    // The agent may have changed in a form meanwhile; the pickers repair what it does not offer.
    pickers_->boundValuesChanged();
    pickers_->resetUnavailableChoices();
}

void GeneralSettingsPane::fillBrowsers() {
    // Showing the page again must not add the browsers twice, and calling an empty std::function
    // would throw.
    if (browsersFilled_ || !browserSource_)
        return;
    // Has to be set before showBrowser() runs below, which adds an unlisted stored path only once
    // this flag is true.
    browsersFilled_ = true;
    // showBrowser() blocks the same box again. That nests correctly, as each blocker restores the
    // state it found.
    QSignalBlocker blocker(browser_);
    for (const auto& browser : browserSource_())
        browser_->addItem(QString::fromStdString(browser.name), QString::fromStdString(browser.path));
    showBrowser();
}

void GeneralSettingsPane::showBrowser() {
    auto stored =
        QString::fromStdString(defaults_.store().string(AppSettings::externalBrowserKey).value_or(""));
    // Rows are matched by path. Before the list is filled a stored path is not found and the
    // default row shows for the time being; adding the path that early would list the browser
    // twice once the source delivers it.
    int index = browser_->findData(stored);
    QSignalBlocker blocker(browser_);
    if (index < 0 && !stored.isEmpty() && browsersFilled_) {
        // A stored path no longer listed (or set by hand) stays shown and selectable.
        browser_->addItem(stored, stored);
        // The new row is the last one: with three rows before, the count is now 4 and the index 3.
        index = browser_->count() - 1;
    }
    // A path that is still unmatched gives -1, which would leave the box blank, so the default row
    // is selected.
    browser_->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace corvanta
