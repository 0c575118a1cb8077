/*
 * Owns the libvterm terminal behind the view and keeps the display in step with it. Program output
 * enters through feed, passes the input filter and the mode tracker, and reaches libvterm, whose
 * callbacks mark dirty rows, move lines into and out of the scrollback and gather answers for the
 * program. A short timer turns the dirty marks into repaints. linesPushed_ ties the buffer
 * together: rows from that number on are live, earlier ones are scrollback, and lineCells maps
 * between the two. setUp must have run before the other methods, as it creates the terminal and
 * the scroller they use.
 */
#include "CorvantaUI/Terminal/TerminalView.h"

#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaUI/Terminal/ClipboardRequest.h"
#include "CorvantaUI/Terminal/CodeFont.h"
#include "CorvantaUI/Terminal/TerminalAnswer.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vterm.h>

namespace corvanta {

namespace {

constexpr auto bold = TerminalView::Cell::bold;
constexpr auto italic = TerminalView::Cell::italic;
constexpr auto underline = TerminalView::Cell::underline;
constexpr auto inverse = TerminalView::Cell::inverse;
constexpr auto strike = TerminalView::Cell::strike;

// A packed colour has its kind in the top byte and an index or RGB value below. Default has to
// stay 0, because drawRow compares cell colours with 0 and passes 0 to resolveColour.
constexpr std::uint32_t kindDefault = 0;
constexpr std::uint32_t kindIndexed = 1u << 24;
constexpr std::uint32_t kindRgb = 2u << 24;
constexpr std::uint32_t kindMask = 0xFFu << 24;
// libvterm puts this value into the second cell of a wide character.
constexpr char32_t wideContinuation = 0xFFFFFFFF;

// The default test comes first, because libvterm's default flags can sit on a colour that is also
// indexed or RGB. Examples: index 9 becomes 0x01000009, and red 205, green 49, blue 49 becomes
// 0x02CD3131.
std::uint32_t packColour(const VTermColor& colour, bool foreground) {
    if ((foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) ||
        (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour))) {
        return kindDefault;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return kindIndexed | colour.indexed.idx;
    }
    return kindRgb | (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
           colour.rgb.blue;
}

// Reverses packColour. The default kind leaves fallback untouched, so it must be the terminal's
// default for the same side. The casts cut off the higher bytes: 0x02CD3131 >> 16 is 0x02CD, of
// which 0xCD remains.
VTermColor unpackColour(std::uint32_t packed, const VTermColor& fallback) {
    VTermColor colour = fallback;
    switch (packed & kindMask) {
    case kindIndexed:
        vterm_color_indexed(&colour, static_cast<std::uint8_t>(packed & 0xFF));
        break;
    case kindRgb:
        vterm_color_rgb(&colour, static_cast<std::uint8_t>(packed >> 16),
                        static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed));
        break;
    default:
        break;
    }
    return colour;
}

TerminalView::Cell storedCell(const VTermScreenCell& source) {
    TerminalView::Cell cell;
    // Width 0 marks the second half from here on; its characters stay empty, so the marker value
    // does not reach text or drawing code.
    if (source.chars[0] == wideContinuation) {
        cell.width = 0;
    } else {
        // Stops at the first zero or at the smaller of the two array sizes, whichever comes first.
        for (std::size_t i = 0; i < cell.chars.size() && i < VTERM_MAX_CHARS_PER_CELL && source.chars[i];
             ++i) {
            cell.chars[i] = source.chars[i];
        }
        cell.width = static_cast<std::int8_t>(source.width);
    }
    cell.foreground = packColour(source.fg, true);
    cell.background = packColour(source.bg, false);
    cell.attributes =
        static_cast<std::uint8_t>((source.attrs.bold ? bold : 0) | (source.attrs.italic ? italic : 0) |
                                  (source.attrs.underline ? underline : 0) |
                                  (source.attrs.reverse ? inverse : 0) | (source.attrs.strike ? strike : 0));
    return cell;
}

// Tells whether a cell can be dropped from the end of a line without a visible change. The
// foreground, bold and italic do not show on a blank and are ignored. The width test keeps the
// second half of a wide character, which has no text of its own either.
bool isBlank(const TerminalView::Cell& cell) {
    return (cell.chars[0] == 0 || cell.chars[0] == U' ') && cell.width == 1 &&
           cell.background == kindDefault && (cell.attributes & (inverse | underline | strike)) == 0;
}

// user is the view that setUp registered together with the callbacks.
TerminalView* viewOf(void* user) {
    return static_cast<TerminalView*>(user);
}

int onDamage(VTermRect rect, void* user) {
    // libvterm's end_row is exclusive and damageRows takes an inclusive last row: a rectangle from
    // 2 to 5 marks rows 2 to 4.
    viewOf(user)->damageRows(rect.start_row, rect.end_row - 1);
    return 1;
}

// Cursor moves are not followed one by one; feed compares the position once after the whole chunk.
int onMoveCursor(VTermPos, VTermPos, int, void* user) {
    (void)user;
    return 1;
}

int onTermProp(VTermProp property, VTermValue* value, void* user) {
    viewOf(user)->setTerminalProperty(property, value);
    return 1;
}

int onBell(void* user) {
    viewOf(user)->ringBell();
    return 1;
}

int onPushLine(int columns, const VTermScreenCell* cells, void* user) {
    viewOf(user)->pushScrollbackLine(columns, cells);
    return 1;
}

int onPopLine(int columns, VTermScreenCell* cells, void* user) {
    // Returning 0 tells libvterm that there is no line to bring back.
    return viewOf(user)->popScrollbackLine(columns, cells) ? 1 : 0;
}

void onOutput(const char* bytes, std::size_t length, void* user) {
    viewOf(user)->emitOutput(bytes, length);
}

// The entries are matched by position, so their order must follow libvterm's struct. Moves have no
// handler and are therefore reported as damage. libvterm keeps the pointer, so the table has to
// outlive the terminals that use it.
const VTermScreenCallbacks screenCallbacks = {
    onDamage, nullptr, onMoveCursor, onTermProp, onBell, nullptr, onPushLine, onPopLine,
};

std::array<QColor, 256> standardPalette() {
    std::array<QColor, 256> palette;
    const QRgb basic[16] = {0x000000, 0xCD3131, 0x0DBC79, 0xE5E510, 0x2472C8, 0xBC3FBC, 0x11A8CD, 0xE5E5E5,
                            0x666666, 0xF14C4C, 0x23D18B, 0xF5F543, 0x3B8EEA, 0xD670D6, 0x29B8DB, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        palette[i] = QColor::fromRgb(basic[i]);
    }
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    // Entries 16 to 231 form a 6 by 6 by 6 cube with blue changing fastest. Entry 196 is i = 180:
    // red level 5, green 0, blue 0, which gives 255, 0, 0.
    for (int i = 0; i < 216; ++i) {
        palette[16 + i] = QColor(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    }
    for (int i = 0; i < 24; ++i) {
        // The grey ramp runs from 8 to 238, without reaching pure black or white.
        const int grey = 8 + 10 * i;
        palette[232 + i] = QColor(grey, grey, grey);
    }
    return palette;
}

} // namespace

TerminalView::TerminalView(QWidget* parent) : QWidget(parent) {
    setUp(defaultTerminalFont(), Options{});
}

TerminalView::TerminalView(const QFont& font, QWidget* parent) : QWidget(parent) {
    setUp(font, Options{});
}

TerminalView::TerminalView(const QFont& font, const Options& options, QWidget* parent) : QWidget(parent) {
    setUp(font, options);
}

TerminalView::~TerminalView() {
    frameTimer_.stop();
    // Frees the state and the screen as well; state_ and screen_ point into the terminal and must
    // not be freed by themselves.
    vterm_free(vterm_);
}

// Shared by the constructors. The order matters: setTerminalFont at the end may resize the grid,
// which needs the terminal, the screen, the scroller and dirtyRows_ in place.
void TerminalView::setUp(const QFont& font, const Options& options) {
    scrollbackLimit_ = std::max(0, options.scrollbackLines);
    palette_ = standardPalette();
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, onOutput, this);
    state_ = vterm_obtain_state(vterm_);
    // Bold text in one of the eight basic colours is shown in the bright variant.
    vterm_state_set_bold_highbright(state_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
    // Damage is merged into one area and held back until vterm_screen_flush_damage, which feed
    // calls once per chunk.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
    vterm_screen_enable_altscreen(screen_, 1);
    // libvterm needs a reset before first use. It comes after the callbacks are set so that the
    // view also hears of the initial properties.
    vterm_screen_reset(screen_, 1);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // paintEvent fills the whole area it is given, so Qt can leave out its own erasing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);

    scroller_ = new QScrollBar(Qt::Vertical, this);
    scroller_->setCursor(Qt::ArrowCursor);
    scroller_->setRange(0, 0);
    scroller_->installEventFilter(this);
    // The scroller's value is the index of the top line in the scrollback: with 500 lines, a value
    // of 480 means 20 lines back. updateScroller blocks signals, so the view's own updates do not
    // come through here.
    connect(scroller_, &QScrollBar::valueChanged, this, [this](int value) {
        scrolledBack_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(scrollback_.size()) - value, 0,
                                                 static_cast<std::int64_t>(scrollback_.size()));
        everythingDirty_ = true;
        update();
    });

