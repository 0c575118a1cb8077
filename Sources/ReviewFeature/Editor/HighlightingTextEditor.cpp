#include "ReviewFeature/Editor/HighlightingTextEditor.h"

#include "CorvantaUI/Controls/FindBar.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Editor/DocumentHighlighter.h"
#include "ReviewFeature/Editor/DocumentText.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/EditorScrollPositions.h"
#include "ReviewFeature/Editor/LineNumberRuler.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace corvanta {

namespace {

// A stored scroll value as a scroll-bar value; what the store holds is outside input.
int scrollValue(double stored) {
    if (!std::isfinite(stored))
        return 0;
    return static_cast<int>(std::clamp(stored, 0.0, static_cast<double>(INT_MAX)));
}

} // namespace

std::optional<std::string> HighlightingTextEditor::indentUnit(const EditorConfigSettings& settings) {
    return settings.indentUnit();
}

std::optional<int> HighlightingTextEditor::tabWidth(const EditorConfigSettings& settings) {
    const auto width = settings.tabWidth ? settings.tabWidth : settings.indentSize;
    if (!width || *width < 1)
        return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(*width, INT_MAX));
}

HighlightingTextEditor::HighlightingTextEditor(const QString& text, Fields fields, UserDefaults& defaults,
                                               QWidget* parent)
    : QWidget(parent), defaults_(defaults), textView_(new EditingTextView), language_(fields.language),
      scrollKey_(fields.scrollKey) {
    findBar_ = new FindBar(FindBar::target(*textView_), findPause);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findBar_);
    layout->addWidget(textView_, 1);

    textView_->setLanguage(fields.language);
    textView_->setConfiguredIndentUnit(indentUnit(fields.settings));
    textView_->setFont(CodeStyle::nsFont(defaults_));
    textView_->setPlainText(text);
    ruler_ = new LineNumberRuler(*textView_, defaults_);
    ruler_->setChangedLines(fields.changedLines);
    highlighter_ = new DocumentHighlighter(textView_->document());
    colour(fields.language);
    connect(textView_, &QPlainTextEdit::textChanged, this, &HighlightingTextEditor::textChanged);
    // Lines an edit left with stale colours get their colours when they come into view.
    connect(textView_, &QPlainTextEdit::updateRequest, this, [this] {
        if (!highlighter_->isSettled())
            colourShownLines();
    });
    connect(highlighter_, &DocumentHighlighter::linesStale, this, &HighlightingTextEditor::colourShownLines);

    if (!fields.jumpToLine)
        restoreScrollPosition();
    update(text, fields);
}

bool HighlightingTextEditor::performTextFinderAction(TextFinderAction action) {
    // Ctrl+F is the menu's Find command, which reaches the editor through the focus chain.
    if (action == TextFinderAction::showFindInterface)
        findBar_->open();
    else
        findBar_->findNext(action == TextFinderAction::previousMatch);
    return true;
}

HighlightingTextEditor::~HighlightingTextEditor() {
    if (!scrollKey_)
        return;
    const QPointF origin(textView_->horizontalScrollBar()->value(), textView_->verticalScrollBar()->value());
    EditorScrollPositions::remember(origin, *scrollKey_, defaults_);
}

QString HighlightingTextEditor::text() const {
    return documentText(*textView_->document());
}

qsizetype HighlightingTextEditor::textLength() const {
    // The document counts the separator it keeps after the last line.
    return std::max<qsizetype>(textView_->document()->characterCount() - 1, 0);
}

void HighlightingTextEditor::update(const QString& text, const Fields& fields) {
    const QFont font = CodeStyle::nsFont(defaults_);
    if (textView_->font() != font)
        textView_->setFont(font);
    textView_->setConfiguredIndentUnit(indentUnit(fields.settings));
    textView_->applyTabWidth(tabWidth(fields.settings));
    if (documentText(*textView_->document()) != text) {
        replacing_ = true;
        highlighter_->pause();
        textView_->setPlainText(text);
        replacing_ = false;
        colour(fields.language);
        ruler_->update();
        findBar_->refreshMarks();
    }
    if (fields.jumpToLine && !didJump_) {
        didJump_ = true;
        jump(*fields.jumpToLine, *textView_);
    }
    ruler_->setChangedLines(fields.changedLines);
    ruler_->matchCodeSize();
}

void HighlightingTextEditor::applyCodeFont() {
    const QFont font = CodeStyle::nsFont(defaults_);
    if (textView_->font() == font)
        return;
    textView_->setFont(font);
    ruler_->matchCodeSize();
    ruler_->update();
}

void HighlightingTextEditor::textChanged() {
    // A replacement from the owner is coloured by `update` with the owner's language; colouring itself
    // may report the document as changed and must not start another round.
    if (replacing_ || colouring_)
        return;
    emit textEdited();
    // The highlighter follows the edit itself; a text the owner gave in another language is coloured
    // afresh in the editor's own.
    if (highlighter_->language() != language_)
        colour(language_);
    else
        colourShownLines();
    ruler_->update();
    findBar_->refreshMarks();
}

void HighlightingTextEditor::colour(std::optional<SyntaxLanguage> language) {
    colouring_ = true;
    highlighter_->highlight(language);
    colouring_ = false;
}

void HighlightingTextEditor::colourShownLines() {
    int from = -1;
    int to = 0;
    textView_->forEachVisibleBlock([&](const QTextBlock& block, const QRectF&) {
        if (from < 0)
            from = block.position();
        to = block.position() + block.length();
        return true;
    });
    if (from >= 0)
        highlighter_->colourStale(from, to);
}

void HighlightingTextEditor::jump(int line, EditingTextView& view) {
    QTextDocument* document = view.document();
    QTextCursor cursor(document);
    const QTextBlock block = document->findBlockByNumber(std::max(line, 1) - 1);
    if (block.isValid()) {
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
}

// A requested line wins over a remembered position: the caller restores only without one.
void HighlightingTextEditor::restoreScrollPosition() {
    if (!scrollKey_)
        return;
    const auto position = EditorScrollPositions::position(*scrollKey_, defaults_);
    if (!position)
        return;
    // After the owner has placed and sized the editor, so that the scroll bars know their ranges.
    QMetaObject::invokeMethod(
        this,
        [this, across = scrollValue(position->x()), down = scrollValue(position->y())] {
            textView_->horizontalScrollBar()->setValue(across);
            textView_->verticalScrollBar()->setValue(down);
        },
        Qt::QueuedConnection);
}

} // namespace corvanta
