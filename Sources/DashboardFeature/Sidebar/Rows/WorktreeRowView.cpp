/*
 * Builds one sidebar row out of small child widgets and replaces them all whenever something it
 * shows changes. A change of values, emphasis or palette, or a new link handler while a pull
 * request is shown, ends in rebuild(), which empties the layout and then adds the leading icon,
 * the title line and the detail line. The builder methods read the held values afresh and store no
 * pointer to what they make, so a child widget is valid only until the next rebuild. Texts and
 * marks come from WorktreeRowText; this code chooses colours, fonts, sizes and order.
 */
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/FeedbackLoopIcon.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Sidebar/Rows/PullRequestBadge.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace corvanta {

namespace {

// A filled circle in the row's tint: unseen agent output.
class UnreadDot : public QWidget {
public:
    // The fixed size makes the circle, which fills the widget's rectangle, six pixels across.
    UnreadDot(QColor tint, QWidget* parent) : QWidget(parent), tint_(tint) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_);
        painter.drawEllipse(rect());
    }

private:
    QColor tint_;
};

// A label of one line of plain text, measured by the text's advance and the font's height: QLabel
// lays its text out as a paragraph for every measure, which a long sidebar pays for each row.
class OneLineLabel : public QLabel {
public:
    explicit OneLineLabel(const QString& text, QWidget* parent) : QLabel(parent) {
        OutsideText::setText(this, text);
    }
    // Rounds the fractional text advance up so the last glyph is not cut: an advance of 41.2 asks
    // for 42 pixels, plus the margins.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const auto margins = contentsMargins();
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + margins.left() +
                    margins.right(),
                static_cast<int>(std::ceil(metrics.height())) + margins.top() + margins.bottom()};
    }
    // Equal to the size hint, so a layout does not squeeze the label below its whole text.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A one-line label cut at the tail when it does not fit; the whole text stays its text.
class TailElidedLabel : public OneLineLabel {
public:
    using OneLineLabel::OneLineLabel;
    // Lets a layout shrink the label to one pixel of width, where the base class would hold out
    // for the whole text. The height is still that of a full line.
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }

protected:
    // Replaces QLabel's own painting. The cut is worked out at each paint from the current width,
    // so a resized row shows as much of the title as fits without text() being changed.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const auto shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// The side is the capital height plus 4, but at least 12: capitals of 7 pixels give 12, capitals
// of 10 give 14. The pixmap is made for the label's device pixel ratio so it stays sharp on dense
// screens.
QLabel* symbolLabel(const std::string& name, const QColor& colour, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // As large as the octicons beside it, or the small name font's capitals when those are larger.
    const int side = std::max(12, QFontMetrics(font).capHeight() + 4);
    label->setPixmap(SymbolIcons::pixmap(name, side, colour, label->devicePixelRatioF()));
    label->setFixedSize(side, side);
    return label;
}