    frameTimer_.setSingleShot(true);
    // About 60 frames a second at most for output, however many chunks arrive.
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { flushFrame(); });

    dirtyRows_.assign(static_cast<std::size_t>(rows_), false);
    modes_.onClipboardRequest = [this](std::string_view payload) { clipboardRequest(payload); };
    setTerminalFont(font);
}

void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    font_.setStyleHint(QFont::TypeWriter);
    // Kerning would shift letters away from their cells.
    font_.setKerning(false);
    // The metrics must be renewed before the grid, which is divided by the new cell size.
    updateMetrics();
    resizeGrid();
    everythingDirty_ = true;
    update();
}

void TerminalView::updateMetrics() {
    const QFontMetricsF metrics(font_);
    // The cell is a whole number of pixels, the font's advance often is not. At 8.4 the cell is 8
    // wide and the letter spacing below becomes -0.4, so a run of text moves exactly 8 pixels per
    // character.
    const double advance = metrics.horizontalAdvance(QLatin1Char('M'));
    cellWidth_ = std::max(1, static_cast<int>(std::lround(advance)));
    cellHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    ascent_ = static_cast<int>(std::lround(metrics.ascent()));
    // Runs of text then advance by whole cells, so they stay on the grid.
    QFont base = font_;
    base.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth_ - advance);
    // The index is the sum of 1 for bold and 2 for italic; the drawing code builds the same index
    // from a cell's attributes.
    for (int style = 0; style < 4; ++style) {
        QFont styled = base;
        styled.setBold(style & 1);
        styled.setItalic(style & 2);
        styledFonts_[static_cast<std::size_t>(style)] = styled;
    }
}

