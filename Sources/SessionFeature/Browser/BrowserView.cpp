/*
 * Runs one worktree's browser pane around two pieces of state: the text in the address field and
 * `request_`, the URL the page should show. Setting the text from code and typing it both raise
 * textChanged, which saves the address; only text that changes while the field has no focus loads
 * at once, while typed text waits for return. `refresh` then pushes `request_` to the web pane,
 * which loads only when its view shows another URL, so it can be called after every change. The
 * page's own navigations come back through `follow`, which updates both pieces without starting a
 * second load.
 */
#include "SessionFeature/Browser/BrowserView.h"

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "SessionFeature/Browser/WebPane.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// A compass, the browser's symbol, drawn in the given colour.
QPixmap compassSymbol(int size, qreal scale, const QColor& colour) {
    // The bitmap has size times scale pixels, 96 by 96 for size 48 at scale 2. With the ratio set
    // on it, the painter below still works in the 48 by 48 logical units.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the stroke: at size 48 the pen is 3 wide and reaches 1.5 outside
    // the circle, within the margin of 2.
    QRectF bounds(2, 2, size - 4, size - 4);
    painter.setPen(QPen(colour, size / 16.0));
    painter.drawEllipse(bounds);
    QPointF centre = bounds.center();
    qreal reach = bounds.width() * 0.36;
    qreal width = bounds.width() * 0.1;
    // The y axis points down, so the tip lies up and to the right. At size 48 the circle is 44
    // wide, the reach 15.84, and the tip sits 11.09 right of and above the centre.
    QPointF tip(centre.x() + reach * 0.7, centre.y() - reach * 0.7);
    QPointF tail(centre.x() - reach * 0.7, centre.y() + reach * 0.7);
    // This offset is at a right angle to the needle, so adding and subtracting it gives the two
    // corners of the needle's waist.
    QPointF across(width * 0.7, width * 0.7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF({tip, centre + across, centre - across}));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, size / 32.0));
    painter.drawPolygon(QPolygonF({tail, centre - across, centre + across}));
    return pixmap;
}

QWidget* makeEmptyState(QWidget* parent) {
    auto* state = new QWidget(parent);
    state->setObjectName(QStringLiteral("emptyState"));
    // The empty state lies over the web view in the same grid cell; without a filled background
    // the page would show through.
    state->setAutoFillBackground(true);
    state->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(state);
    layout->addStretch();
    auto* symbol = new QLabel(state);
    symbol->setPixmap(
        compassSymbol(48, state->devicePixelRatioF(), state->palette().color(QPalette::PlaceholderText)));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("Nothing loaded"), state);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* description = new QLabel(QStringLiteral("Enter an address above."), state);
    description->setAlignment(Qt::AlignCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);
    layout->addStretch();
    return state;
}

} // namespace

BrowserView::BrowserView(std::string worktreePath, bool isActive, UserDefaults& defaults,
                         QWebEngineProfile& profile, QWidget* parent, BrowserPanes& registry)
    : QWidget(parent), worktreePath_(std::move(worktreePath)), isActive_(isActive), defaults_(defaults),
      registry_(registry) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(8);
    addressField_ = new QLineEdit(this);
    addressField_->setObjectName(QStringLiteral("address"));
    addressField_->setPlaceholderText(QStringLiteral("Address"));
    addressField_->setToolTip(
        QStringLiteral("Enter an address and press return; useful for dev servers the agent starts"));
    bar->addWidget(addressField_, 1);
    resetButton_ = new QToolButton(this);
    resetButton_->setObjectName(QStringLiteral("reset"));
    resetButton_->setAutoRaise(true);
    resetButton_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    resetButton_->setAccessibleName(QStringLiteral("Reset browser"));
    resetButton_->setToolTip(
        QStringLiteral("Close the page and clear the address, back to the empty browser"));
    bar->addWidget(resetButton_);
    layout->addLayout(bar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* pageArea = new QWidget(this);
    auto* stack = new QGridLayout(pageArea);
    stack->setContentsMargins(0, 0, 0, 0);
    // Both callbacks use this pane's members, so the web pane must not outlive them.
    webPane_ = new WebPane(
        profile, isActive_,
        [this](std::optional<std::int32_t> process) {
            registry_.record({worktreePath_, address().toStdString(), process});
        },
        [this](const QUrl& url) { follow(url); }, pageArea);
    stack->addWidget(webPane_, 0, 0);
    emptyState_ = makeEmptyState(pageArea);
    stack->addWidget(emptyState_, 0, 0);
    emptyState_->raise();
    layout->addWidget(pageArea, 1);

    // Connected once all the child widgets exist, because the handlers reach the button, the web
    // pane and the empty state.
    connect(addressField_, &QLineEdit::textChanged, this, [this] { addressChanged(); });
    connect(addressField_, &QLineEdit::returnPressed, this, [this] { load(); });
    connect(resetButton_, &QToolButton::clicked, this, [this] { reset(); });
    addressField_->installEventFilter(this);

    refresh();
    // Queued with the pane as context: the restore runs after construction has finished, and is
    // dropped if the pane is deleted first.
    QMetaObject::invokeMethod(
        this, [this] { restore(); }, Qt::QueuedConnection);
}

