/*
 * Builds a repository's header line once and afterwards changes its widgets in place. The
 * constructor creates the two buttons with their contents, then runs the same two functions that
 * later updates use: one for colours, one for texts, visibility and chevron angle. A new group or
 * expansion state comes in through the setter, and a palette change comes in as an event. Clicks
 * are passed to the two callbacks; the header does not flip its own expansion state, but waits to
 * be told the new one.
 */
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/OwnerAvatar.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/Controls/SidebarIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace corvanta {

// Both callbacks are called without a test for emptiness, so they must be set. Fonts are read from
// the defaults here and not again later.
RepositoryHeader::RepositoryHeader(const RepositoryGroup& group, bool isExpanded,
                                   const UserDefaults& defaults, OwnerAvatarStore& avatars,
                                   std::function<void()> onToggle, std::function<void()> onNewSession,
                                   QWidget* parent)
    : QWidget(parent), group_(group), isExpanded_(isExpanded) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 16, 0);
    line->setSpacing(4);

    expansion_ = new ChromelessButton(this);
    // The button reaches 6 points further on the leading side; the label keeps its place.
    expansion_->contentLayout()->setContentsMargins(6, 4, 0, 4);
    chevron_ = new SidebarIcon("chevron.right", 4, isExpanded ? 90 : 0, defaults, expansion_, expansion_);
    // The chevron's box is shrunk by 4 points on every side so it takes no extra room.
    expansion_->contentLayout()->addWidget(chevron_);
    expansion_->contentLayout()->setSpacing(4);
    auto* avatar = new OwnerAvatar(group.repository.owner(), 14, avatars, expansion_);
    avatar->setFixedSize(14, 14);
    expansion_->contentLayout()->addWidget(avatar);
    // Name and count start out empty and get their text from the update at the end.
    name_ = OutsideText::label(QString(), expansion_);
    name_->setFont(RepositoryStyle(defaults).font());
    expansion_->contentLayout()->addWidget(name_);
    count_ = OutsideText::label(QString(), expansion_);
    count_->setFont(InterfaceStyle(defaults).font(TextStyle::caption));
    hoverHelp(count_, QStringLiteral("Worktrees beyond the default branch"));
    expansion_->contentLayout()->addWidget(count_);
    connect(expansion_, &QAbstractButton::clicked, this, [onToggle] { onToggle(); });
    line->addWidget(expansion_);

    newSession_ = new ChromelessButton(this);
    plus_ = new SidebarIcon("plus", 4, 0, defaults, newSession_, newSession_);
    newSession_->contentLayout()->addWidget(plus_);
    hoverHelp(newSession_, QStringLiteral("Start a new agent session in this repository"));
    connect(newSession_, &QAbstractButton::clicked, this, [onNewSession] { onNewSession(); });
    line->addWidget(newSession_);
    // The stretch takes the spare width, which keeps both buttons together at the leading side.
    line->addStretch(1);
    // These two touch labels and icons made above, so they have to stay after them.
    recolour();
    show_();
}

// Recolouring sets the palette of the count label, not of the header, so it does not trigger this
// branch again.
void RepositoryHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void RepositoryHeader::recolour() {
    const auto secondary = InterfaceColors::secondaryLabel(palette());
    // Starts from the label's own palette so that roles other than the text colour are kept.
    auto countPalette = count_->palette();
    countPalette.setColor(QPalette::WindowText, secondary);
    count_->setPalette(countPalette);
    plus_->setColour(secondary);
}

// One is taken off for the main checkout. Four rows with one host directory among them make 3
// worktrees and a count of 2; a lone main checkout gives 0 and an empty group gives -1, and both
// return nothing.
std::optional<int> RepositoryHeader::worktreeCount(const RepositoryGroup& group) {
    const auto worktrees =
        std::count_if(group.items.begin(), group.items.end(),
                      [](const WorktreeItem& item) { return !item.worktree.isHostDirectory; });
    const int beyond = static_cast<int>(worktrees) - 1;
    return beyond >= 1 ? std::optional(beyond) : std::nullopt;
}

// Compares by value, so passing an equal group again costs no widget update and returns false.
bool RepositoryHeader::setGroup(const RepositoryGroup& group, bool isExpanded) {
    if (group == group_ && isExpanded == isExpanded_)
        return false;
    group_ = group;
    isExpanded_ = isExpanded;
    show_();
    return true;
}

void RepositoryHeader::show_() {
    const auto name = QString::fromStdString(group_.repository.name);
    OutsideText::setText(name_, name);
    const auto count = worktreeCount(group_);
    // With no count the label is both emptied and hidden; hidden widgets take no room in the
    // layout, so no gap is left after the name.
    OutsideText::setText(count_, count ? QStringLiteral("(%1)").arg(*count) : QString());
    count_->setVisible(count.has_value());
    chevron_->setRotation(isExpanded_ ? 90 : 0);
    hoverHelp(expansion_, (isExpanded_ ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + name);
    newSession_->setAccessibleName(QStringLiteral("New session in ") + name);
}

} // namespace corvanta