void TerminalView::setNativeBackgroundColor(const QColor& colour) {
    background_ = colour;
    everythingDirty_ = true;
    update();
}

void TerminalView::setNativeForegroundColor(const QColor& colour) {
    foreground_ = colour;
    everythingDirty_ = true;
    update();
}

void TerminalView::setScrollbackLines(int lines) {
    scrollbackLimit_ = std::max(0, lines);
    // Drops the oldest lines. linesPushed_ stays as it is, so the lines that remain keep their
    // buffer rows and a selection on them still fits.
    while (static_cast<int>(scrollback_.size()) > scrollbackLimit_) {
        scrollback_.pop_front();
    }
    scrolledBack_ = std::min<std::int64_t>(scrolledBack_, static_cast<std::int64_t>(scrollback_.size()));
    updateScroller();
    everythingDirty_ = true;
    update();
}

int TerminalView::scrollerWidth() const {
    // isHidden is about an explicit hide. isVisible would also be false before the window is
    // shown, and the grid would then be laid out without room for the scroller.
    return scroller_ && !scroller_->isHidden() ? scroller_->sizeHint().width() : 0;
}

QSize TerminalView::optimalSize() const {
    return {columns_ * cellWidth_ + scrollerWidth(), rows_ * cellHeight_};
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroller keeps its preferred width at the right edge. It is placed before the grid is
    // worked out from what is left.
    const int bar = scroller_->sizeHint().width();
    scroller_->setGeometry(width() - bar, 0, bar, height());
    resizeGrid();
}

