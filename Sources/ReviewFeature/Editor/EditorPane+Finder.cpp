// The pane's file finder: one field that finds a file fuzzily by name or searches the worktree's
// contents, the result list under it, and opening a result through the main window's routing.

#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FinderResultRow.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace corvanta {

namespace {

constexpr int mostListHeight = 180;

// The field bar's rounded ground: the quaternary fill at half opacity.
class FinderBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Text);
        // Works out at 5 percent of the text colour, so the ground follows light and dark
        // palettes.
        fill.setAlphaF(0.1 * 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The insets match the row margins in buildFinder: a bar of 300 by 40 gets a ground of 288
        // by 30 at (6, 4).
        painter.drawRoundedRect(QRectF(rect()).adjusted(6, 4, -6, -6), 6, 6);
    }
};

// Escape in the field: the owner empties the query and the results.
class EscapeFilter : public QObject {
public:
    // The field is the parent, so the filter lives exactly as long as the field it watches.
    EscapeFilter(QObject* field, std::function<void()> onEscape)
        : QObject(field), onEscape_(std::move(onEscape)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            onEscape_();
            // Answering true ends the key press here, so neither the field nor a parent widget
            // acts on it.
            return true;
        }
        return false;
    }

private:
    std::function<void()> onEscape_;
};

QToolButton* segment(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    return button;
}

} // namespace

