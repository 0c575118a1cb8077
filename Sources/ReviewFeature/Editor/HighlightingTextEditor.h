#pragma once

// The editing surface of the code editor: the editing text view with its line numbers and whitespace
// marks, coloured as it is edited (the lines an edit changed at once), indented by the file's EditorConfig
// settings, with a find bar (Ctrl+F), a one-time jump to a requested line and the scroll position remembered
// per file. The owner gives the text and the fields at creation and again whenever they change; the user's
// edits come back through `textEdited`.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Text/EditorConfigSettings.h"
#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaUI/Controls/TextFindable.h"

#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace corvanta {

class DocumentHighlighter;
class EditingTextView;
class FindBar;
class LineNumberRuler;

class HighlightingTextEditor : public QWidget, public TextFindable {
    Q_OBJECT

public:
    // The pause after the last keystroke in the find field before the first match is selected.
    static constexpr std::chrono::milliseconds findPause{150};

    struct Fields {
        // Colours and the comment command; none colours nothing.
        std::optional<SyntaxLanguage> language;
        // The line, counted from 1, selected once in the life of the editor.
        std::optional<int> jumpToLine;
        // Lines, counted from 1, the ruler marks as changed.
        std::set<int> changedLines;
        // The key of the remembered scroll position; none restores and remembers nothing.
        std::optional<std::string> scrollKey;
        EditorConfigSettings settings;
    };

    HighlightingTextEditor(const QString& text, Fields fields, UserDefaults& defaults,
                           QWidget* parent = nullptr);
    // Remembers the scroll position under the scroll key.
    ~HighlightingTextEditor() override;

    // Takes the owner's current text and fields. A text that differs from the editor's (a reload)
    // replaces the content and is coloured with the given language; the user's typing keeps the
    // language the editor was made with.
    void update(const QString& text, const Fields& fields);
    // Takes the code font the settings name now; the owner calls it when they change.
    void applyCodeFont();

    QString text() const;
    // The length of `text` in UTF-16 units, without reading it.
    qsizetype textLength() const;
    EditingTextView& textView() const { return *textView_; }
    LineNumberRuler& ruler() const { return *ruler_; }
    FindBar& findBar() const { return *findBar_; }
    // The Find menu commands: the find bar, the next and the previous match.
    bool performTextFinderAction(TextFinderAction action) override;
    DocumentHighlighter& highlighter() const { return *highlighter_; }

    // The indentation unit and the tab width the file's settings ask for.
    static std::optional<std::string> indentUnit(const EditorConfigSettings& settings);
    static std::optional<int> tabWidth(const EditorConfigSettings& settings);

    // Selects a line, counted from 1, and scrolls it into view; past the end the caret goes to the end.
    static void jump(int line, EditingTextView& view);

signals:
    // After each edit; the text is read with `text` when wanted, which costs a copy of it all.
    void textEdited();

private:
    void textChanged();
    void colour(std::optional<SyntaxLanguage> language);
    void colourShownLines();
    void restoreScrollPosition();

    UserDefaults& defaults_;
    EditingTextView* textView_;
    LineNumberRuler* ruler_;
    FindBar* findBar_;
    DocumentHighlighter* highlighter_;
    const std::optional<SyntaxLanguage> language_; // the language typing is coloured with
    std::optional<std::string> scrollKey_;
    bool didJump_ = false;
    bool replacing_ = false;
    bool colouring_ = false;
};

} // namespace corvanta