bool TerminalView::eventFilter(QObject* watched, QEvent* event) {
    // Hiding or showing the scroller changes the width left for the grid.
    if (watched == scroller_ &&
        (event->type() == QEvent::HideToParent || event->type() == QEvent::ShowToParent)) {
        resizeGrid();
    }
    return QWidget::eventFilter(watched, event);
}

// A widget without area keeps its old grid. Partial cells are left over: 640 pixels with a
// scroller of 15 and cells 8 wide give 625 / 8 = 78 columns.
void TerminalView::resizeGrid() {
    if (width() <= 0 || height() <= 0) {
        return;
    }
    // libvterm writes out of bounds inserting a wide character into a row of one column.
    const int columns = std::max(2, (width() - scrollerWidth()) / cellWidth_);
    const int rows = std::max(1, height() / cellHeight_);
    // An unchanged grid stops here, so the delegate is not told of sizes that make no difference
    // to the program.
    if (columns == columns_ && rows == rows_) {
        return;
    }
    // The new size must be in place before vterm_set_size, which can call back at once to push or
    // pop lines and to report damage against dirtyRows_.
    columns_ = columns;
    rows_ = rows;
    dirtyRows_.assign(static_cast<std::size_t>(rows_), false);
    vterm_set_size(vterm_, rows_, columns_);
    vterm_screen_flush_damage(screen_);
    everythingDirty_ = true;
    updateScroller();
    update();
    // Told last, when the view and libvterm agree on the new size.
    if (delegate_) {
        delegate_->sizeChanged(*this, columns_, rows_);
    }
}

void TerminalView::feed(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    // libvterm and the mode tracker see only what the filter lets through.
    std::string filtered;
    filtered.reserve(bytes.size());
    inputFilter_.filter(bytes, filtered);
    if (filtered.empty()) {
        return;
    }
    // The tracker runs first, so a clipboard request is handled before libvterm sees the same
    // chunk.
    modes_.scan(std::span(reinterpret_cast<const std::uint8_t*>(filtered.data()), filtered.size()));
    // While this is set, emitOutput gathers libvterm's replies in answers_ instead of sending
    // them. They then go through answer as one piece, while typed keys are sent directly.
    feeding_ = true;
    vterm_input_write(vterm_, filtered.data(), filtered.size());
    feeding_ = false;
    if (!answers_.empty()) {
        // answers_ is emptied before the reply goes out, so a feed started from within the
        // delegate's send begins with an empty buffer.
        answer(std::exchange(answers_, {}));
    }
    // Delivers the damage held back during the write; onDamage marks the rows.
    vterm_screen_flush_damage(screen_);
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    if (cursor.row != cursorRow_ || cursor.col != cursorColumn_) {
        // A moved cursor changes two rows: the old one must lose it and the new one must show it.
        // A move alone is not damage to libvterm.
        damageRows(cursorRow_, cursorRow_);
        cursorRow_ = cursor.row;
        cursorColumn_ = cursor.col;
        damageRows(cursorRow_, cursorRow_);
    }
    scheduleFrame();
}

void TerminalView::feed(std::string_view text) {
    feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalView::send(std::span<const std::uint8_t> bytes) {
    // Without a delegate the bytes are dropped, and empty input is not passed on.
    if (delegate_ && !bytes.empty()) {
        delegate_->send(*this, bytes);
    }
}

void TerminalView::send(std::string_view text) {
    send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalView::sendUpArrow() {
    // Going through libvterm picks the sequence that fits the application cursor mode.
    vterm_keyboard_key(vterm_, VTERM_KEY_UP, VTERM_MOD_NONE);
}

void TerminalView::sendDownArrow() {
    vterm_keyboard_key(vterm_, VTERM_KEY_DOWN, VTERM_MOD_NONE);
}

// Receives what libvterm writes for the program: replies made during a feed, otherwise encoded
// keys, mouse events, focus reports and paste markers.
void TerminalView::emitOutput(const char* bytes, std::size_t length) {
    if (feeding_) {
        answers_.append(bytes, length);
        return;
    }
    send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), length));
}

