/*
 * Runs a two-step search page, first for an owner and then for one of its repositories, followed
 * by a progress view while the repository opens. One field, one list and one highlight serve both
 * steps; whether owner_ holds a value decides which candidates results() uses. A pick changes the
 * state and then calls showState(), which ends in updateList(), so the state has to be set before
 * either runs. The listings and the opening are coroutines that hold the page through a QPointer,
 * as it may be gone when they resume. repositoryRun_ numbers the repository listings, so that an
 * outdated answer can be recognised.
 */
#include "DashboardFeature/Finder/RepositoryFinderPane.h"

#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Finder/FinderResults.h"
#include "DashboardFeature/Finder/GitHubLogin.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// The list, the spinner line and the notice share this height, so swapping one for another does
// not move the layout.
constexpr int listHeight = 300;
constexpr int finderWidth = 640;
constexpr const char* pickHelp = "Arrows move the highlight; return or a click picks";

// A spinner beside a line of text.
QWidget* progressLine(QLabel*& label, const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The stretches on both sides keep the spinner and its text centred together.
    layout->addStretch(1);
    layout->addWidget(new Spinner(16, line));
    // Handed back through the reference, because callers change the text later while they show and
    // hide the whole line.
    label = new QLabel(text, line);
    // Plain text, so that markup characters in a status are shown as they are and not read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch(1);
    return line;
}

} // namespace

