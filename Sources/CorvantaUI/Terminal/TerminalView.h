#pragma once

// A terminal emulator widget: libvterm keeps the terminal's state, this widget keeps the scrollback,
// draws the grid, turns keys, mouse and wheel into input for the program and holds the mouse selection.
// Everything runs on the main thread.

#include "CorvantaUI/Terminal/TerminalInputFilter.h"
#include "CorvantaUI/Terminal/TerminalModeTracker.h"
#include "CorvantaUI/Terminal/TerminalScreenSnapshot.h"

#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QScrollBar;
struct VTerm;
struct VTermScreen;
struct VTermState;

namespace corvanta {

class TerminalViewDelegate;

class TerminalView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        int scrollbackLines = 10000;
    };

    enum class MouseMode { none, click, drag, move };
    enum class CursorShape { block, underline, bar };

    // One cell as drawn: its character (with combining marks), width and resolved colours.
    struct CellInfo {
        QString text;
        int width = 1;
        QColor foreground;
        QColor background;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool inverse = false;
        bool strikethrough = false;
    };

    explicit TerminalView(QWidget* parent = nullptr);
    TerminalView(const QFont& font, QWidget* parent = nullptr);
    TerminalView(const QFont& font, const Options& options, QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalViewDelegate* terminalDelegate() const { return delegate_; }
    // Not owned: the owner clears it before it goes.
    void setTerminalDelegate(TerminalViewDelegate* delegate) { delegate_ = delegate; }

    // Output of the program, drawn at the next frame.
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view text);

    // Input for the program, as if typed.
    void send(std::span<const std::uint8_t> bytes);
    void send(std::string_view text);
    void sendUpArrow();
    void sendDownArrow();

    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return font_; }
    QColor nativeBackgroundColor() const { return background_; }
    QColor nativeForegroundColor() const { return foreground_; }
    void setNativeBackgroundColor(const QColor& colour);
    void setNativeForegroundColor(const QColor& colour);
    int scrollbackLines() const { return scrollbackLimit_; }
    void setScrollbackLines(int lines);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // The cell size of the font, in pixels.
    QSize cellPixelSize() const { return {cellWidth_, cellHeight_}; }
    // The widget size that fits the current grid exactly, the scroller included.
    QSize optimalSize() const;
    TerminalScreenSnapshot snapshot() const;
    CellInfo cell(int row, int column) const;
    std::int64_t viewportRow() const { return linesPushed_ - scrolledBack_; }
    // Scrolls the view `lines` towards older output (negative: towards the newest).
    void scrollViewport(std::int64_t lines);

    MouseMode mouseMode() const { return mouseMode_; }
    bool allowMouseReporting() const { return allowMouseReporting_; }
    void setAllowMouseReporting(bool allow) { allowMouseReporting_ = allow; }
    bool bracketedPasteMode() const { return modes_.bracketedPaste(); }
    bool applicationCursorKeys() const { return modes_.applicationCursor(); }
    std::uint32_t keyboardEnhancementFlags() const { return modes_.keyboardFlags(); }
    bool isAlternateScreen() const { return alternateScreen_; }
    CursorShape cursorShape() const { return cursorShape_; }

    // The mouse selection, from the press to the pointer.
    std::optional<std::string> selectedText() const;
    bool selectionActive() const;
    void clearSelection();

    // The program ended: the modes it asked for no longer hold.
    void processTerminated();

    // Actions, with the view as the target of the menu items that run them.
    virtual void copy();
    virtual void paste();
    // Whether a menu item may run now; items are told apart by their object names ("copy", "paste").
    virtual bool validateAction(const QAction& action) const;

protected:
    // After the selection changed by the mouse or by the program.
    virtual void selectionChanged() {}

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // A cell as stored: packed colours (kind in the top byte: 0 default, 1 indexed, 2 RGB).
    struct Cell {
        static constexpr std::uint8_t bold = 1, italic = 2, underline = 4, inverse = 8, strike = 16;
        std::array<char32_t, 3> chars{}; // the character and up to two combining marks; 0 when empty
        std::uint32_t foreground = 0;
        std::uint32_t background = 0;
        std::uint8_t attributes = 0;
        std::int8_t width = 1;
    };

    // libvterm's callbacks land here.
    void damageRows(int first, int last);
    void pushScrollbackLine(int columns, const void* cells);
    bool popScrollbackLine(int columns, void* cells);
    void setTerminalProperty(int property, const void* value);
    void ringBell();
    void emitOutput(const char* bytes, std::size_t length);
    void clipboardRequest(std::string_view payload);

private:
    void setUp(const QFont& font, const Options& options);
    // Answers to the program's queries go out only when they can type nothing into a shell.
    void answer(std::string_view reply);
    void updateMetrics();
    void resizeGrid();
    void scheduleFrame();
    void flushFrame();
    void updateScroller();
    int scrollerWidth() const;

    // Cells of a buffer line (scrollback or screen), exactly `columns_` wide.
    void lineCells(std::int64_t bufferRow, std::vector<Cell>& out) const;
    QColor resolveColour(std::uint32_t packed, bool foreground) const;
    void drawRow(QPainter& painter, int viewRow, std::vector<Cell>& cells) const;

    struct GridPoint {
        std::int64_t row = 0; // buffer row
        int column = 0;       // column boundary, 0...columns
        auto operator<=>(const GridPoint&) const = default;
    };
    struct Selection {
        GridPoint anchor;
        GridPoint extent;
        bool dragging = false;
    };
    GridPoint gridPoint(QPointF position) const;
    bool cellSelected(std::int64_t bufferRow, int column) const;
    void reportMouse(QMouseEvent* event, bool pressed, bool motion);
    bool mouseReportsNow(Qt::KeyboardModifiers modifiers) const;
    void setSelection(std::optional<Selection> selection);
    std::string lineText(const std::vector<Cell>& cells, int from, int to) const;
    std::optional<std::string> linkAt(QPointF position) const;

    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    TerminalViewDelegate* delegate_ = nullptr;
    TerminalInputFilter inputFilter_;
    bool feeding_ = false; // libvterm's output while fed is answers, not typed keys
    std::string answers_;
    TerminalModeTracker modes_;

    std::deque<std::vector<Cell>> scrollback_;
    int scrollbackLimit_ = 10000;
    std::int64_t linesPushed_ = 0;  // lines that ever left the top of the screen
    std::int64_t scrolledBack_ = 0; // how far the viewport is above the newest output

    int columns_ = 80;
    int rows_ = 24;
    QFont font_;
    std::array<QFont, 4> styledFonts_; // regular, bold, italic, bold italic
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    QColor background_{Qt::black};
    QColor foreground_{Qt::white};
    std::array<QColor, 256> palette_;

    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool cursorVisible_ = true;
    CursorShape cursorShape_ = CursorShape::block;
    MouseMode mouseMode_ = MouseMode::none;
    bool allowMouseReporting_ = true;
    bool reportingPress_ = false;
    bool alternateScreen_ = false;
    bool reverseScreen_ = false;
    double wheelPixels_ = 0;

    std::optional<Selection> selection_;

    std::vector<bool> dirtyRows_;
    bool everythingDirty_ = true;
    QTimer frameTimer_;
    QScrollBar* scroller_ = nullptr;
    mutable std::vector<Cell> rowScratch_;
};

} // namespace corvanta