void TerminalView::answer(std::string_view reply) {
    // The replies of one chunk are judged together, so if the test fails none of them is sent.
    if (isSafeTerminalAnswer(reply)) {
        send(reply);
    }
}

// Called by the mode tracker from within feed. A payload that does not parse is ignored. For a
// read the delegate decides: an empty optional means no answer, and what it does return goes
// through the same test as libvterm's replies.
void TerminalView::clipboardRequest(std::string_view payload) {
    if (!delegate_) {
        return;
    }
    const auto request = ClipboardRequest::parse(payload);
    if (!request) {
        return;
    }
    if (request->kind == ClipboardRequest::Kind::read) {
        if (const auto content = delegate_->clipboardRead(*this)) {
            answer(request->answer(*content));
        }
        return;
    }
    delegate_->clipboardCopy(*this, request->text);
}

// Both ends are inclusive and count from the top of the live screen. They are clamped, since the
// remembered cursor row can lie outside after the grid has shrunk. A frame is scheduled even if no
// row is left.
void TerminalView::damageRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(dirtyRows_.size()) - 1);
    for (int row = first; row <= last; ++row) {
        dirtyRows_[static_cast<std::size_t>(row)] = true;
    }
    scheduleFrame();
}

void TerminalView::scheduleFrame() {
    // A running timer is not restarted; otherwise steady output could put off the repaint for as
    // long as it lasts.
    if (!frameTimer_.isActive()) {
        frameTimer_.start();
    }
}

