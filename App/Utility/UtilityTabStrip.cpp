/*
 * Builds the row of tab capsules and keeps it in step with the stored tab name, the unread error
 * count and the pointer. A click on a title only writes the default; the change handler then leads
 * through tabChanged to refresh, which works out the selection, hover, badge and close control
 * anew from current state. Capsules send enter and leave to the strip, which holds the single
 * hovered name. Font changes go through applyFonts, which ends in refresh as well.
 */
#include "Utility/UtilityTabStrip.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "Utility/PlainButton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace corvanta {

// One tab's capsule: its title button and, for the Shell tab, the shell controls. It tells the strip
// when the pointer enters or leaves it.
class UtilityTabGroup : public QWidget {
public:
    UtilityTabGroup(UtilityTab tab, UtilityTabStrip& strip) : QWidget(&strip), tab_(tab), strip_(strip) {
        setObjectName(QString::fromStdString("utilityTab-" + UtilityTabs::rawValue(tab)));
        setAttribute(Qt::WA_Hover);
    }

    // Both flags are written by the strip's refresh, which then asks for a repaint; the group
    // itself only reads them while painting.
    bool isSelected = false;
    bool isHovered = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TabCapsule::paint(painter, QRectF(rect()), isSelected, isHovered, palette());
    }
    // The group does not set its own flag here: the strip decides which tab counts as hovered, so
    // that two capsules are not highlighted at once.
    void enterEvent(QEnterEvent*) override { strip_.setHovered(tab_, true); }
    void leaveEvent(QEvent*) override { strip_.setHovered(tab_, false); }

private:
    UtilityTab tab_;
    UtilityTabStrip& strip_;
};

UtilityTabStrip::UtilityTabStrip(std::function<void()> onOpenShell, std::function<void()> onCloseShells,
                                 ObservableDefaults& defaults, ErrorLog& errorLog, QWidget* parent)
    : QWidget(parent), onOpenShell_(std::move(onOpenShell)), onCloseShells_(std::move(onCloseShells)),
      defaults_(defaults), errorLog_(errorLog) {
    setObjectName(QStringLiteral("utilityTabStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (auto tab : UtilityTabs::allCases) {
        auto* group = new UtilityTabGroup(tab, *this);
        auto* groupRow = new QHBoxLayout(group);
        groupRow->setContentsMargins(0, 0, 0, 0);
        groupRow->setSpacing(0);
        auto* button = new PlainButton(group);
        button->setObjectName(QString::fromStdString("utilityTabButton-" + UtilityTabs::rawValue(tab)));
        button->setTitle(UtilityTabs::title(tab));
        button->setAccessibleName(UtilityTabs::title(tab));
        // The shell controls sit against the Shell title.
        button->setPadding(QMargins(8, 3, tab == UtilityTab::shell ? 0 : 8, 3));
        hoverHelp(button, UtilityTabs::help(tab), UtilityTabs::shortcutHint(tab));
        // Nothing is redrawn directly by the click. The selection moves when the stored value's
        // change reaches tabChanged, the same way as for a write made elsewhere.
        connect(button, &QAbstractButton::clicked, this,
                [this, tab] { defaults_.store().set(UtilityTabTarget::key, UtilityTabs::rawValue(tab)); });
        groupRow->addWidget(button);
        if (tab == UtilityTab::shell) {
            openShell_ = new PlainButton(group);
            openShell_->setObjectName(QStringLiteral("openShell"));
            openShell_->setSymbol("plus");
            openShell_->setAccessibleName(QStringLiteral("New shell"));
            openShell_->setPadding(QMargins(8, 3, 8, 3));
            hoverHelp(openShell_, QStringLiteral("Open another shell in this worktree"),
                      QStringLiteral("Ctrl+Shift+T"));
            connect(openShell_, &QAbstractButton::clicked, this, [this] {
                // The Shell tab is stored as selected before the action runs. The action is looked
                // up at click time, so one replaced through setOnOpenShell takes effect without a
                // new connection.
                defaults_.store().set(UtilityTabTarget::key, UtilityTabs::rawValue(UtilityTab::shell));
                if (onOpenShell_)
                    onOpenShell_();
            });
            groupRow->addWidget(openShell_);
            closeShells_ = new PlainButton(group);
            closeShells_->setObjectName(QStringLiteral("closeShells"));
            closeShells_->setSymbol("xmark");
            closeShells_->setAccessibleName(QStringLiteral("Close all shells"));
            closeShells_->setPadding(QMargins(0, 3, 8, 3));
            hoverHelp(closeShells_,
                      QStringLiteral("End all shells and their processes in this worktree immediately"));
            connect(closeShells_, &QAbstractButton::clicked, this, [this] {
                // Taken first: closing the shells may rebuild what holds the action.
                if (auto action = onCloseShells_)
                    action();
            });
            groupRow->addWidget(closeShells_);
        }
        // The maps only refer to the widgets; Qt's parent chain owns them. refresh and applyFonts
        // rely on the entries and on both shell controls, so the loop has to finish before either
        // runs.
        groups_[tab] = group;
        buttons_[tab] = button;
        row->addWidget(group);
    }
    row->addStretch(1);

    // Subscribed after the widgets exist, since the handlers use them. The applyFonts call below
    // also gives the strip its first full refresh.
    defaults_.onChange(UtilityTabTarget::key, this, [this] { tabChanged(); });
    onFontChange(defaults_, this, [this] { applyFonts(); });
    connect(&errorLog_, &ErrorLog::changed, this, [this] { refresh(); });
    applyFonts();
}

// Whether an action is present decides if the close control shows, so replacing it needs a
// refresh.
void UtilityTabStrip::setOnCloseShells(std::function<void()> action) {
    onCloseShells_ = std::move(action);
    refresh();
}

// Only a missing value turns into review here. An unknown stored name is returned as it stands,
// and no capsule matches it until tabChanged replaces it.
std::string UtilityTabStrip::selectedName() const {
    return defaults_.store().string(UtilityTabTarget::key).value_or("review");
}

void UtilityTabStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (hasBeenShown_)
        return;
    // Set before the call, because tabChanged replaces an unknown name only when this flag is
    // true. Later shows return early.
    hasBeenShown_ = true;
    tabChanged();
}