// Builds the bar, the result list and the divider, then fills them from the stored query and mode.
// The two calls at the end need every widget to exist, and neither starts a search.
void EditorPane::buildFinder(QVBoxLayout* column) {
    bar_ = new FinderBar(this);
    bar_->setObjectName(QStringLiteral("finderBar"));
    hoverHelp(bar_,
              QStringLiteral(
                  "Ctrl+T focuses this; the toggle switches between fuzzy file names and ripgrep contents"));
    auto* row = new QHBoxLayout(bar_);
    // The bar's own padding (6 and 5) inside the ground's inset (6 at the sides and bottom, 4 at the top).
    row->setContentsMargins(12, 9, 12, 11);
    row->setSpacing(6);

    magnifier_ = new QLabel(bar_);
    row->addWidget(magnifier_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(bar_);
    field_->setObjectName(QStringLiteral("finderField"));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    field_->setText(QString::fromStdString(query()));
    row->addWidget(field_, 1, Qt::AlignVCenter);
    // textEdited fires for typing but not for setText, so when queryChanged updates the field the
    // text is not written back to the store.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { setQuery(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { pickHighlighted(); });
    // Count and highlight are handed over as functions, so each key press sees the current results
    // and not those at creation.
    new HighlightNavigation(
        field_, [this] { return static_cast<int>(results_.size()); }, [this] { return highlighted_; },
        [this](int index) { setHighlighted(index); });
    field_->installEventFilter(new EscapeFilter(field_, [this] {
        // The query goes first: setResults redraws through showResults, which reads the query to
        // hide the clear button and the list.
        setQuery("");
        setResults({});
    }));

    auto* picker = new QWidget(bar_);
    picker->setObjectName(QStringLiteral("modePicker"));
    picker->setAccessibleName(QStringLiteral("Mode"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    filesMode_ = segment(QStringLiteral("Files"), picker);
    contentsMode_ = segment(QStringLiteral("Contents"), picker);
    modes_ = new QButtonGroup(picker);
    modes_->setExclusive(true);
    // The ids carry the mode: 1 is contents, as the idClicked handler below expects.
    modes_->addButton(filesMode_, 0);
    modes_->addButton(contentsMode_, 1);
    segments->addWidget(filesMode_);
    segments->addWidget(contentsMode_);
    hoverHelp(picker,
              QStringLiteral("Files matches paths fuzzily; Contents searches file text with ripgrep"));
    // idClicked follows a user's click only, so showMode can check a button without storing the
    // mode again.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setSearchesContents(id == 1); });
    row->addWidget(picker, 0, Qt::AlignVCenter);

    clear_ = new QToolButton(bar_);
    clear_->setObjectName(QStringLiteral("clearSearch"));
    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    connect(clear_, &QToolButton::clicked, this, [this] {
        setQuery("");
        setResults({});
    });
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    column->addWidget(bar_);

    list_ = new HighlightedResultsList(
        true, QStringLiteral("Arrows move the highlight; return or a click opens"), {}, this);
    list_->setObjectName(QStringLiteral("finderResults"));
    column->addWidget(list_);
    listDivider_ = new QFrame(this);
    listDivider_->setFrameShape(QFrame::HLine);
    listDivider_->setFrameShadow(QFrame::Sunken);
    column->addWidget(listDivider_);

    // The first search waits for the file list.
    showMode();
    showResults();
}

std::string EditorPane::query() const {
    return defaults_.store().string(key("finderQuery")).value_or("");
}

// Only stores the text; updating the field and searching is the work of queryChanged.
void EditorPane::setQuery(const std::string& query) {
    defaults_.store().set(key("finderQuery"), UserDefaults::Value(query));
}

bool EditorPane::searchesContents() const {
    return defaults_.store().boolean(key("finderSearchesContents"));
}

void EditorPane::setSearchesContents(bool searchesContents) {
    defaults_.store().set(key("finderSearchesContents"), UserDefaults::Value(searchesContents));
}

void EditorPane::queryChanged() {
    const auto text = QString::fromStdString(query());
    // Setting the same text again would send the cursor to the end while the user types in the
    // middle.
    if (field_->text() != text)
        field_->setText(text);
    // Set directly, not through setHighlighted: search calls setResults in either mode, and
    // showResults passes the new highlight to the list.
    highlighted_ = 0;
    search();
}

void EditorPane::showMode() {
    const bool contents = searchesContents();
    (contents ? contentsMode_ : filesMode_)->setChecked(true);
    field_->setPlaceholderText(contents ? QStringLiteral("Search contents") : QStringLiteral("Find files"));
}

void EditorPane::modeChanged() {
    showMode();
    highlighted_ = 0;
    search();
}

// Moves the highlight without rebuilding rows. The index is not checked here; pickHighlighted does
// that before using it.
void EditorPane::setHighlighted(int index) {
    highlighted_ = index;
    list_->setHighlighted(index);
}

// File names are matched at once against files_. Contents are searched in the background, with the
// list emptied first so that file names do not stand under a contents query.
void EditorPane::search() {
    const auto typed = query();
    if (!searchesContents()) {
        setResults(FinderResult::fileNameResults(files_, typed));
        return;
    }
    setResults({});
    if (!FinderResult::searchesContentsFor(typed))
        return;
    // No delay and no cancellation: each search that comes back while the pane still searches
    // contents with a long enough query replaces the list, so the last one back wins.
    [](EditorPane* pane, std::string typed) -> QCoro::Task<> {
        // Pane and query are parameters and not captures: a coroutine keeps its parameters across
        // the wait, while the lambda object itself is gone when the statement ends.
        try {
            // The background work gets its own copies of service, path and query, so it does not
            // reach into the pane from another thread.
            auto searching = pane->tasks_->run([service = pane->service_, path = pane->setup_.worktreePath,
                                                typed] { return service.search(path, typed); });
            std::vector<SearchHit> hits = co_await searching;
            // The mode or the query may have changed during the wait. If the user has switched to
            // files or cleared the field, late hits are dropped instead of replacing the present
            // list.
            if (!pane->searchesContents() || !FinderResult::searchesContentsFor(pane->query()))
                co_return;
            std::vector<FinderResult> results;
            for (const auto& hit : hits)
                results.push_back(FinderResult::contentResult(hit));
            pane->setResults(std::move(results));
        } catch (const ViewGone&) {
        } catch (const std::exception&) {
            // The search never fails; should it, the list stays as it is.
        }
    }(this, typed);
}

// Every change of the results passes through here, so the list is already up to date when
// resultsChanged is emitted.
void EditorPane::setResults(std::vector<FinderResult> results) {
    results_ = std::move(results);
    showResults();
    emit resultsChanged();
}

void EditorPane::showResults() {
    const bool hasQuery = !query().empty();
    clear_->setVisible(hasQuery);
    // The rows are still built when the list is hidden; a blocking edit hides them without losing
    // the results.
    const bool shows = hasQuery && !results_.empty() && !blockingEdit();
    QPointer<EditorPane> self(this);
    const auto& store = defaults_.store();
    list_->show<FinderResult>(
        results_, highlighted_,
        [&store](const FinderResult& result) { return new FinderResultRow(result, store); },
        [self](const FinderResult& result) {
            // A click opens once the click itself is over: opening replaces the rows.
            QTimer::singleShot(0, self, [self, result] {
                if (self)
                    self->open(result);
            });
        });
    // The list is as high as its rows plus 2, up to the limit: five rows of 24 give 122, ten would
    // give 242 and are cut to 180.
    int height = 0;
    for (int index = 0; index < list_->rowCount(); ++index)
        height += list_->rowFrame(index)->sizeHint().height();
    list_->setFixedHeight(std::min(height + 2, mostListHeight));
    list_->setVisible(shows);
    listDivider_->setVisible(shows);
}

void EditorPane::pickHighlighted() {
    // The highlight can point past the end, for instance 0 with no results, and return must then
    // do nothing.
    if (highlighted_ >= 0 && highlighted_ < static_cast<int>(results_.size()))
        open(results_[static_cast<std::size_t>(highlighted_)]);
}

void EditorPane::open(const FinderResult& result) {
    // The request goes through the main window's routing, which may choose the other pane.
    opener_.openRelativePath(result.file, result.line, setup_.worktreePath);
    // The result may be a reference into results_, as it is when called from pickHighlighted. It
    // must not be read once setResults has replaced that vector, so the opening comes first.
    setQuery("");
    setResults({});
}

} // namespace corvanta