void TerminalView::flushFrame() {
    updateScroller();
    // Dirty rows belong to the live screen and do not match viewport rows while the user reads
    // back, so everything is repainted then.
    if (everythingDirty_ || scrolledBack_ > 0) {
        everythingDirty_ = false;
        std::fill(dirtyRows_.begin(), dirtyRows_.end(), false);
        update();
        return;
    }
    int row = 0;
    while (row < rows_) {
        if (!dirtyRows_[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        const int first = row;
        // Neighbouring dirty rows share one rectangle. With cells 16 high, rows 3 to 5 and 9 give
        // one at y 48 of height 48 and one at y 144 of height 16.
        while (row < rows_ && dirtyRows_[static_cast<std::size_t>(row)]) {
            dirtyRows_[static_cast<std::size_t>(row)] = false;
            ++row;
        }
        update(QRect(0, first * cellHeight_, width(), (row - first) * cellHeight_));
    }
}

void TerminalView::updateScroller() {
    // Without the blocker, new values would reach the valueChanged handler, which marks everything
    // dirty and asks for a full repaint.
    const QSignalBlocker blocker(scroller_);
    const int total = static_cast<int>(scrollback_.size());
    scroller_->setRange(0, total);
    scroller_->setPageStep(rows_);
    scroller_->setValue(total - static_cast<int>(scrolledBack_));
}

// Positive lines go back towards older output and negative ones towards the live screen. The
// result is kept between 0 and the length of the scrollback.
void TerminalView::scrollViewport(std::int64_t lines) {
    const auto next =
        std::clamp<std::int64_t>(scrolledBack_ + lines, 0, static_cast<std::int64_t>(scrollback_.size()));
    if (next == scrolledBack_) {
        return;
    }
    scrolledBack_ = next;
    everythingDirty_ = true;
    updateScroller();
    update();
}

void TerminalView::pushScrollbackLine(int columns, const void* cells) {
    // Counted even when the line is not stored: the live screen's top row now has the next buffer
    // row, and selections depend on that numbering.
    ++linesPushed_;
    if (scrolledBack_ > 0) {
        ++scrolledBack_; // keep showing the same lines while the user reads back
    }
    if (scrollbackLimit_ == 0) {
        scrolledBack_ = 0;
        return;
    }
    const auto* source = static_cast<const VTermScreenCell*>(cells);
    // Trailing blanks are not kept: most lines are much shorter than the screen is wide.
    int used = columns;
    // lineCells fills the missing end with empty cells again, so a line cut here looks the same
    // when shown.
    while (used > 0 && isBlank(storedCell(source[used - 1]))) {
        --used;
    }
    std::vector<Cell> line;
    if (static_cast<int>(scrollback_.size()) >= scrollbackLimit_) {
        // A full scrollback hands the storage of its oldest line to the new one, which saves an
        // allocation per scrolled line; clear keeps the capacity.
        line = std::move(scrollback_.front());
        scrollback_.pop_front();
        line.clear();
    }
    line.reserve(static_cast<std::size_t>(used));
    for (int column = 0; column < used; ++column) {
        line.push_back(storedCell(source[column]));
    }
    scrollback_.push_back(std::move(line));
    // When the top line being read is itself the one dropped, the view has to move on with the
    // buffer.
    scrolledBack_ = std::min<std::int64_t>(scrolledBack_, static_cast<std::int64_t>(scrollback_.size()));
}

// Gives the newest stored line back to libvterm, as happens when the grid grows taller. The line
// is removed here, so it exists in one place at a time.
bool TerminalView::popScrollbackLine(int columns, void* cells) {
    if (scrollback_.empty()) {
        return false;
    }
    VTermColor defaultForeground;
    VTermColor defaultBackground;
    vterm_state_get_default_colors(state_, &defaultForeground, &defaultBackground);
    auto* target = static_cast<VTermScreenCell*>(cells);
    const auto& line = scrollback_.back();
    for (int column = 0; column < columns; ++column) {
        VTermScreenCell& out = target[column];
        // Each target cell starts as an empty one in the default colours, which also covers
        // columns past the stored, trimmed line.
        out = VTermScreenCell{};
        out.fg = defaultForeground;
        out.bg = defaultBackground;
        out.width = 1;
        if (column >= static_cast<int>(line.size())) {
            continue;
        }
        const Cell& cell = line[static_cast<std::size_t>(column)];
        // A wide character cut by a narrower grid stays behind: libvterm would write its second half
        // past the row.
        if (cell.width == 2 && column + 1 >= columns) {
            continue;
        }
        if (cell.width == 0) {
            out.chars[0] = wideContinuation;
        } else {
            for (std::size_t i = 0; i < cell.chars.size(); ++i) {
                out.chars[i] = cell.chars[i];
            }
        }
        out.width = cell.width == 0 ? 1 : cell.width;
        out.fg = unpackColour(cell.foreground, defaultForeground);
        out.bg = unpackColour(cell.background, defaultBackground);
        out.attrs.bold = (cell.attributes & bold) != 0;
        out.attrs.italic = (cell.attributes & italic) != 0;
        out.attrs.underline = (cell.attributes & underline) != 0;
        out.attrs.reverse = (cell.attributes & inverse) != 0;
        out.attrs.strike = (cell.attributes & strike) != 0;
    }
    scrollback_.pop_back();
    // Keeps the numbering intact: with 100 lines pushed, the popped line was buffer row 99; the
    // count is now 99, so row 99 is the top of the live screen.
    --linesPushed_;
    scrolledBack_ = std::min<std::int64_t>(scrolledBack_, static_cast<std::int64_t>(scrollback_.size()));
    return true;
}

void TerminalView::setTerminalProperty(int property, const void* value) {
    const auto* v = static_cast<const VTermValue*>(value);
    switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
        cursorVisible_ = v->boolean != 0;
        damageRows(cursorRow_, cursorRow_);
        break;
    case VTERM_PROP_CURSORSHAPE:
        cursorShape_ = v->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                       : v->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                      : CursorShape::block;
        damageRows(cursorRow_, cursorRow_);
        break;
    case VTERM_PROP_MOUSE:
        mouseMode_ = v->number == VTERM_PROP_MOUSE_CLICK  ? MouseMode::click
                     : v->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::drag
                     : v->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::move
                                                          : MouseMode::none;
        // Qt reports moves without a pressed button only when tracking is on; dragging needs no
        // tracking.
        setMouseTracking(mouseMode_ == MouseMode::move);
        break;
    case VTERM_PROP_ALTSCREEN:
        alternateScreen_ = v->boolean != 0;
        // Switching screens shows the live one, wherever the user had scrolled to.
        scrolledBack_ = 0;
        everythingDirty_ = true;
        scheduleFrame();
        break;
    case VTERM_PROP_REVERSE:
        reverseScreen_ = v->boolean != 0;
        // Default colours change sides in each cell, so marking single rows would not do.
        everythingDirty_ = true;
        scheduleFrame();
        break;
    default:
        break;
    }
}

void TerminalView::ringBell() {
    if (delegate_) {
        delegate_->bell(*this);
    }
}

// Clears modes the ended program may have left on. Otherwise the mouse would still be reported
// instead of selecting text, and a hidden cursor would stay hidden.
void TerminalView::processTerminated() {
    modes_.reset();
    mouseMode_ = MouseMode::none;
    setMouseTracking(false);
    reportingPress_ = false;
    cursorVisible_ = true;
    damageRows(cursorRow_, cursorRow_);
}

// Fills out with the cells of one buffer row, blank where the row is not available. With 1000
// lines pushed and 300 stored, row 699 is gone, row 700 is the oldest stored line and row 1000 the
// top of the live screen.
void TerminalView::lineCells(std::int64_t bufferRow, std::vector<Cell>& out) const {
    // The result has columns_ cells in each case, so callers may index it by column without a
    // check.
    out.assign(static_cast<std::size_t>(columns_), Cell{});
    if (bufferRow >= linesPushed_) {
        const int row = static_cast<int>(bufferRow - linesPushed_);
        if (row >= rows_) {
            return;
        }
        VTermScreenCell source;
        for (int column = 0; column < columns_; ++column) {
            if (vterm_screen_get_cell(screen_, VTermPos{row, column}, &source)) {
                out[static_cast<std::size_t>(column)] = storedCell(source);
            }
        }
        return;
    }
    const std::int64_t first = linesPushed_ - static_cast<std::int64_t>(scrollback_.size());
    if (bufferRow < first) {
        return;
    }
    const auto& line = scrollback_[static_cast<std::size_t>(bufferRow - first)];
    const auto count = std::min(line.size(), out.size());
    std::copy_n(line.begin(), count, out.begin());
    if (count > 0 && out[count - 1].width == 2 && count == out.size()) {
        out[count - 1] = Cell{}; // a wide character cut by a narrower grid
    }
}

QColor TerminalView::resolveColour(std::uint32_t packed, bool foreground) const {
    switch (packed & kindMask) {
    case kindIndexed:
        return palette_[packed & 0xFF];
    case kindRgb:
        return QColor::fromRgb(static_cast<QRgb>(packed & 0xFFFFFF));
    default:
        // Reverse screen swaps the defaults alone: asked for the foreground with it on, the
        // comparison is false and background_ is returned. Indexed and RGB colours are not
        // affected.
        return (foreground != reverseScreen_) ? foreground_ : background_;
    }
}

TerminalScreenSnapshot TerminalView::snapshot() const {
    TerminalScreenSnapshot result;
    result.columns = columns_;
    result.rows = rows_;
    result.viewportRow = viewportRow();
    result.bracketedPasteMode = modes_.bracketedPaste();
    result.visibleRows.reserve(static_cast<std::size_t>(rows_));
    for (int row = 0; row < rows_; ++row) {
        // rowScratch_ is shared with painting and cell, so its content is valid only until the
        // next lineCells call on it.
        lineCells(viewportRow() + row, rowScratch_);
        TerminalScreenRow visible;
        visible.row = row;
        visible.cellWidths.reserve(rowScratch_.size());
        for (const Cell& cell : rowScratch_) {
            visible.cellWidths.push_back(cell.width);
            if (cell.width == 0) {
                continue;
            }
            // An empty cell counts as a space so that text and widths stay aligned: an a followed
            // by a wide character gives widths 1, 2, 0 and two characters.
            if (cell.chars[0] == 0) {
                visible.text.push_back(' ');
                continue;
            }
            for (char32_t c : cell.chars) {
                if (c != 0) {
                    utf8::append(visible.text, c);
                }
            }
        }
        result.visibleRows.push_back(std::move(visible));
    }
    return result;
}

// Describes one cell of the viewport; a position outside the grid gives a default CellInfo.
TerminalView::CellInfo TerminalView::cell(int row, int column) const {
    CellInfo info;
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        return info;
    }
    lineCells(viewportRow() + row, rowScratch_);
    const Cell& cell = rowScratch_[static_cast<std::size_t>(column)];
    for (char32_t c : cell.chars) {
        if (c != 0) {
            info.text += QString::fromUcs4(&c, 1);
        }
    }
    info.width = cell.width;
    info.bold = cell.attributes & bold;
    info.italic = cell.attributes & italic;
    info.underline = cell.attributes & underline;
    info.inverse = cell.attributes & inverse;
    info.strikethrough = cell.attributes & strike;
    info.foreground = resolveColour(cell.foreground, true);
    info.background = resolveColour(cell.background, false);
    // Swapped after the defaults are resolved, so the caller gets the colours as displayed. The
    // selection's colours are not taken into account.
    if (info.inverse) {
        std::swap(info.foreground, info.background);
    }
    return info;
}

