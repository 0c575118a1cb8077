#pragma once

// The code editor's text view: plain text that wraps at the widget's width, with line commands
// (indent, dedent, comment, duplicate, delete, move, auto-indent on Return), tabs laid out at a fixed
// width, two column guides behind the text and faint marks over spaces and tabs. The line rules are
// the domain's; this view picks the lines, applies a result as one undo step and places the selection.
// A line here is one block of the document: the text between two line feeds.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "ReviewFeature/Editor/WhitespaceLayoutManager.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTextBlock>
#include <functional>
#include <optional>
#include <string>

class QKeyEvent;

namespace corvanta {

class LineNumberRuler;

class EditingTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    // The line commands the keys reach.
    enum class LineCommand { tab, backtab, newline, toggleComment, duplicate, deleteLines, moveUp, moveDown };

    // The columns the guides stand at.
    static constexpr int guideColumns[] = {80, 118};

    explicit EditingTextView(QWidget* parent = nullptr);

    // Chooses the comment prefix; none at creation.
    std::optional<SyntaxLanguage> language() const { return language_; }
    void setLanguage(std::optional<SyntaxLanguage> language) { language_ = language; }
    // The indentation unit of the file's settings (a tab or a run of spaces); none derives it from the text.
    const std::optional<std::string>& configuredIndentUnit() const { return configuredIndentUnit_; }
    void setConfiguredIndentUnit(std::optional<std::string> unit) { configuredIndentUnit_ = std::move(unit); }

    // The command a key press reaches, if any. Only Shift, Ctrl, Alt and Meta count and must match
    // exactly; the keypad and group-switch bits are ignored.
    static std::optional<LineCommand> lineCommand(const QKeyEvent& event);

    // The line commands. A read-only view changes nothing.
    void insertTab();
    void insertBacktab();
    void insertNewline();
    void toggleComment();
    void duplicateLines();
    void deleteLines();
    void moveLines(bool upwards);
    void perform(LineCommand command);

    // Lays tabs out every `width` spaces of the view's font; none or below 1 changes nothing.
    void applyTabWidth(std::optional<int> width);
    std::optional<int> tabWidth() const { return tabWidth_; }

    // Whether the column guides are drawn: only for a fixed-pitch font.
    bool drawsColumnGuides() const;

    // Each block that shows in the viewport, top to bottom, with its bounding rectangle in viewport
    // coordinates. Stops when `visit` answers false.
    void forEachVisibleBlock(const std::function<bool(const QTextBlock&, const QRectF&)>& visit) const;

    // The line-number area: a child in the left viewport margin.
    void setRuler(LineNumberRuler* ruler);
    LineNumberRuler* ruler() const;
    // Places the ruler again after its width changed.
    void layOutRuler();

    const WhitespaceLayoutManager& whitespaceMarks() const { return whitespace_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The whole lines from one block to another, with the positions they span.
    struct LineBlock {
        int start = 0;
        int end = 0; // after the last line's line feed, when it has one
        QStringList lines;
        bool endsWithLineFeed = false;
        QTextBlock first;
        QTextBlock last;
    };

    int textLength() const;
    LineBlock linesBetween(const QTextBlock& first, const QTextBlock& last) const;
    // The whole lines the selection touches.
    LineBlock selectedBlock() const;
    QString indentationUnit() const;
    // Applies a line transformation to the selected block and places the selection.
    void
    transformSelectedLines(const std::function<std::optional<QStringList>(const QStringList&)>& transform);
    // Replaces `old`, which starts at `start`, by `replacement` as one undo step.
    void replaceRange(int start, const QString& old, const QString& replacement);
    // Inserts text in place of the selection, as if typed.
    void insertAsTyped(const QString& text);
    void select(int anchor, int position);
    void drawColumnGuides(QPainter& painter, const QRect& exposed) const;

    std::optional<SyntaxLanguage> language_;
    std::optional<std::string> configuredIndentUnit_;
    std::optional<int> tabWidth_;
    QPointer<LineNumberRuler> ruler_;
    WhitespaceLayoutManager whitespace_;
};

} // namespace corvanta