// Changes a copy of the widget's palette and sets it back. Child widgets inherit these roles
// unless they set their own, so colouring a line colours its labels, whether they are added before
// or after.
void setForeground(QWidget* widget, const QColor& colour) {
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

// The defaults are kept by reference and must outlive the row. The first rebuild comes last
// because it needs the layout and the values in place.
WorktreeRowView::WorktreeRowView(WorktreeRowValues values, const UserDefaults& defaults, QString homeFolder,
                                 std::function<Date()> now, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), defaults_(defaults), homeFolder_(std::move(homeFolder)),
      now_(std::move(now)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    layout_->setAlignment(Qt::AlignTop);
    rebuild();
}

// Equal values leave the present child widgets standing, which spares a long list from building
// every unchanged row again.
bool WorktreeRowView::setValues(WorktreeRowValues values) {
    if (values == values_)
        return false;
    values_ = std::move(values);
    rebuild();
    return true;
}

// The badge gets its handler only while detailLine() builds it, so a badge already shown has to be
// built again to get the new one. Without a pull request there is no badge, and storing the
// handler is enough.
void WorktreeRowView::setLinkHandler(std::function<bool(const QUrl&)> handler) {
    openLink_ = std::move(handler);
    if (values_.pullRequest)
        rebuild();
}

void WorktreeRowView::setEmphasized(bool value) {
    if (isEmphasized_ == value)
        return;
    isEmphasized_ = value;
    rebuild();
}

// The rebuild sets palettes on child widgets only. Their change events go to them and not to this
// row, so it does not set itself off again.
void WorktreeRowView::changeEvent(QEvent* event) {
    // Colours come from the palette the row stands in: a change of appearance draws it again.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(event);
}

void WorktreeRowView::rebuild() {
    // A layout item does not own its widget, so both are deleted, the widget first because it is
    // reached through the item. Deleting the two top widgets takes everything nested in them
    // along.
    while (auto* child = layout_->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    // Selected in an active window, every text and mark takes the selection's text colour.
    const auto text = isEmphasized_ ? palette().color(QPalette::Active, QPalette::HighlightedText)
                                    : palette().color(QPalette::WindowText);
    // On an emphasized row the secondary colour is the selection's text colour at 80 percent
    // opacity, which keeps the detail line quieter than the title.
    auto secondary = InterfaceColors::secondaryLabel(palette());
    if (isEmphasized_) {
        secondary = text;
        secondary.setAlphaF(0.8);
    }
    auto* icon = leadingIcon(secondary);
    auto* iconBox = new QWidget(this);
    auto* iconLayout = new QVBoxLayout(iconBox);
    // The small top inset lowers the mark towards the title's text, and the stretch beneath holds
    // it there however tall the two lines grow.
    iconLayout->setContentsMargins(0, 2, 0, 0);
    iconLayout->addWidget(icon);
    iconLayout->addStretch();
    layout_->addWidget(iconBox);
    auto* lines = new QWidget(this);
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(1);
    auto* title = titleLine();
    setForeground(title, text);
    linesLayout->addWidget(title);
    linesLayout->addWidget(detailLine(secondary));
    // The stretch factor gives the lines all the width the icon leaves.
    layout_->addWidget(lines, 1);
}

QWidget* WorktreeRowView::leadingIcon(const QColor& secondary) {
    const auto mark = WorktreeRowText::leadingMark(values_.item, values_.pullRequest, values_.failure);
    // Emphasis wins over the mark's own colour. Otherwise a secondary mark takes the shade passed
    // in, and any other named colour is resolved against the palette.
    const auto colour = isEmphasized_ ? palette().color(QPalette::Active, QPalette::HighlightedText)
                        : mark.colour == NamedColour::secondary ? secondary
                                                                : resolved(mark.colour, palette());
    QWidget* icon = nullptr;
    if (mark.isSymbol)
        icon = symbolLabel(mark.name, colour, NameStyle(defaults_).small(), this);
    else
        icon = new Octicon(mark.name, colour, this);
    icon->setObjectName(QStringLiteral("leadingIcon"));
    // The object name is the same for every mark, so this property tells which one is shown.
    icon->setProperty("symbolName", QString::fromStdString(mark.name));
    hoverHelp(icon, mark.help);
    return icon;
}

// The title takes the free width, and the optional marks follow at the trailing end in a fixed
// order: feedback loop, flame, unread dot.
QWidget* WorktreeRowView::titleLine() {
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const NameStyle names(defaults_);
    const auto title = WorktreeRowText::title(values_.item, homeFolder_);
    auto* label = new TailElidedLabel(title, line);
    label->setObjectName(QStringLiteral("title"));
    label->setFont(names.font());
    // With its width hint ignored, a long title cannot widen the row; the label takes what the
    // marks leave and cuts its text to fit.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label, 1);
    layout->addSpacing(4);
    if (values_.feedbackStatus) {
        auto* loop = new FeedbackLoopIcon(true, line);
        loop->setObjectName(QStringLiteral("feedbackLoop"));
        loop->setFont(names.small());
        const auto help =
            QStringLiteral("Autofix feedback loop: ") + QString::fromStdString(*values_.feedbackStatus);
        loop->setAccessibleName(help);
        hoverHelp(loop, help);
        layout->addWidget(loop);
    }
    if (values_.load) {
        // The flame stays orange on an emphasized row too.
        auto* flame = new Octicon("flame.fill", resolved(NamedColour::orange, palette()), line);
        flame->setObjectName(QStringLiteral("flame"));
        // The clock is read here, so the summary is as of the last rebuild.
        hoverHelp(flame, QString::fromStdString(values_.load->summary(now_())));
        layout->addWidget(flame);
    }
    if (WorktreeRowText::showsUnreadDot(values_.item)) {
        // The accent colour, or the selection's text colour on an emphasized selection.
        const auto tint = isEmphasized_ ? palette().color(QPalette::Active, QPalette::HighlightedText)
                                        : palette().color(QPalette::Active, QPalette::Highlight);
        auto* dot = new UnreadDot(tint, line);
        dot->setObjectName(QStringLiteral("unreadDot"));
        hoverHelp(dot, QStringLiteral("Unseen agent output waiting for you"));
        layout->addWidget(dot);
    }
    return line;
}

// The line's colour is set before its labels exist, and they inherit it as they are created.
QWidget* WorktreeRowView::detailLine(const QColor& secondary) {
    auto* line = new QWidget(this);
    setForeground(line, secondary);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const InterfaceStyle interface(defaults_);
    const auto& item = values_.item;
    // The title of a host directory is its path, so its branch is shown here, and neither agent
    // mark nor badge appears.
    if (item.worktree.isHostDirectory) {
        auto* branch = new OneLineLabel(QString::fromStdString(item.worktree.branch), line);
        branch->setFont(NameStyle(defaults_).small());
        layout->addWidget(branch);
    } else {
        if (item.session && item.session->agent) {
            // A two-way choice: any agent kind other than Claude Code is shown as Codex, including
            // one added later.
            const bool claude = *item.session->agent == AgentKind::claudeCode;
            const auto name = claude ? QStringLiteral("Claude") : QStringLiteral("Codex");
            auto* mark = new QLabel(line);
            mark->setObjectName(QStringLiteral("agentMark"));
            mark->setPixmap(SymbolIcons::pixmap(claude ? "agent-claude" : "agent-codex", 11, secondary,
                                                mark->devicePixelRatioF()));
            mark->setFixedSize(11, 11);
            mark->setAccessibleName(name);
            hoverHelp(mark, QStringLiteral("A ") + name + QStringLiteral(" session runs here"));
            layout->addWidget(mark);
        }
        if (values_.pullRequest) {
            const auto help =
                values_.standing.isStacked() ? WorktreeRowText::stackHelp(values_.standing) : QString();
            auto* badge = new PullRequestBadge(*values_.pullRequest, values_.standing, help, line);
            badge->setObjectName(QStringLiteral("pullRequestBadge"));
            badge->setFont(interface.font(TextStyle::caption));
            badge->setLinkHandler(openLink_);
            layout->addWidget(badge);
        }
    }
    if (values_.isUnrecorded) {
        auto* note = new OneLineLabel(WorktreeRowText::unrecordedNote(item), line);
        note->setObjectName(QStringLiteral("unrecordedNote"));
        note->setFont(interface.font(TextStyle::caption));
        // Fixed to the width of its text, as are the counts below, so spare width goes to the
        // stretch at the end and the items stay together at the leading edge.
        note->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        hoverHelp(note, WorktreeRowText::unrecordedHelp(item));
        layout->addWidget(note);
    }
    auto* counts = new OneLineLabel(WorktreeRowText::counts(item), line);
    counts->setObjectName(QStringLiteral("counts"));
    counts->setFont(interface.font(TextStyle::caption));
    counts->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    hoverHelp(counts, QString::fromUtf8(WorktreeRowText::countsHelp));
    layout->addWidget(counts);
    layout->addStretch(1);
    return line;
}

} // namespace corvanta
