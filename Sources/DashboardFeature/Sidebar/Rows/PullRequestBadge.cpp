/*
 * Lays out a pull request's number, status icons and stack place as a row of small child widgets.
 * The whole strip is thrown away and made anew by one rebuild, run from the constructor and
 * whenever the standing really changes. Number and checks are buttons whose clicks go through one
 * function to the link handler; the other items are plain icons or text with hover help. The pull
 * request is fixed at construction, so showing another one takes a new badge.
 */
#include "DashboardFeature/Sidebar/Rows/PullRequestBadge.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Styles/ChecksStyle.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

namespace {

// Links open in the Browser tab; with Ctrl held, in the system's browser.
const QString externalHint = QStringLiteral("; Ctrl-click for the system browser");

// A press on an icon or a number that is not a push button: no frame, no focus ring, the pointing hand.
ChromelessButton* linkButton(const QString& name, QWidget* parent) {
    // The fixed size policy keeps the pressable area at the size of its content instead of
    // stretching along the row.
    auto* button = new ChromelessButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

std::optional<QColor> colour(NamedColour named, const QPalette& palette) {
    // The secondary colour is the detail line's own, which an emphasized row changes.
    if (named == NamedColour::secondary)
        return std::nullopt;
    return resolved(named, palette);
}

} // namespace

// The rebuild comes last because it reads the stored values and fills the layout prepared above
// it.
PullRequestBadge::PullRequestBadge(PullRequestSummary pullRequest, StackStanding standing, QString stackHelp,
                                   QWidget* parent)
    : QWidget(parent), pullRequest_(std::move(pullRequest)), standing_(std::move(standing)),
      stackHelp_(std::move(stackHelp)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
    layout_->setAlignment(Qt::AlignVCenter);
    // One line at its natural size: it neither wraps nor gives way to the texts beside it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

// Equal values return early, which spares the children from being destroyed and made again on
// routine updates. After a real change, pointers to earlier children are stale.
void PullRequestBadge::setStanding(StackStanding standing, QString stackHelp) {
    if (standing == standing_ && stackHelp == stackHelp_)
        return;
    standing_ = std::move(standing);
    stackHelp_ = std::move(stackHelp);
    rebuild();
}

QString PullRequestBadge::numberHelp(const PullRequestSummary& pullRequest) {
    return QStringLiteral("Open pull request #%1 in the Browser tab").arg(pullRequest.number) + externalHint;
}

// Exactly one failing link promises that run; none, or two and more, promise the checks page. The
// wording should stay in step with the address the checks button opens.
QString PullRequestBadge::checksHelp(const PullRequestSummary& pullRequest) {
    const auto target = pullRequest.failingCheckLinks.size() == 1
                            ? QStringLiteral(": open the one failing run")
                            : QStringLiteral(": open the checks page");
    return QStringLiteral("CI ") + QString::fromStdString(pullRequest.checksDescription()) + target +
           externalHint;
}

QString PullRequestBadge::conversationsHelp(std::int64_t count) {
    return QStringLiteral("%1 unresolved review conversations").arg(count);
}

// Strict parsing yields an invalid QUrl for a malformed link instead of a repaired guess. The
// handler's answer is not used here.
void PullRequestBadge::open(const std::string& link) const {
    if (openLink_)
        openLink_(QUrl(QString::fromStdString(link), QUrl::StrictMode));
}

void PullRequestBadge::rebuild() {
    // Taking an item out of the layout passes its ownership here, and deleting the item does not
    // delete its widget, hence two deletes. Widgets without one are fine, as deleting null does
    // nothing. Deletion is immediate, so this must not run from inside a child's own signal.
    while (auto* child = layout_->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    auto* number = linkButton(QStringLiteral("number"), this);
    auto* text = OutsideText::label(QString::fromStdString(pullRequest_.reference()), number);
    // The line's text colour, not the button text's.
    text->setForegroundRole(QPalette::WindowText);
    number->contentLayout()->addWidget(text);
    number->setAccessibleName(QString::fromStdString(pullRequest_.reference()));
    hoverHelp(number, numberHelp(pullRequest_));
    // The address is read when clicked, not when connected, and so is the handler, which can
    // therefore be set after the badge is built.
    connect(number, &QAbstractButton::clicked, this, [this] { open(pullRequest_.url); });
    layout_->addWidget(number);

    // The match is exact and in capitals; a merged or closed pull request keeps its number but
    // loses checks and state icons.
    if (pullRequest_.state == "OPEN") {
        checksDot(layout_);
        stateBadges(layout_);
    }
    // Position 2 in a stack of height 3 reads "2/3"; a height of 0 or 1 adds neither icon nor
    // text.
    if (standing_.height >= 2) {
        auto* icon = new Octicon("octicon-stack", std::nullopt, this);
        icon->setObjectName(QStringLiteral("stackIcon"));
        hoverHelp(icon, stackHelp_);
        layout_->addWidget(icon);
        auto* place =
            OutsideText::label(QStringLiteral("%1/%2").arg(standing_.position).arg(standing_.height), this);
        place->setObjectName(QStringLiteral("stackText"));
        hoverHelp(place, stackHelp_);
        layout_->addWidget(place);
    }
    // Resizes the strip to its new contents, for when no parent layout does so.
    adjustSize();
}

// The icon sits inside a button, so the dot can be pressed, unlike the icons that follow it.
void PullRequestBadge::checksDot(QHBoxLayout* layout) {
    auto* dot = linkButton(QStringLiteral("checks"), this);
    auto* icon = new Octicon(ChecksStyle::checksOcticonName,
                             colour(ChecksStyle::colour(pullRequest_.checks), palette()), dot);
    dot->contentLayout()->addWidget(icon);
    dot->setAccessibleName(QStringLiteral("Checks: ") +
                           QString::fromStdString(pullRequest_.checksDescription()));
    hoverHelp(dot, checksHelp(pullRequest_));
    connect(dot, &QAbstractButton::clicked, this, [this] { open(pullRequest_.checksClickURL()); });
    layout->addWidget(dot);
}

// Adds up to three icons in a fixed order: conflicts, review, conversations. For the first two,
// the style helper returns no name for a value that has no icon, and that place is then left out
// instead of staying blank.
void PullRequestBadge::stateBadges(QHBoxLayout* layout) {
    if (auto name = ChecksStyle::mergeableOcticonName(pullRequest_.mergeable)) {
        auto* icon =
            new Octicon(*name, colour(ChecksStyle::mergeableColour(pullRequest_.mergeable), palette()), this);
        icon->setObjectName(QStringLiteral("conflicts"));
        hoverHelp(icon, QString::fromStdString(ChecksStyle::mergeableHelp(pullRequest_.mergeable)));
        layout->addWidget(icon);
    }
    if (auto name = ChecksStyle::reviewOcticonName(pullRequest_.reviewDecision)) {
        auto* icon = new Octicon(
            *name, colour(ChecksStyle::reviewColour(pullRequest_.reviewDecision), palette()), this);
        icon->setObjectName(QStringLiteral("review"));
        hoverHelp(icon, QString::fromStdString(ChecksStyle::reviewHelp(pullRequest_.reviewDecision)));
        layout->addWidget(icon);
    }
    if (pullRequest_.unresolvedComments >= 1) {
        // No colour of its own is passed, as for the stack icon.
        auto* icon = new Octicon(ChecksStyle::commentOcticonName, std::nullopt, this);
        icon->setObjectName(QStringLiteral("conversations"));
        hoverHelp(icon, conversationsHelp(pullRequest_.unresolvedComments));
        layout->addWidget(icon);
    }
}

} // namespace corvanta
