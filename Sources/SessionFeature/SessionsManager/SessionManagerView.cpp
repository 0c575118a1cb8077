/*
 * Lists agent sessions and browser pages with their usage, and lets the user end them. Showing the
 * page or pressing Refresh runs reading, which wraps reload: it lists the sessions, measures the
 * browser processes and stores the results. Each stored change, like each change in the browser
 * registry, ends in redraw, which matches the row widgets to the data and picks the page to show.
 * Kills run beside reloads, and the two are put in order by the running count reloadsStarted_.
 */
#include "SessionFeature/SessionsManager/SessionManagerView.h"

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "SessionFeature/SessionsManager/SessionManagerRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanta {

SessionManagerView::SessionManagerView(SessionService service, CloseBrowser onCloseBrowser,
                                       BrowserPanes& browsers, const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), onCloseBrowser_(std::move(onCloseBrowser)),
      browsers_(browsers), defaults_(defaults), tasks_(new ViewTasks(this)) {
    // Each of the three holds its own copy of the service and not this, so the work does not
    // depend on the page while it runs.
    listSessions = [service = service_] { return service.sessionOverviews(); };
    measure = [service = service_](const std::vector<int>& ids) { return service.usage(ids); };
    kill = [service = service_](const std::string& name) { service.killSession(name); };

    setMinimumWidth(640);
    auto* page = new QVBoxLayout(this);
    page->setSpacing(10);
    page->setContentsMargins(20, 20, 20, 20);
    page->addWidget(makeHeader());

    body_ = new QStackedWidget;
    body_->setMinimumHeight(560);
    waiting_ =
        LaunchProgressView::waiting(QStringLiteral("Listing sessions…"),
                                    QStringLiteral("`quolt api snapshot` and `ps` for each session's usage"));
    placeholder_ = makePlaceholder();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sessionList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(10, 6, 10, 6);
    rows_->setSpacing(8);
    // Keeps the rows together at the top of the list; redraw inserts them ahead of this stretch.
    rows_->addStretch(1);
    scroll->setWidget(list_);
    // The order counts here: redraw looks up the scroll area as widget 2 of the stack.
    body_->addWidget(waiting_);
    body_->addWidget(placeholder_);
    body_->addWidget(scroll);
    page->addWidget(body_, 1);

    // Browser rows follow the registry live; their usage is not measured again until a reload.
    connect(&browsers_, &BrowserPanes::changed, this, [this] { redraw(); });
    applyPlaceholderIcon();
    redraw();
}

SessionManagerView::~SessionManagerView() = default;

QWidget* SessionManagerView::makeHeader() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Sessions"));
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(InterfaceStyle(defaults_).font(TextStyle::title2));
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    BusyButton::Options options;
    options.title = QStringLiteral("Refresh");
    options.busyTitle = QStringLiteral("Refreshing");
    // Handing back the task lets the button await the whole reload.
    refresh_ = new BusyButton(options, [this]() -> QCoro::Task<> { return reading(); });
    hoverHelp(refresh_, QStringLiteral("List the sessions again"));
    layout->addWidget(refresh_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* SessionManagerView::makePlaceholder() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("nothingRunning"));
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("placeholderIcon"));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = new QLabel(QStringLiteral("Nothing running"));
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    QFont headingFont = InterfaceStyle(defaults_).font(TextStyle::title2, QFont::Bold);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("Agent sessions and browser pages appear here."));
    text->setObjectName(QStringLiteral("placeholderDescription"));
    text->setFont(InterfaceStyle(defaults_).font(TextStyle::body));
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return panel;
}

void SessionManagerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is a pixmap with its colour drawn in, so it has to be made again, while the
    // description below it follows the palette through its role.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyPlaceholderIcon();
}

void SessionManagerView::applyPlaceholderIcon() {
    if (auto* icon = placeholder_->findChild<QLabel*>(QStringLiteral("placeholderIcon")))
        icon->setPixmap(SymbolIcons::pixmap("terminal", 40, palette().color(QPalette::PlaceholderText),
                                            devicePixelRatioF()));
}

void SessionManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page comes up, like a task of its display; the window's own show does not count twice.
    if (!event->spontaneous())
        reading();
}

// Ends quietly if the page goes away during a reload. Nothing may follow the catch that uses a
// member, as the page may no longer exist.
QCoro::Task<> SessionManagerView::reading() {
    try {
        auto reloading = reload();
        co_await reloading;
    } catch (const ViewGone&) {
    }
}

QCoro::Task<> SessionManagerView::reload() {
    // Kept in a local because another reload may start during the awaits below and raise the
    // counter; keptKilled needs the number of this one.
    const int started = ++reloadsStarted_;
    // The function is copied into the task, so the task needs nothing from the page.
    auto listing = tasks_->run([listSessions = listSessions] { return listSessions(); });
    // Past each await the page still lives: `run` throws `ViewGone` otherwise.
    auto listed = co_await listing;
    // Shows the new list before the slower part is done, with the browser usage of the last
    // reload. On the first load the waiting page stays up, since hasLoaded_ is still false.
    sessions_ = std::move(listed);
    redraw();

    // Gathered after the listing has returned, so pages opened or closed during that wait are
    // taken into account.
    std::vector<int> ids;
    for (const auto& page : browsers_.all())
        if (page.processIdentifier)
            ids.push_back(*page.processIdentifier);
    Usage measured;
    // Without a browser process there is nothing to ask for, and the empty result below clears the
    // old figures.
    if (!ids.empty()) {
        auto measuring = tasks_->run([measure = measure, ids] { return measure(ids); });
        measured = co_await measuring;
    }
    browserUsage_ = std::move(measured);
    // Needs the sessions stored above as well as this reload's number, and comes before the redraw
    // that reads the marks.
    killed_ = keptKilled(killed_, sessions_, started);
    hasLoaded_ = true;
    redraw();
}

