/*
 * Shows the owner's choice on a button and lets the user change it from a searchable popover. New
 * candidates and typed text both go through rank(), which fills results_, and then showResults(),
 * which draws the list or the status line in its place. A clicked row or Return ends in pick(),
 * which tells the owner, closes the popover and rewrites the button. The choice is not stored
 * here: selection_ is asked again for the button text, the first highlight and each row's
 * checkmark. highlighted_ is an index into results_ and can outlive the results it was set for.
 */
#include "DashboardFeature/Launch/ReferencedItemPicker.h"

#include "CorvantaDomain/Reviews/ReferencedItemSearch.h"
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/Spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int padding = 8;
constexpr int symbolSide = 12;

QString fromUtf8(const std::string& value) {
    return QString::fromStdString(value);
}

void colourSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(label->palette()));
    label->setPalette(palette);
}

} // namespace

ReferencedItemPicker::ReferencedItemPicker(std::function<std::optional<std::string>()> selection,
                                           std::function<void(const std::string&)> choose, Texts texts,
                                           QWidget* parent)
    : QPushButton(parent), selection_(std::move(selection)), choose_(std::move(choose)),
      texts_(std::move(texts)) {
    setAccessibleName(texts_.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(6);
    buttonLabel_ = new QLabel(this);
    buttonLabel_->setTextFormat(Qt::PlainText);
    // The labels cover the button, so they let the mouse through; otherwise a click on the text
    // would not reach the button.
    buttonLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignored keeps a long title from widening the button: the label takes the width it is given
    // and applyButtonText() cuts the text to fit.
    buttonLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    chevron_ = new QLabel(this);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setAccessibleName(QString()); // decoration only
    row->addWidget(buttonLabel_, 1);
    row->addWidget(chevron_, 0);
    setMinimumHeight(std::max(sizeHint().height(), fontMetrics().height() + 12));
    // The button only opens; a pick, escape or a click elsewhere closes.
    connect(this, &QPushButton::clicked, this, &ReferencedItemPicker::present);
    // The order matters: showResults() and query() use the widgets made here without a null check,
    // and rank() reads the search field.
    buildPopover();
    rank();
    applyButtonText();
    // A null event stands for "draw the chevron for the first time"; changeEvent() does not pass
    // it on to the base class.
    changeEvent(nullptr);
}

ReferencedItemPicker::~ReferencedItemPicker() {
    // The children go after this part of the button: they must not call back into it.
    popover_->removeEventFilter(this);
    field_->removeEventFilter(this);
}

void ReferencedItemPicker::buildPopover() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(padding);

    field_ = new QLineEdit(content);
    field_->setPlaceholderText(texts_.searchPrompt);
    field_->setClearButtonEnabled(false);
    column->addWidget(field_);
    // The functions read results_ and highlighted_ at the time of the call, so a new ranking needs
    // no new wiring.
    new HighlightNavigation(
        field_, [this] { return static_cast<int>(results_.size()); }, [this] { return highlighted_; },
        [this](int index) { setHighlighted(index); });
    // Each edit puts the highlight back on the first result, before showResults() hands it to the
    // list, so Return picks the best match for the new text.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        rank();
        highlighted_ = 0;
        showResults();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { pickAt(highlighted_); });
    field_->installEventFilter(this);

    list_ = new HighlightedResultsList(false, QString::fromLatin1(listHelp), nullptr, content);
    column->addWidget(list_);

    // The page order is relied on by showResults(): index 0 is the text label, index 1 the spinner
    // row.
    status_ = new QStackedWidget(content);
    statusLabel_ = new QLabel(content);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setObjectName(QStringLiteral("pickerStatus"));
    statusLabel_->setWordWrap(true); // a failure's reason is a sentence or two
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_->addWidget(statusLabel_);
    auto* loading = new QWidget(content);
    auto* loadingRow = new QHBoxLayout(loading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(6);
    loadingRow->addWidget(new Spinner(14, loading));
    loadingLabel_ = new QLabel(texts_.loadingTitle, loading);
    loadingLabel_->setTextFormat(Qt::PlainText);
    loadingRow->addWidget(loadingLabel_);
    loadingRow->addStretch(1);
    status_->addWidget(loading);
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(status_);

    popover_ = new PopoverContent(popoverWidth, content, this);
    // As a popup window it is closed by Qt on a click elsewhere. That path does not run dismiss(),
    // which is why the search is cleared on the Hide event instead.
    popover_->setWindowFlags(Qt::Popup);
    popover_->installEventFilter(this);
}