// Takes columns from from up to, but not including, to, and cuts both to the row. Second halves of
// wide characters add nothing.
std::string TerminalView::lineText(const std::vector<Cell>& cells, int from, int to) const {
    std::string text;
    for (int column = std::max(from, 0); column < std::min<int>(to, static_cast<int>(cells.size()));
         ++column) {
        const Cell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.width == 0) {
            continue;
        }
        if (cell.chars[0] == 0) {
            text.push_back(' ');
            continue;
        }
        for (char32_t c : cell.chars) {
            if (c != 0) {
                utf8::append(text, c);
            }
        }
    }
    // Trailing spaces are removed whether the program wrote them or the cells were empty, as the
    // two look alike on the screen.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

bool TerminalView::selectionActive() const {
    return selection_ && selection_->anchor != selection_->extent;
}

std::optional<std::string> TerminalView::selectedText() const {
    if (!selectionActive()) {
        return std::nullopt;
    }
    // The anchor can lie after the extent when the user drags backwards, so the two are put in
    // order first.
    const GridPoint start = std::min(selection_->anchor, selection_->extent);
    const GridPoint end = std::max(selection_->anchor, selection_->extent);
    std::string text;
    std::vector<Cell> cells;
    for (std::int64_t row = start.row; row <= end.row; ++row) {
        lineCells(row, cells);
        // The first row starts at the selection's column and the last ends at its column; rows
        // between are taken whole. From row 10, column 5 to row 12, column 3 that is 5 to the end,
        // all of row 11, and columns 0 to 2.
        const int from = row == start.row ? start.column : 0;
        const int to = row == end.row ? end.column : columns_;
        if (row != start.row) {
            text.push_back('\n');
        }
        text += lineText(cells, from, to);
    }
    return text;
}