// The name is taken by value, so the coroutine holds its own copy across the await.
QCoro::Task<> SessionManagerView::killing(std::string name) {
    try {
        auto ending = tasks_->run([kill = kill, name] { kill(name); });
        // If the page is gone, the handler returns at once, before the members below are touched.
        co_await ending;
    } catch (const ViewGone&) {
        co_return;
    }
    // Notes the latest reload started by now. Only one started later is sure to have listed the
    // sessions after this kill.
    killed_[name] = reloadsStarted_;
    redraw();
}

std::set<std::string> SessionManagerView::killed() const {
    std::set<std::string> names;
    for (const auto& [name, finishedAt] : killed_)
        names.insert(name);
    return names;
}

// The waiting page shows only until the first reload completes; later reloads leave the current
// content in place while they run.
SessionManagerView::Body SessionManagerView::body() const {
    if (!hasLoaded_)
        return Body::waiting;
    if (sessions_.empty() && browsers_.all().empty())
        return Body::nothingRunning;
    return Body::list;
}

std::vector<SessionManagerView::Entry> SessionManagerView::shownEntries() const {
    std::vector<Entry> entries;
    // Rows may already exist while the waiting page is up, so the result is tied to what is on
    // screen and not to shown_ alone.
    if (body() != Body::list)
        return entries;
    for (const auto& [identity, row] : shown_)
        entries.push_back(row->entry());
    return entries;
}

// Looks at the identity alone. Sessions come before browser pages in shown_, so if both kinds
// shared an identity the session's row would be found.
SessionManagerRow* SessionManagerView::row(const std::string& identity) const {
    for (const auto& [key, row] : shown_)
        if (key == identity)
            return row;
    return nullptr;
}

// Works out the wanted rows, takes over the existing ones that match, makes those that are new and
// drops the rest. Sessions come first, then browser pages, each in the order of its source.
void SessionManagerView::redraw() {
    struct Wanted {
        std::string identity;
        SessionManagerRow::Kind kind;
        Entry entry;
    };
    std::vector<Wanted> wanted;
    for (const auto& session : sessions_)
        wanted.push_back({session.name, SessionManagerRow::Kind::session, sessionEntry(session)});
    for (const auto& page : browsers_.all())
        wanted.push_back(
            {page.worktreePath, SessionManagerRow::Kind::browser, browserEntry(page, browserUsage_)});

    // Rows are kept by identity, so a kill under way keeps its busy button across a redraw.
    std::vector<std::pair<std::string, SessionManagerRow*>> next;
    // Taking a row also removes it from shown_, so what is left there after the loop is no longer
    // wanted. The kind has to match too, because the buttons are fixed when a row is made.
    auto take = [this](const std::string& identity, SessionManagerRow::Kind kind) -> SessionManagerRow* {
        for (auto it = shown_.begin(); it != shown_.end(); ++it)
            if (it->first == identity && it->second->kind() == kind) {
                auto* found = it->second;
                shown_.erase(it);
                return found;
            }
        return nullptr;
    };
    // Read at each redraw, so rows already made also pick up changed font settings.
    const QFont titleFont = CodeStyle(defaults_).font();
    const QFont captionFont = InterfaceStyle(defaults_).font(TextStyle::caption);
    for (const auto& each : wanted) {
        // A session listed twice (the server names sessions, not panes) keeps one row.
        bool duplicate = false;
        // Without this check the second listing would find its row already taken and make another
        // one.
        for (const auto& [identity, row] : next)
            duplicate = duplicate || (identity == each.identity && row->kind() == each.kind);
        if (duplicate)
            continue;
        auto* row = take(each.identity, each.kind);
        if (!row) {
            ButtonAction action;
            // The action keeps the identity it was made with. That holds for the row's whole life,
            // since a row is only reused for the same identity.
            if (each.kind == SessionManagerRow::Kind::session)
                action = [this, name = each.identity]() -> QCoro::Task<> { return killing(name); };
            else
                action = [this, path = each.identity]() -> QCoro::Task<> {
                    if (onCloseBrowser_)
                        onCloseBrowser_(path);
                    co_return;
                };
            row = new SessionManagerRow(each.kind, std::move(action), list_);
        }
        row->show(each.entry, titleFont, captionFont);
        // Called with false as well, which brings the Kill button back once a mark has been
        // dropped.
        if (each.kind == SessionManagerRow::Kind::session)
            row->setKilled(killed_.contains(each.identity));
        next.emplace_back(each.identity, row);
    }
    // deleteLater keeps a row alive until control is back in the event loop, as the click that led
    // here may have come from its own button.
    for (auto& [identity, row] : shown_) {
        rows_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    shown_ = std::move(next);
    // Puts the rows in order one by one from the top: with a, b on screen and b, a wanted, b moves
    // to 0 and a then goes to 1. The stretch stays last.
    int index = 0;
    for (auto& [identity, row] : shown_) {
        rows_->removeWidget(row);
        rows_->insertWidget(index++, row);
    }

    QWidget* visible = body() == Body::waiting          ? waiting_
                       : body() == Body::nothingRunning ? placeholder_
                                                        : body_->widget(2);
    body_->setCurrentWidget(visible);
    // Sent last, so a listener finds the rows and the visible page already up to date.
    emit redrawn();
}

} // namespace corvanta