BrowserView::~BrowserView() {
    // The page goes first, so that nothing it reports on the way out records it again.
    delete webPane_;
    webPane_ = nullptr;
    registry_.remove(worktreePath_);
}

void BrowserView::setActive(bool active) {
    isActive_ = active;
    refresh();
}

QString BrowserView::address() const {
    return addressField_->text();
}

bool BrowserView::editingAddress() const {
    return addressField_->hasFocus();
}

std::string BrowserView::storedAddresses() const {
    return defaults_.string(storedAddressesKey).value_or(std::string());
}

void BrowserView::setAddress(const QString& address) {
    // An unchanged text signals no change, as the address field's own edits do.
    addressField_->setText(address);
}

// Text that is empty, malformed or a script address leaves the earlier request and its page as
// they are.
void BrowserView::load() {
    QString text = address();
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || isScriptAddress(text))
        return;
    request_ = url;
    refresh();
}

// Clearing the text also removes the worktree's stored line, through `addressChanged`. That path
// loads nothing for empty text, so the blank page has to be requested here.
void BrowserView::reset() {
    setAddress(QString());
    request_ = QUrl(QStringLiteral("about:blank"));
    refresh();
}

void BrowserView::addressChanged() {
    // Saved on each edit, even a half-typed one, so the stored address can be one that was never
    // loaded.
    remember();
    if (!editingAddress())
        load();
    // `load` returns early for empty or refused text and is skipped during typing, so the button
    // and the empty state need their own update.
    refresh();
}

void BrowserView::follow(const QUrl& url) {
    // A page that navigates while the user types must not overwrite the text in the field.
    if (editingAddress())
        return;
    QString text = url.toString(QUrl::FullyEncoded);
    // The blank page is what `reset` loads; following it would put "about:blank" in the field and
    // store it as the worktree's address.
    if (text == address() || text == QStringLiteral("about:blank"))
        return;
    // With the page's own URL as the request, the refresh finds the view already there and does
    // not load it again.
    request_ = url;
    setAddress(text);
    refresh();
}

void BrowserView::takeRequest() {
    // An inactive pane leaves the request in the defaults untouched.
    if (!isActive_)
        return;
    auto requested =
        QString::fromStdString(defaults_.string(UtilityTabTarget::addressKey).value_or(std::string()));
    if (requested.isEmpty() || !acceptsRequestedAddress(requested))
        return;
    setAddress(requested);
    // Needed besides `setAddress`, which loads nothing when the text is unchanged or the field has
    // focus.
    load();
}

void BrowserView::restore() {
    // An unexpired remembered address wins over a requested one, even in the active pane.
    auto remembered = addresses(storedAddresses(), Date::now());
    QString chosen;
    if (auto found = remembered.find(worktreePath_); found != remembered.end()) {
        chosen = QString::fromStdString(found->second);
    } else if (isActive_) {
        auto requested =
            QString::fromStdString(defaults_.string(UtilityTabTarget::addressKey).value_or(std::string()));
        if (acceptsRequestedAddress(requested))
            chosen = requested;
    }
    // Filling the field also saves the address with the current time, so one last seen 23 hours
    // ago is kept for another full day.
    setAddress(chosen);
    load();
}

void BrowserView::remember() {
    // The text holds every worktree's line and other panes write the same key, so it is read
    // afresh for each write; a kept copy would undo their changes.
    defaults_.set(storedAddressesKey,
                  remembering(storedAddresses(), worktreePath_, address().toStdString(), Date::now()));
}

void BrowserView::refresh() {
    bool hasAddress = !address().isEmpty();
    resetButton_->setEnabled(request_.has_value() || hasAddress);
    // A cleared field keeps the page visible while the user is still typing; once focus leaves,
    // the empty state covers it.
    emptyState_->setVisible(!request_ || (!hasAddress && !editingAddress()));
    webPane_->update(request_, isActive_);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
    // Focus decides whether the empty state shows. The filter runs before the field handles the
    // event, so the refresh is queued, and the event still goes on to the field.
    if (watched == addressField_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

bool BrowserView::acceptsRequestedAddress(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool BrowserView::isScriptAddress(const QString& address) {
    // The web engine drops surrounding controls and spaces and every tab and line break before it reads
    // the scheme, so "java\tscript:" runs as script too.
    QString cleaned;
    for (QChar character : address) {
        if (character != u'\t' && character != u'\n' && character != u'\r')
            cleaned.append(character);
    }
    qsizetype start = 0;
    while (start < cleaned.size() && cleaned[start].unicode() <= 0x20)
        ++start;
    // Only the start is compared, so trailing characters need no trimming. " Java\nScript:x" is
    // cut to "JavaScript:x" and matches whatever its case.
    return cleaned.mid(start).startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive);
}

} // namespace corvanta