void ReferencedItemPicker::setItems(std::vector<Item> items, bool isLoading) {
    if (items == items_ && isLoading == isLoading_)
        return;
    items_ = std::move(items);
    isLoading_ = isLoading;
    // Ranks against the text already in the field, so candidates arriving while the user searches
    // stay narrowed to that search.
    rank();
    // The highlight stays where it was: an index past the end highlights nothing until it moves.
    showResults();
    applyButtonText();
}

void ReferencedItemPicker::setFailure(std::optional<QString> failure) {
    if (failure == failure_)
        return;
    failure_ = std::move(failure);
    showResults();
}

// A closed popover needs no redraw, since present() rebuilds the rows before it opens.
void ReferencedItemPicker::selectionChanged() {
    applyButtonText();
    if (isPresented())
        showResults();
}

// Searches items_ rather than results_, so typing in the popover cannot change the button's label.
// A chosen key that is not among the candidates gives none, and the button shows the placeholder.
// Reference "#12" with title "Fix login" gives "#12 Fix login".
std::optional<QString> ReferencedItemPicker::selectedLabel() const {
    auto chosen = selection_ ? selection_() : std::nullopt;
    if (!chosen)
        return std::nullopt;
    for (const auto& item : items_)
        if (item.key == *chosen)
            return fromUtf8(item.ref) + QLatin1Char(' ') + fromUtf8(item.title);
    return std::nullopt;
}

QString ReferencedItemPicker::buttonText() const {
    return selectedLabel().value_or(texts_.placeholder);
}

void ReferencedItemPicker::applyButtonText() {
    auto full = buttonText();
    buttonLabel_->setText(full);
    // Titles come from GitHub: shown as written, on one line, cut at the tail.
    int room = std::max(40, width() - 44);
    // Cuts to the button's width less 44, which covers the margins (10 + 8), the gap (6) and the
    // chevron (12) with 8 to spare. A button 300 wide leaves 256 for the text; one narrower than
    // 84 still gets 40.
    buttonLabel_->setText(buttonLabel_->fontMetrics().elidedText(full, Qt::ElideRight, room));
}

void ReferencedItemPicker::present() {
    if (!popover_ || popover_->isVisible())
        return;
    auto chosen = selection_ ? selection_() : std::nullopt;
    // Opens with the highlight on the chosen row, or on the first one when nothing is chosen or
    // the choice is not among the results.
    highlighted_ = 0;
    if (chosen)
        for (std::size_t index = 0; index < results_.size(); ++index)
            if (results_[index].key == *chosen) {
                highlighted_ = static_cast<int>(index);
                break;
            }
    // The content is filled before popUp(), because the popover takes its size from it.
    showResults();
    popover_->popUp(mapToGlobal(QPoint(0, height())));
    popover_->activateWindow();
    field_->setFocus(Qt::PopupFocusReason);
}

void ReferencedItemPicker::dismiss() {
    if (popover_ && popover_->isVisible())
        popover_->close();
}

bool ReferencedItemPicker::isPresented() const {
    return popover_ && popover_->isVisible();
}

QString ReferencedItemPicker::query() const {
    return field_->text();
}

// The order of the cases decides what is said: listed results silence everything, loading comes
// before a failure, and a failure is told only while there are no candidates. With candidates
// present, an empty result can only mean that the search matched none.
QString ReferencedItemPicker::statusText() const {
    if (!results_.empty())
        return QString();
    if (items_.empty() && isLoading_)
        return texts_.loadingTitle;
    if (items_.empty())
        return failure_.value_or(texts_.emptyTitle);
    return QString::fromLatin1(nothingMatches);
}

void ReferencedItemPicker::rank() {
    results_ = ReferencedItemSearch::rank(items_, field_ ? field_->text().toStdString() : std::string());
}