void UtilityTabStrip::tabChanged() {
    // A stored name that is no tab becomes the review tab once the strip has been seen.
    if (hasBeenShown_ && !UtilityTabs::make(selectedName())) {
        // The new value is a valid name, so the change it causes passes the check above and goes
        // on to refresh instead of writing again.
        defaults_.store().set(UtilityTabTarget::key, UtilityTabs::rawValue(UtilityTab::review));
        return; // the write comes back as a change
    }
    refresh();
}

// Moving from Editor to Shell may deliver Shell's enter first: hovered_ becomes "shell", and
// Editor's later leave does not match it and clears nothing.
void UtilityTabStrip::setHovered(UtilityTab tab, bool entered) {
    auto name = UtilityTabs::rawValue(tab);
    if (entered)
        hovered_ = name;
    else if (hovered_ == name) // a leave after the next tab's enter keeps the new one
        hovered_.reset();
    refresh();
}

// Ends in refresh because the Messages badge receives its font there, together with its text.
void UtilityTabStrip::applyFonts() {
    TabStyle style(defaults_.store());
    for (auto& [tab, button] : buttons_)
        button->setLabelFont(style.font());
    openShell_->setLabelFont(style.font());
    closeShells_->setLabelFont(style.badge());
    refresh();
}

void UtilityTabStrip::refresh() {
    const auto selected = selectedName();
    for (auto& [tab, group] : groups_) {
        // The cast holds because the constructor puts only UtilityTabGroup objects into groups_.
        auto* capsule = static_cast<UtilityTabGroup*>(group);
        auto name = UtilityTabs::rawValue(tab);
        capsule->isSelected = selected == name;
        capsule->isHovered = hovered_ == name;
        capsule->update();
    }
    const int unread = errorLog_.unreadErrorCount();
    // A count of 3 shows as "3"; zero passes an empty string, so no number is left standing.
    buttons_.at(UtilityTab::errors)
        ->setBadge(unread > 0 ? QString::number(unread) : QString(), TabStyle(defaults_.store()).badge());
    closeShells_->setVisible(onCloseShells_ && selected == UtilityTabs::rawValue(UtilityTab::shell));
}

} // namespace corvanta
