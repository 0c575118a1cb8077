/*
 * Draws one pull request as two lines, with state, number, checks, badges and title above branch
 * and author, and optional action buttons at the right. Static helpers turn a summary into marks,
 * each an icon name, a tint and a help text, and the build methods turn the marks into widgets.
 * Icons are made without a colour and collected in tinted_; applyTints colours them after
 * construction and on palette changes. The summary is read at construction, so different data
 * needs a new row. Clicks go through the link opener of the environment.
 */
#include "PRFeature/Views/PullRequestRowView.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/ChecksStyle.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "PRFeature/Views/OneLineText.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int markSide = 12;
constexpr int actionIconSide = 14;

// Marks carry a tint instead of a finished colour, so the colour can be worked out again for
// another palette. The return after the switch covers a value outside the cases.
PullRequestRowView::Tint tintOf(NamedColour colour) {
    using Tint = PullRequestRowView::Tint;
    switch (colour) {
    case NamedColour::green:
        return Tint::green;
    case NamedColour::red:
        return Tint::red;
    case NamedColour::orange:
        return Tint::orange;
    case NamedColour::purple:
        return Tint::purple;
    case NamedColour::secondary:
        return Tint::secondary;
    }
    return Tint::secondary;
}

} // namespace

// Resolves a tint against the palette given, so the same mark suits light and dark appearances.
// Secondary text, blue and primary do not go through resolved, unlike the four other tints.
QColor PullRequestRowView::colour(Tint tint, const QPalette& palette) {
    switch (tint) {
    case Tint::green:
        return resolved(NamedColour::green, palette);
    case Tint::red:
        return resolved(NamedColour::red, palette);
    case Tint::orange:
        return resolved(NamedColour::orange, palette);
    case Tint::purple:
        return resolved(NamedColour::purple, palette);
    case Tint::blue:
        return InterfaceColors::blue(palette);
    case Tint::secondary:
        return InterfaceColors::secondaryLabel(palette);
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

// Icon and tint are asked for with the same three arguments, so that shape and colour describe the
// same state.
PullRequestRowView::Mark PullRequestRowView::stateMark(const PullRequestSummary& summary) {
    // The row is not the place for the queue: a queued pull request reads as open here.
    return Mark{ChecksStyle::stateOcticonName(summary.state, summary.isDraft, false),
                tintOf(ChecksStyle::stateColour(summary.state, summary.isDraft, false)), stateHelp(summary)};
}

// Draft matters only while the pull request is open; a closed draft reads "Closed pull request".
// Other states are turned from capitals into a word: "MERGED" becomes "Merged pull request".
QString PullRequestRowView::stateHelp(const PullRequestSummary& summary) {
    if (summary.state == "OPEN")
        return summary.isDraft ? QStringLiteral("Draft pull request") : QStringLiteral("Open pull request");
    QString word = QString::fromStdString(summary.state).toLower();
    // Indexing the first character needs a string that is not empty.
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word + QStringLiteral(" pull request");
}

// Returns nothing for a pull request without checks, and buildTitleLine then leaves the button
// out.
std::optional<PullRequestRowView::Mark> PullRequestRowView::checksMark(const PullRequestSummary& summary) {
    if (summary.checks.empty())
        return std::nullopt;
    // Promises a single run just when there is exactly one failing link; none or several lead to
    // the checks page. The click itself opens checksClickURL(), so this wording has to match what
    // that returns.
    QString help =
        summary.failingCheckLinks.size() == 1
            ? QStringLiteral("Open the one failing run in the Browser tab; Ctrl-click for the system "
                             "browser")
            : QStringLiteral("Open the checks page in the Browser tab; Ctrl-click for the system browser");
    return Mark{ChecksStyle::checksOcticonName, tintOf(ChecksStyle::colour(summary.checks)), help};
}

// The checks button shows only a coloured icon, so screen readers get the state in words.
QString PullRequestRowView::checksSpokenText(const PullRequestSummary& summary) {
    return QStringLiteral("Checks: ") + QString::fromStdString(summary.checksDescription());
}

// The order of the vector is the order on screen: review, mergeability, automerge, stack. The
// style helpers return no icon for values that deserve no badge.
std::vector<PullRequestRowView::Mark> PullRequestRowView::statusBadges(const PullRequestSummary& summary,
                                                                       int stackDepth) {
    std::vector<Mark> badges;
    if (auto review = ChecksStyle::reviewOcticonName(summary.reviewDecision))
        badges.push_back({*review, tintOf(ChecksStyle::reviewColour(summary.reviewDecision)),
                          QString::fromStdString(ChecksStyle::reviewHelp(summary.reviewDecision))});
    // Whether a pull request can be merged is of interest only while it is open.
    if (summary.state == "OPEN")
        if (auto mergeable = ChecksStyle::mergeableOcticonName(summary.mergeable))
            badges.push_back({*mergeable, tintOf(ChecksStyle::mergeableColour(summary.mergeable)),
                              QString::fromStdString(ChecksStyle::mergeableHelp(summary.mergeable))});
    if (summary.hasAutomerge)
        badges.push_back({"octicon-git-merge-queue", Tint::blue, QStringLiteral("Automerge enabled")});
    // A depth of 1 is a pull request on its own. A depth of 3 gives "Stacked: 3 pull requests
    // based on each other".
    if (stackDepth >= 2)
        badges.push_back({"octicon-stack", Tint::secondary,
                          QStringLiteral("Stacked: %1 pull requests based on each other").arg(stackDepth)});
    return badges;
}

// A missing author is treated like an empty name. The result is then empty, without the dot, and
// buildCaptionLine adds no label.
QString PullRequestRowView::authorText(const PullRequestSummary& summary) {
    auto name = ChecksStyle::authorDisplayName(summary.author.value_or(""));
    if (name.empty())
        return QString();
    return QStringLiteral("· ") + QString::fromStdString(name);
}

PullRequestRowView::PullRequestRowView(Inputs inputs, Environment environment, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), environment_(environment) {
    // Both are pointers that are used later without a check, and they must outlive the row.
    // Q_ASSERT does nothing in release builds, so the caller has to keep to this.
    Q_ASSERT(environment_.defaults && environment_.links);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* lines = new QWidget(this);
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(buildTitleLine());
    column->addWidget(buildCaptionLine());
    // With its width hint ignored, a long title cannot widen the row or push the actions out; the
    // lines take whatever width is left.
    lines->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(lines, 1, Qt::AlignVCenter);
    if (inputs_.showsActions)
        row->addWidget(buildActions(), 0, Qt::AlignVCenter);
    else if (inputs_.toolbarActions)
        inputs_.toolbarActions->deleteLater(); // taken over, and not shown
    // Has to follow the building of both lines and the actions, since it works on the icons and
    // buttons they created.
    applyTints();
}

PullRequestRowView::~PullRequestRowView() = default;

// Creates an icon and enters it in tinted_, which is how it gets its colour. The pointers stay
// valid because the icons are descendants of the row and are not removed before it goes.
Octicon* PullRequestRowView::markIcon(const Mark& mark, QWidget* parent) {
    auto* icon = new Octicon(mark.icon, std::nullopt, parent);
    // An icon without help lets the mouse through to what lies beneath; one with help must receive
    // the mouse for its tip to appear.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents, mark.help.isEmpty());
    if (!mark.help.isEmpty())
        hoverHelp(icon, mark.help);
    tinted_.emplace_back(icon, mark.tint);
    return icon;
}

// Lays the parts out from left to right at their natural width; the title comes last and takes the
// remaining space.
QWidget* PullRequestRowView::buildTitleLine() {
    const auto& summary = inputs_.summary;
    InterfaceStyle interface(*environment_.defaults);
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* state = markIcon(stateMark(summary), line);
    state->setObjectName(QStringLiteral("state"));
    layout->addWidget(state, 0, Qt::AlignVCenter);

    auto* number = new QToolButton(line);
    number->setObjectName(QStringLiteral("number"));
    number->setAutoRaise(true);
    number->setToolButtonStyle(Qt::ToolButtonTextOnly);
    number->setText(QStringLiteral("#%1").arg(summary.number));
    number->setFont(interface.font(TextStyle::headline));
    number->setCursor(Qt::PointingHandCursor);
    number->setFocusPolicy(Qt::NoFocus);
    hoverHelp(number,
              QStringLiteral("Open the pull request in the Browser tab; Ctrl-click for the Ctrl-click "
                             "browser set in Settings"));
    connect(number, &QToolButton::clicked, this, &PullRequestRowView::openPullRequest);
    layout->addWidget(number, 0, Qt::AlignVCenter);

    if (auto checks = checksMark(summary)) {
        auto* button = new QToolButton(line);
        button->setObjectName(QStringLiteral("checks"));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        // 12 + 6 makes a square of 18 pixels, so an icon of 12 placed at 3, 3 has a margin of 3 on
        // every side.
        button->setFixedSize(markSide + 6, markSide + 6);
        button->setAccessibleName(checksSpokenText(summary));
        hoverHelp(button, checks->help);
        auto* dot = new Octicon(checks->icon, std::nullopt, button);
        dot->setObjectName(QStringLiteral("checksDot"));
        // The icon lies on top of the button, so clicks have to pass through it.
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        dot->move(3, 3);
        // This icon is not made by markIcon, so it is entered for colouring by hand.
        tinted_.emplace_back(dot, checks->tint);
        connect(button, &QToolButton::clicked, this, &PullRequestRowView::openChecks);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }

    for (const auto& badge : statusBadges(summary, inputs_.stackDepth)) {
        // The stack badge is recognised by its icon name, which must stay the same as in
        // statusBadges, or the depth beside it would disappear.
        if (badge.icon == "octicon-stack") {
            auto* stack = new QWidget(line);
            stack->setObjectName(QStringLiteral("stackBadge"));
            auto* pair = new QHBoxLayout(stack);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(2);
            auto* icon = markIcon(badge, stack);
            icon->setObjectName(QStringLiteral("badge"));
            pair->addWidget(icon, 0, Qt::AlignVCenter);
            auto* depth = new OneLineText(QString::number(inputs_.stackDepth), Qt::ElideNone, stack);
            depth->setObjectName(QStringLiteral("stackDepth"));
            depth->setFont(interface.font(TextStyle::caption));
            depth->setSecondary(true);
            pair->addWidget(depth, 0, Qt::AlignVCenter);
            // The help is set on the pair as well as on its icon, so hovering over the number
            // shows it too.
            hoverHelp(stack, badge.help);
            layout->addWidget(stack, 0, Qt::AlignVCenter);
            continue;
        }
        auto* icon = markIcon(badge, line);
        icon->setObjectName(QStringLiteral("badge"));
        layout->addWidget(icon, 0, Qt::AlignVCenter);
    }

    auto* title = new OneLineText(QString::fromStdString(summary.title), Qt::ElideRight, line);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(interface.font(TextStyle::headline));
    // The text's length is left out of the layout's width, so the title is shortened on the right
    // when space runs out.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(title, 1, Qt::AlignVCenter);
    return line;
}

QWidget* PullRequestRowView::buildCaptionLine() {
    const auto& summary = inputs_.summary;
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Shortened in the middle, so the start and the end of a branch name stay readable.
    auto* branch = new OneLineText(QString::fromStdString(summary.headBranch), Qt::ElideMiddle, line);
    branch->setObjectName(QStringLiteral("branch"));
    branch->setFont(NameStyle(*environment_.defaults).font());
    branch->setSecondary(true);
    branch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(branch, 0, Qt::AlignVCenter);
    auto author = authorText(summary);
    if (!author.isEmpty()) {
        auto* label = new OneLineText(author, Qt::ElideRight, line);
        label->setObjectName(QStringLiteral("author"));
        label->setFont(InterfaceStyle(*environment_.defaults).font(TextStyle::callout));
        label->setSecondary(true);
        layout->addWidget(label, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, keeping branch and author together at the left.
    layout->addStretch(1);
    return line;
}

namespace {

// A bordered icon button of the action group.
QToolButton* actionButton(const char* name, const QString& spoken, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(spoken);
    button->setIconSize(QSize(actionIconSide, actionIconSide));
    button->setFocusPolicy(Qt::NoFocus);
    hoverHelp(button, help);
    return button;
}

} // namespace

// Edit and review appear only for an open pull request whose inputs supply the callback. The last
// place goes to the caller's toolbar actions if given, otherwise to a button that opens the
// browser.
QWidget* PullRequestRowView::buildActions() {
    const bool isOpen = inputs_.summary.state == "OPEN";
    auto* group = new QWidget(this);
    group->setObjectName(QStringLiteral("actions"));
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (inputs_.onEdit && isOpen) {
        auto* edit = actionButton("edit", QStringLiteral("Edit title and body"),
                                  QStringLiteral("Edit the title and body, to say what was actually pushed "
                                                 "before it merges"),
                                  group);
        // Only names the symbol; applyTints draws it in the current palette's colour.
        edit->setProperty("symbol", QStringLiteral("pencil"));
        connect(edit, &QToolButton::clicked, this, [onEdit = inputs_.onEdit] { onEdit(); });
        layout->addWidget(edit);
    }
    if (inputs_.onAskBot && isOpen)
        layout->addWidget(buildReviewControl());
    if (inputs_.toolbarActions) {
        // From here the group owns the supplied widget and deletes it along with the row.
        inputs_.toolbarActions->setParent(group);
        layout->addWidget(inputs_.toolbarActions);
    } else {
        auto* open =
            actionButton("openInBrowser", QStringLiteral("Open pull request in browser"),
                         QStringLiteral("Open the pull request in the Browser tab; Ctrl-click for the "
                                        "browser set in Settings"),
                         group);
        open->setProperty("symbol", QStringLiteral("safari"));
        connect(open, &QToolButton::clicked, this, &PullRequestRowView::openPullRequest);
        layout->addWidget(open);
    }
    return group;
}

void PullRequestRowView::openPullRequest() {
    environment_.links->open(inputs_.summary.url);
}

// The address comes from the summary, which picks the target that the help in checksMark
// describes.
void PullRequestRowView::openChecks() {
    environment_.links->open(inputs_.summary.checksClickURL());
}

// Can run any number of times: icons keep their names and get a new colour, and button icons are
// drawn again from their properties.
void PullRequestRowView::applyTints() {
    const QPalette colours = palette();
    for (auto [icon, tint] : tinted_)
        icon->set(icon->name(), colour(tint, colours));
    // The action buttons' symbols are drawn in the button text colour.
    for (auto* button : findChildren<QToolButton*>()) {
        // findChildren searches all levels, including supplied toolbar actions. Buttons without
        // the property, such as the number and the checks button, give an empty string and are
        // left as they are.
        auto symbol = button->property("symbol").toString();
        if (!symbol.isEmpty())
            button->setIcon(
                SymbolIcons::icon(symbol.toStdString(), button->property("primary").toBool()
                                                            ? colour(Tint::primary, colours)
                                                            : colours.color(QPalette::ButtonText)));
    }
}

// Icons hold fixed colours, so they would keep the old appearance after a switch between light and
// dark.
void PullRequestRowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTints();
}

void PullRequestRowView::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = contextMenu();
    // exec runs its own event loop until the menu closes, and the row may be replaced meanwhile.
    // After it, only the local menu and the event are used, no member of the row.
    menu->exec(event->globalPos());
    event->accept();
}

} // namespace corvanta