void ReferencedItemPicker::showResults() {
    list_->show<Item>(
        results_, highlighted_, [this](const Item& item) { return row(item); },
        [this](const Item& item) { pick(item); });
    list_->setVisible(!results_.empty());
    status_->setVisible(results_.empty());
    if (results_.empty()) {
        bool loading = items_.empty() && isLoading_;
        status_->setCurrentIndex(loading ? 1 : 0);
        // The label wraps at 404, the popover's 420 less the content's margin of 8 on both sides.
        statusLabel_->setText(statusText());
        // The popover is measured from its content's hints: a reason of several lines asks for all of them.
        statusLabel_->setMinimumHeight(statusLabel_->heightForWidth(popoverWidth - 2 * padding));
        colourSecondary(statusLabel_);
    }
}

void ReferencedItemPicker::setHighlighted(int index) {
    highlighted_ = index;
    list_->setHighlighted(index);
}

// item may refer into results_, and dismiss() can replace that vector: closing clears the search,
// which ranks again. Do not read item after the owner has been told. The owner comes first because
// applyButtonText() asks it for the new choice.
void ReferencedItemPicker::pick(const Item& item) {
    if (choose_)
        choose_(item.key);
    dismiss();
    applyButtonText();
}

// Return can arrive with no results, or with a highlight left past the end after setItems()
// shortened the list; index 5 of 3 results picks nothing.
void ReferencedItemPicker::pickAt(int index) {
    if (index >= 0 && index < static_cast<int>(results_.size()))
        pick(results_[static_cast<std::size_t>(index)]);
}

QWidget* ReferencedItemPicker::row(const Item& item) const {
    auto* view = new QWidget;
    auto* line = new QHBoxLayout(view);
    line->setContentsMargins(padding, 4, padding, 4);
    line->setSpacing(padding);
    auto* reference = new QLabel(fromUtf8(item.ref), view);
    reference->setTextFormat(Qt::PlainText);
    colourSecondary(reference);
    line->addWidget(reference, 0, Qt::AlignVCenter);
    auto chosen = selection_ ? selection_() : std::nullopt;
    bool isChosen = chosen && *chosen == item.key;
    // The title gets what the row leaves: 420 less 32 for the margins of content and row, the
    // reference and a gap of 8. A reference 40 wide leaves 340, or 320 when the checkmark and its
    // gap take another 20.
    int room = popoverWidth - 4 * padding - reference->sizeHint().width() - padding -
               (isChosen ? symbolSide + padding : 0);
    auto* title = new QLabel(view);
    title->setTextFormat(Qt::PlainText);
    title->setText(title->fontMetrics().elidedText(fromUtf8(item.title), Qt::ElideRight, std::max(40, room)));
    OutsideText::setToolTip(title, fromUtf8(item.title));
    line->addWidget(title, 0, Qt::AlignVCenter);
    line->addStretch(1);
    if (isChosen) {
        auto* mark = new QLabel(view);
        mark->setPixmap(SymbolIcons::pixmap("checkmark", symbolSide,
                                            InterfaceColors::secondaryLabel(view->palette()),
                                            view->devicePixelRatioF()));
        mark->setAccessibleName(QStringLiteral("Chosen"));
        line->addWidget(mark, 0, Qt::AlignVCenter);
    }
    // The full title is used here, since the visible label may hold a shortened one.
    view->setAccessibleName(fromUtf8(item.ref) + QLatin1Char(' ') + fromUtf8(item.title));
    return view;
}

bool ReferencedItemPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Closes and leaves the choice as it was.
        dismiss();
        // The key is used up here, so neither the field nor the popover handles the same Escape
        // again.
        return true;
    }
    if (watched == popover_ && event->type() == QEvent::Hide) {
        // Every opening starts with an empty search.
        field_->clear();
    }
    // Hide is only observed: it goes on to the popover as usual.
    return QPushButton::eventFilter(watched, event);
}

void ReferencedItemPicker::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    applyButtonText();
}

// The chevron is a pixmap with its colour baked in, so a palette change needs a new one. A font
// change alters how much text fits, so the title is cut again.
void ReferencedItemPicker::changeEvent(QEvent* event) {
    if (event)
        QPushButton::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        chevron_->setPixmap(SymbolIcons::pixmap("chevron.up.chevron.down", symbolSide,
                                                InterfaceColors::secondaryLabel(palette()),
                                                devicePixelRatioF()));
    }
    if (event && (event->type() == QEvent::FontChange))
        applyButtonText();
}

} // namespace corvanta