RepositoryFinderPane::RepositoryFinderPane(DashboardModel& model, const UserDefaults& defaults,
                                           QWidget* parent)
    : QWidget(parent), model_(model), defaults_(defaults) {
    setObjectName(QStringLiteral("repositoryFinderPage"));
    auto* page = new QVBoxLayout(this);
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    page->setContentsMargins(margin, 3, margin, margin);

    // The finder: a column at most 640 wide, at the top of the area.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("finderContent"));
    content_->setMaximumWidth(finderWidth);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    back_ = new QToolButton(content_);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setAutoRaise(true);
    back_->setAccessibleName(QStringLiteral("Back to organisations"));
    hoverHelp(back_, QStringLiteral("Back to the organisation step"));
    connect(back_, &QToolButton::clicked, this, [this] { goBack(); });
    header->addWidget(back_);
    title_ = new QLabel(content_);
    title_->setObjectName(QStringLiteral("finderTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(InterfaceStyle(defaults_).font(TextStyle::subheadline, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    column->addLayout(header);

    field_ = new QLineEdit(content_);
    field_->setObjectName(QStringLiteral("finderField"));
    column->addWidget(field_);
    // A changed text changes the rows, so the old highlight could land on an unrelated one; it
    // returns to the first.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        highlighted_ = 0;
        updateList();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { pickHighlighted(); });
    // Count and highlight are passed as functions, not values, because both change with the step,
    // the text and the answers. A move only gives the list its new highlight and does not rebuild
    // the rows.
    new HighlightNavigation(
        field_, [this] { return static_cast<int>(results().size()); }, [this] { return highlighted_; },
        [this](int index) {
            highlighted_ = index;
            list_->setHighlighted(index);
        });

    error_ = new QLabel(content_);
    error_->setObjectName(QStringLiteral("finderError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error_->setFont(InterfaceStyle(defaults_).font(TextStyle::callout));
    column->addWidget(error_);

    // A click picks once the click itself is over: the pick replaces the rows.
    list_ = new HighlightedResultsList(true, QString::fromUtf8(pickHelp), {}, content_);
    list_->setObjectName(QStringLiteral("finderResults"));
    list_->setFixedHeight(listHeight);
    column->addWidget(list_);
    listing_ = progressLine(listingLabel_, QString(), content_);
    listing_->setObjectName(QStringLiteral("listingIndicator"));
    listing_->setMinimumHeight(listHeight);
    column->addWidget(listing_);
    notice_ = new QLabel(content_);
    notice_->setObjectName(QStringLiteral("listingNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notice_->setFont(InterfaceStyle(defaults_).font(TextStyle::callout));
    notice_->setMinimumHeight(listHeight);
    column->addWidget(notice_);
    column->addStretch(1);
    // As wide as the area up to its limit, at the leading edge.
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* leading = new QHBoxLayout;
    leading->setContentsMargins(0, 0, 0, 0);
    leading->addWidget(content_, 1);
    leading->addStretch(0);
    page->addLayout(leading, 1);

    // While a repository opens, the whole page is one progress indicator.
    opening_ = progressLine(openingLabel_, QString(), this);
    opening_->setObjectName(QStringLiteral("openingPage"));
    opening_->hide();
    page->addWidget(opening_, 1);

    // An error or a status touches the lines outside the list, so these two refresh the whole
    // page. The groups affect only the icon and help of the rows, so updating the list is enough.
    connect(&model_, &DashboardModel::screenErrorChanged, this, [this] { showState(); });
    connect(&model_, &DashboardModel::statusChanged, this, [this] { showState(); });
    connect(&model_, &DashboardModel::groupsChanged, this, [this] { updateList(); });
    applyColours();
    // With no owner chosen and nothing listed yet this shows the spinner; appear() then fills in
    // the stored owners and starts the listing.
    showState();
    appear();
}

// Blanks are kept: the ranking gets the text as typed, and pickHighlighted() trims its own copy.
std::string RepositoryFinderPane::query() const {
    return field_->text().toStdString();
}

// Computed anew on each call and stored nowhere, so key navigation, Return and the drawn list all
// follow the current step, text and candidates.
std::vector<std::string> RepositoryFinderPane::results() const {
    return FinderResults::rows(owner_ ? repositories_ : owners_, query());
}

// --- Listings -----------------------------------------------------------------------------------------

void RepositoryFinderPane::appear() {
    field_->setFocus();
    listOwners();
    // After an opening that left the page in place the owner is still set, so its repositories are
    // listed again too; in the owner step this call only outdates earlier runs and returns.
    listRepositories();
}

void RepositoryFinderPane::listOwners() {
    // The stored names stand in until the answer arrives. The answer then replaces them, even when
    // it brings no names.
    owners_ = model_.store().load().organisations;
    ownersAnswered_ = false;
    ownersFailure_.reset();
    updateList();
    // The answer is applied whenever it comes while the page lives: the owners do not depend on any
    // choice made meanwhile.
    QPointer<RepositoryFinderPane> self(this);
    startMainThreadTask([self, dashboard = &model_]() -> QCoro::Task<> {
        auto listing = dashboard->organisations();
        auto owners = co_await listing;
        // The page can be destroyed while the coroutine waits; the pointer is then null and no
        // member may be touched.
        if (!self)
            co_return;
        self->owners_ = std::move(owners.names);
        self->ownersAnswered_ = true;
        self->ownersFailure_ = std::move(owners.failure);
        // Comes after the three fields are set: with no names and an empty field, updateList()
        // reads the failure for the notice.
        self->updateList();
        emit self->ownersListed();
    });
}

void RepositoryFinderPane::listRepositories() {
    // Counted up before the owner check, so that a call in the owner step still outdates a listing
    // under way.
    const auto run = ++repositoryRun_;
    repositoriesAnswered_ = false;
    repositoriesFailure_.reset();
    if (!owner_)
        return;
    const auto owner = *owner_;
    // A typed owner that is no GitHub login is never handed to gh: its list stays empty.
    if (!isGitHubLogin(owner)) {
        repositories_.clear();
        // Counts as answered, so a typed owner such as "a_b" gets the notice with the reason at
        // once and no spinner.
        repositoriesAnswered_ = true;
        repositoriesFailure_ =
            "\"" + owner + "\" is not a GitHub login: a login holds only letters, digits and hyphens.";
        updateList();
        return;
    }
    // Cached names fill the list during the wait; if there are none and the field is empty, the
    // spinner shows.
    repositories_ = model_.cachedRepositories(owner);
    updateList();
    QPointer<RepositoryFinderPane> self(this);
    startMainThreadTask([self, dashboard = &model_, owner, run]() -> QCoro::Task<> {
        auto listing = dashboard->repositories(owner);
        auto answer = co_await listing;
        // A late answer, for an owner left since or a run cancelled by the opening, is dropped.
        if (!self)
            co_return;
        // The owner alone is not enough. If run 2 lists an owner, going back makes the count 3 and
        // choosing the same owner again makes it 4; the answer of run 2 then has the right owner
        // but is still dropped.
        if (self->repositoryRun_ != run || self->owner_ != owner) {
            emit self->repositoriesDropped();
            co_return;
        }
        self->repositories_ = std::move(answer.names);
        self->repositoriesAnswered_ = true;
        self->repositoriesFailure_ = std::move(answer.failure);
        self->updateList();
        emit self->repositoriesListed();
    });
}

// --- Picking ------------------------------------------------------------------------------------------

void RepositoryFinderPane::pick(const std::string& text) {
    // Also stops a delayed click that arrives after another pick has started an opening.
    if (isOpening_)
        return;
    if (!owner_) {
        // Set before the field is cleared: clearing a field with text emits textChanged, whose
        // handler runs updateList(), and that must already find the new step and its emptied
        // repositories.
        owner_ = text;
        repositories_.clear();
        field_->clear();
        // Clearing a field that is already empty emits nothing, so the highlight and the view are
        // reset here as well.
        highlighted_ = 0;
        showState();
        listRepositories();
        return;
    }
    // Shows the progress line before the work starts and outdates a repository listing still under
    // way.
    setOpening(true);
    QPointer<RepositoryFinderPane> self(this);
    // Not tied to the page: the opening finishes also when the model removes the page on success.
    startMainThreadTask([self, dashboard = &model_, fullName = text]() -> QCoro::Task<> {
        auto opening = dashboard->openRepository(fullName);
        co_await opening;
        // If the page is still there it returns to the finder content, where showState() shows the
        // model's error if there is one.
        if (self)
            self->setOpening(false);
    });
}

void RepositoryFinderPane::pickHighlighted() {
    // The rows are a copy, so the text passed to pick() stays valid while pick() changes the
    // lists.
    const auto shown = results();
    // An answer can shorten the list while the highlight stays, so the index is checked: highlight
    // 4 with 3 rows takes no row.
    if (highlighted_ >= 0 && highlighted_ < static_cast<int>(shown.size())) {
        pick(shown[static_cast<std::size_t>(highlighted_)]);
        return;
    }
    // No row: in the owner step the typed text is taken as the owner.
    const auto typed = FinderResults::trimmed(query());
    // A highlighted row wins over the typed text. Without one, " acme " becomes the owner "acme";
    // blanks alone do nothing, nor does unmatched text in the repository step.
    if (!owner_ && !typed.empty())
        pick(typed);
}

void RepositoryFinderPane::goBack() {
    // State first, widgets after: clearing the field can run updateList() at once, and it has to
    // find the owner step. The owners and their answer are kept, so nothing is listed again.
    owner_.reset();
    repositories_.clear();
    ++repositoryRun_;
    repositoriesAnswered_ = false;
    repositoriesFailure_.reset();
    field_->clear();
    highlighted_ = 0;
    showState();
}

void RepositoryFinderPane::setOpening(bool opening) {
    // An unchanged value does nothing, so a repeated false does not start the listings again.
    if (isOpening_ == opening)
        return;
    isOpening_ = opening;
    if (opening) {
        // The listings end with the finder content.
        ++repositoryRun_;
        showState();
        return;
    }
    // Back to the step it left, same owner and text; both listings run again.
    showState();
    // Runs after showState(), so the field is visible again before it gets the focus.
    appear();
}

void RepositoryFinderPane::keyPressEvent(QKeyEvent* event) {
    // Keys that the focused child leaves unhandled come up here. While a repository opens, Escape
    // goes on to the base class and does not close the finder here.
    if (event->key() == Qt::Key_Escape && !isOpening_) {
        model_.setShowsRepositoryFinder(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Showing ------------------------------------------------------------------------------------------

void RepositoryFinderPane::showState() {
    // The finder content and the progress line exclude each other; isOpening_ alone decides
    // between them.
    content_->setVisible(!isOpening_);
    opening_->setVisible(isOpening_);
    const auto& status = model_.status();
    // A status from the model takes the place of the fixed text, and statusChanged brings each
    // later one here.
    openingLabel_->setText(status ? QString::fromStdString(*status)
                                  : QStringLiteral("Opening repository\u2026"));

    back_->setVisible(owner_.has_value());
    title_->setText(owner_ ? QStringLiteral("Open repository in ") + QString::fromStdString(*owner_)
                           : QStringLiteral("Open repository"));
    field_->setPlaceholderText(
        owner_ ? QStringLiteral("Find a repository")
               : QStringLiteral("Organisation or user; return also accepts any typed owner"));
    const auto& error = model_.screenError();
    error_->setVisible(error.has_value());
    error_->setText(error ? QString::fromStdString(*error) : QString());
    listingLabel_->setText(owner_ ? QStringLiteral("Listing repositories\u2026")
                                  : QStringLiteral("Listing organisations\u2026"));
    updateList();
}

void RepositoryFinderPane::updateList() {
    const auto shown = results();
    const bool showsList = !shown.empty() || !field_->text().isEmpty();
    // The spinner only while the step's listing runs; once it has ended with nothing, the reason.
    const bool answered = owner_ ? repositoriesAnswered_ : ownersAnswered_;
    // Exactly one of the three is made visible. With no owners and an empty field the spinner
    // shows until the answer, then the notice; once "x" is typed the list shows, even without
    // rows.
    list_->setVisible(showsList);
    listing_->setVisible(!showsList && !answered);
    notice_->setVisible(!showsList && answered);
    if (!showsList && answered)
        notice_->setText(noticeText());
    // The text is copied into the timer's function, as the pick replaces the rows. The page is the
    // timer's context and is checked again through the pointer, so a pick whose page has gone
    // meanwhile is dropped.
    QPointer<RepositoryFinderPane> self(this);
    list_->show<std::string>(
        shown, highlighted_, [this](const std::string& text) { return row(text); },
        [self](const std::string& text) {
            QTimer::singleShot(0, self, [self, text] {
                if (self)
                    self->pick(text);
            });
        });
}

QString RepositoryFinderPane::noticeText() const {
    // Without GitHub a repository comes in by hand: cloned into the folder the sidebar reads.
    const auto byHand = "clone a repository into " + model_.service().repositoriesDirectory() +
                        "/ yourself, then refresh the sidebar (Ctrl+R).";
    std::string text;
    if (owner_) {
        // The reason comes first: the listing's failure, or a fixed sentence when it ended without
        // one and had no names. A blank line and the ways out follow.
        text = repositoriesFailure_.value_or("GitHub lists no repositories of " + *owner_ +
                                             " that you can see.");
        text += "\n\nGo back to pick another owner, or " + byHand;
    } else {
        text = ownersFailure_.value_or("GitHub listed no owners.");
        text += "\n\nThe field still takes any owner: type a GitHub login and press Return to list its "
                "repositories. Or " +
                byHand;
    }
    return QString::fromStdString(text);
}

QWidget* RepositoryFinderPane::row(const std::string& text) const {
    std::string symbol = "building.2";
    QString help = QStringLiteral("List this owner's repositories");
    if (owner_) {
        // Looked up each time a row is built, so the rebuild on groupsChanged gives a repository
        // that has joined the workspace its new icon and help.
        const bool listed = std::ranges::any_of(
            model_.groups(), [&](const RepositoryGroup& group) { return group.repository.isNamed(text); });
        symbol = listed ? "internaldrive" : "icloud.and.arrow.down";
        help = listed ? QStringLiteral("In the workspace already; opens it")
                      : QStringLiteral("Clones into the workspace, then opens it");
    }
    auto* line = new QWidget;
    // The symbol also serves as the object name, so the kind of a row can be read from the widget.
    line->setObjectName(QString::fromStdString(symbol));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    auto* image = new QLabel(line);
    image->setObjectName(QStringLiteral("rowImage"));
    // The icon is as high as a line of text in the row's font.
    const int side = QFontMetrics(line->font()).height();
    image->setPixmap(
        SymbolIcons::pixmap(symbol, side, InterfaceColors::secondaryLabel(palette()), devicePixelRatioF()));
    layout->addWidget(image);
    auto* name = OutsideText::label(QString::fromStdString(text), line);
    layout->addWidget(name);
    layout->addStretch(1);
    hoverHelp(line, help);
    return line;
}

void RepositoryFinderPane::applyColours() {
    // Starts from the label's own palette and changes only the text colours. The page's palette
    // stays as it is, so this does not bring the page another PaletteChange.
    auto colours = error_->palette();
    colours.setColor(QPalette::WindowText, InterfaceColors::red(palette()));
    colours.setColor(QPalette::Text, InterfaceColors::red(palette()));
    error_->setPalette(colours);
    auto quiet = notice_->palette();
    quiet.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    notice_->setPalette(quiet);
    back_->setIcon(SymbolIcons::icon("chevron.backward", palette().color(QPalette::WindowText)));
}

// A spontaneous show comes from the window system, such as a restored window, and leaves the focus
// where it was.
void RepositoryFinderPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page is built before it has a window, where the field's focus does not hold: it is given
    // again once the page is on screen, so the user can type at once.
    if (!event->spontaneous() && !isOpening_)
        field_->setFocus(Qt::OtherFocusReason);
}

void RepositoryFinderPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
        // The row images are drawn in a colour fixed at that moment, so the rows are built again
        // for the new palette.
        updateList();
    }
}

} // namespace corvanta
