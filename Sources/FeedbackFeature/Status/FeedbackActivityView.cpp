/*
 * Builds a folding activity section from an automation record once, in the constructor, and from
 * then on changes only its visibility and its styling. The record's texts become labels there, and
 * the pointers kept to them are what applyStyle later recolours. Folding runs through the
 * disclosure button: its toggled signal and outside callers both end in setExpanded, which keeps
 * button and content in step. A palette change arrives in changeEvent and runs applyStyle again.
 * The labels are not refilled, so a changed record needs a new view.
 */
#include "FeedbackFeature/Status/FeedbackActivityView.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int spacing = 8;

// Plain text format makes markup in a message show as typed, so "<b>" stays "<b>" instead of
// turning the text bold.
QLabel* selectable(const QString& text, QWidget* parent, bool wraps) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(wraps);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

// Sets WindowText for the labels and ButtonText for the tool button, so one helper serves both. A
// role set here no longer follows the parent's palette, which is why a palette change has to run
// applyStyle again.
void setForeground(QWidget* view, const QColor& colour) {
    QPalette colours = view->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    view->setPalette(colours);
}

} // namespace

// Drops each 't' outside quotes, so a longer run such as "tttt" goes too, while quoted literal
// words keep their letters. "h:mm:ss AP t" becomes "h:mm:ss AP " and the final trim takes the
// space left over.
QString FeedbackActivityView::timeFormat(const QLocale& locale) {
    // Qt's long form is the one with seconds; it ends in the zone, which the log leaves out.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar character : format) {
        if (character == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && character == QLatin1Char('t'))
            continue;
        kept += character;
    }
    // A zone written in brackets leaves them empty: "HH:mm:ss (t)" has become "HH:mm:ss ()" by
    // now.
    kept.remove(QStringLiteral("()"));
    return kept.trimmed();
}

QString FeedbackActivityView::timeOfDay(Date date, const QLocale& locale) {
    const auto moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.secondsSince1970 * 1000), Qt::LocalTime);
    return locale.toString(moment.time(), timeFormat(locale));
}

// defaults is kept by reference and read at each restyling, so it must outlive the view. state has
// been moved from once the body runs, hence the code below reads state_.
FeedbackActivityView::FeedbackActivityView(PullRequestAutomation state, const UserDefaults& defaults,
                                           QWidget* parent)
    : QWidget(parent), state_(std::move(state)), defaults_(defaults) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(spacing);

    // The heading: the fold toggle titled "Activity", then the status cut to one line.
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    disclosure_ = new DisclosureButton(QStringLiteral("Activity"), this);
    heading->addWidget(disclosure_);
    status_ = new LineLimitedLabel(1, this);
    status_->setFullText(QString::fromStdString(state_.activityStatus()));
    heading->addWidget(status_, 1);
    outer->addLayout(heading);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, spacing, 0, 0);
    column->setSpacing(spacing);
    nextTrigger_ = selectable(QString::fromStdString(state_.nextTrigger()), content_, true);
    column->addWidget(nextTrigger_);
    auto* log = new QVBoxLayout;
    log->setSpacing(spacing);
    const auto& entries = state_.activityLog;
    // A missing log and an empty one both give the placeholder. rows_ then stays empty; in the
    // other branch emptyLog_ stays null, which applyStyle checks for.
    if (!entries || entries->empty()) {
        emptyLog_ = selectable(QStringLiteral("No activity yet"), content_, false);
        log->addWidget(emptyLog_);
    } else {
        const QLocale locale;
        // Walking backwards puts the entry stored last at the top.
        for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
            auto* row = new QHBoxLayout;
            row->setAlignment(Qt::AlignTop);
            auto* time = selectable(timeOfDay(entry->date, locale), content_, false);
            time->setObjectName(QString::fromStdString(entry->id));
            auto* message = selectable(QString::fromStdString(entry->message), content_, true);
            row->addWidget(time, 0, Qt::AlignTop);
            row->addWidget(message, 1, Qt::AlignTop);
            log->addLayout(row);
            rows_.emplace_back(time, message);
        }
    }
    column->addLayout(log);
    // Hidden explicitly, because a child would otherwise appear together with its parent.
    content_->setVisible(false);
    outer->addWidget(content_);

    if (!state_.lastResult.empty()) {
        lastResult_ = new LineLimitedLabel(2, this);
        lastResult_->setFullText(QString::fromStdString(state_.lastResult));
        outer->addWidget(lastResult_);
    }

    connect(disclosure_, &QToolButton::toggled, this, [this](bool expanded) { setExpanded(expanded); });
    // Comes last, since it uses the widgets made above and checks only emptyLog_ and lastResult_
    // for null.
    applyStyle();
}

bool FeedbackActivityView::isExpanded() const {
    return disclosure_->isChecked();
}

void FeedbackActivityView::setExpanded(bool expanded) {
    // The nested call finds the states equal and goes no deeper. Without this comparison a call
    // with the current state would still be harmless, as setChecked emits toggled only on a
    // change.
    if (disclosure_->isChecked() != expanded)
        disclosure_->setChecked(expanded); // comes back here through the toggle
    content_->setVisible(expanded);
}

void FeedbackActivityView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void FeedbackActivityView::applyStyle() {
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = InterfaceColors::secondaryLabel(palette());
    const QFont callout = InterfaceStyle(defaults_).font(TextStyle::callout);
    setForeground(disclosure_, primary);
    setForeground(status_, secondary);
    // The labels inside content_ inherit this font. lastResult_ lies outside it and gets its own
    // below.
    content_->setFont(callout);
    setForeground(nextTrigger_, secondary);
    if (emptyLog_)
        setForeground(emptyLog_, secondary);
    for (auto [time, message] : rows_) {
        setForeground(time, secondary);
        setForeground(message, primary);
    }
    if (lastResult_) {
        lastResult_->setFont(callout);
        setForeground(lastResult_, secondary);
    }
}

} // namespace corvanta