void TerminalView::clearSelection() {
    setSelection(std::nullopt);
}

void TerminalView::setSelection(std::optional<Selection> selection) {
    // Has to be read before selection_ is replaced, as the notice below depends on both states.
    const bool wasActive = selectionActive();
    // dragging is not compared, since it changes nothing visible. The first test also guards the
    // second, which reads selection_ only when both hold a value.
    const bool changed =
        selection.has_value() != selection_.has_value() ||
        (selection && (selection->anchor != selection_->anchor || selection->extent != selection_->extent));
    selection_ = selection;
    if (changed) {
        everythingDirty_ = true;
        update();
    }
    // Plain clicks that replace one empty selection with another are not announced; losing an
    // active selection is.
    if (changed && (wasActive || selectionActive())) {
        selectionChanged();
    }
}

bool TerminalView::cellSelected(std::int64_t bufferRow, int column) const {
    if (!selectionActive()) {
        return false;
    }
    const GridPoint start = std::min(selection_->anchor, selection_->extent);
    const GridPoint end = std::max(selection_->anchor, selection_->extent);
    if (bufferRow < start.row || bufferRow > end.row) {
        return false;
    }
    // The same bounds as in selectedText, so the highlighted cells are the ones that get copied.
    const int from = bufferRow == start.row ? start.column : 0;
    const int to = bufferRow == end.row ? end.column : columns_;
    return column >= from && column < to;
}

} // namespace corvanta
