// The keys a user reads about are this desktop's: no Command, Option or Shift marks of a Mac keyboard
// in the menu table, in any text of the shown window's views, or in any text the sources hold for a
// view this test does not build. Nor do those texts speak of a Mac's things: its name, its file
// manager, dock, keychain, download check, package manager or menu-bar icons.

#include "AppTests/Utility/UtilityRig.h"
#include "CorvantaData/Agents/FoundationModelClient.h"
#include "DashboardFeature/Launch/NewSessionPane.h"
#include "Menus/AppCommands.h"
#include "Menus/CommandTable.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Review/ReviewView.h"
#include "TestSupport/ScratchGit.h"
#include "Utility/SwitchedUtility.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <set>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

// A Mac key named in a text: "Cmd", "Command-" or "Option-", or a modifier symbol.
bool namesMacKey(const QString& text) {
    static const QRegularExpression mark(QStringLiteral("\\bCmd\\b|\\b(Command|Option)[-+]|[⌘⌥⇧⌃]"));
    return mark.match(text).hasMatch();
}

// A word of the Mac's own in a text: the system (in either case), its settings application, an
// application bundle, the Finder, the Dock, Gatekeeper, the keychain, Homebrew (and its folder), the
// Option key, a menu-bar icon, a home under "/Users/" and the Library folder.
bool namesMacThing(const QString& text) {
    static const QRegularExpression word(
        QStringLiteral("\\b([Mm]acs?|macOS|Mac OS|OS X|Finder|Dock|Gatekeeper|[Kk]eychains?|[Hh]omebrew)\\b|"
                       "\\bSystem (Settings|Preferences)\\b|\\w\\.app\\b|~/Library\\b|"
                       "\\bOption[- ](key|click)|\\bmenu[- ]bar (extra|item|icon|app)s?\\b|"
                       "\\bin the menu bar\\b|\\bstatus items?\\b|/Users/"));
    return word.match(text).hasMatch();
}

TEST(KeyNames, TheCommandTableNamesThisDesktopsKeys) {
    for (const auto& entry : CommandTable::entries())
        for (bool inTerminal : {false, true}) {
            const auto title = QString::fromUtf8(entry.title.data(), qsizetype(entry.title.size()));
            const auto hint = CommandTable::hint(entry.command, inTerminal);
            SCOPED_TRACE(title.toStdString() + (inTerminal ? " in a terminal" : ""));
            EXPECT_FALSE(namesMacKey(title));
            EXPECT_FALSE(namesMacKey(hint)) << hint.toStdString();
            if (!hint.isEmpty()) {
                EXPECT_TRUE(hint.startsWith(QStringLiteral("Ctrl+"))) << hint.toStdString();
            }
        }
}

// Every text of the widget and its children a user can read or hear: titles, labels, placeholders,
// help and spoken names, and the names and keys of their actions.
void collectTexts(const QWidget& top, std::set<QString>& texts) {
    auto widgets = top.findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(&top));
    std::set<QAction*> actions;
    for (auto* action : top.findChildren<QAction*>())
        actions.insert(action);
    for (auto* widget : widgets) {
        for (const auto& text : {widget->toolTip(), widget->accessibleName(), widget->accessibleDescription(),
                                 widget->statusTip(), widget->whatsThis(), widget->windowTitle()})
            texts.insert(text);
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.insert(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.insert(button->text());
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts.insert(field->placeholderText());
        if (auto* editor = qobject_cast<QPlainTextEdit*>(widget))
            texts.insert(editor->placeholderText());
        if (auto* editor = qobject_cast<QTextEdit*>(widget))
            texts.insert(editor->placeholderText());
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            texts.insert(box->title());
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int index = 0; index < combo->count(); ++index)
                texts.insert(combo->itemText(index));
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int index = 0; index < tabs->count(); ++index) {
                texts.insert(tabs->tabText(index));
                texts.insert(tabs->tabToolTip(index));
            }
        for (auto* action : widget->actions())
            actions.insert(action);
    }
    for (auto* action : actions) {
        for (const auto& text : {action->text(), action->iconText(), action->toolTip(), action->statusTip()})
            texts.insert(text);
        for (const auto& keys : action->shortcuts())
            texts.insert(keys.toString(QKeySequence::NativeText));
    }
}

class KeyNamesWindow : public UtilityWindow {
protected:
    // A selected worktree row whose folder is a real repository.
    WorktreeItem repositoryRow() {
        auto item = row("topic");
        const auto& path = item.worktree.path;
        fs::create_directories(path + "/src");
        std::ofstream(path + "/src/main.c") << "int main(void) {\n    return 0;\n}\n";
        git(path, {"init", "-q"});
        git(path, {"add", "--all"});
        git(path, {"commit", "-q", "-m", "Initial"});
        list({item});
        dashboard().setSelection(item);
        return item;
    }
    EditorPane* utilityEditor() {
        auto* switched = utility()->switchedLayer();
        return switched ? qobject_cast<EditorPane*>(switched->editorLayer()) : nullptr;
    }
    void collect() {
        for (auto* top : QApplication::topLevelWidgets())
            collectTexts(*top, texts);
    }
    std::set<QString> texts;
};

TEST_F(KeyNamesWindow, NoTextOfTheWindowNamesAMacKey) {
    open();
    collect();
    window().findChild<AppCommands*>()->perform(AppCommand::newAgentSession);
    ASSERT_TRUE(processEventsUntil([&] { return window().findChild<NewSessionPane*>() != nullptr; }));
    collect();

    repositoryRow();
    for (const char* name : {"review", "pullRequests", "errors"}) {
        setTab(name);
        ASSERT_TRUE(processEventsUntil([&] { return utility()->switchedLayer() != nullptr; })) << name;
        collect();
    }
    ASSERT_TRUE(processEventsUntil([&] {
        auto* review = window().findChild<ReviewView*>();
        return review && review->footer() != nullptr;
    }));
    collect();
    setTab("editor");
    auto* pane = utilityEditor();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return !pane->files().empty(); }));
    collect(); // the finder and the pane with no file open
    QTest::keyClicks(pane->finderField(), "mainc");
    QTest::keyClick(pane->finderField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return pane->fileView() != nullptr; }));
    collect();

    // The walk reached the views whose texts name keys.
    for (const QString& reached :
         {QStringLiteral("Ctrl+T finds a file to edit."),
          QStringLiteral("Ctrl+T focuses this; the toggle switches between fuzzy file names and ripgrep "
                         "contents"),
          QStringLiteral("Write the buffer back to the file (Ctrl+S); dims until there are changes"),
          QString::fromLatin1(FoundationModelClient::unavailableMessage),
          QString::fromLatin1(NewSessionPane::submitHelp)})
        EXPECT_TRUE(texts.contains(reached)) << reached.toStdString();
    for (const auto& text : texts) {
        EXPECT_FALSE(namesMacKey(text)) << text.toStdString();
        EXPECT_FALSE(namesMacThing(text)) << text.toStdString();
    }
}

// Whether the quote at `at` opens a raw string: the word just before it is R with or without an
// encoding prefix (u8R, uR, UR, LR), not the end of a longer name.
bool opensRawString(const std::string& source, std::size_t at) {
    auto start = at;
    while (start > 0 &&
           (std::isalnum(static_cast<unsigned char>(source[start - 1])) || source[start - 1] == '_'))
        --start;
    const auto word = source.substr(start, at - start);
    return word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
}

// Whether the quote at `at` separates digits (1'000'000, 0xFF'FF): the word before it is a number.
bool separatesDigits(const std::string& source, std::size_t at) {
    auto start = at;
    while (start > 0) {
        char c = source[start - 1];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '\'')
            break;
        --start;
    }
    return start < at && std::isdigit(static_cast<unsigned char>(source[start]));
}

// The string literals of the sources, comments and included file names left out: the texts of views
// no test here builds. Read as the compiler reads them: raw strings with their delimiters and
// prefixes, escaped quotes, character literals, and the quotes that separate a number's digits.
std::vector<std::string> stringLiterals(const std::string& source) {
    std::vector<std::string> literals;
    std::size_t at = 0;
    while (at < source.size()) {
        if (source.compare(at, 2, "//") == 0 || source.compare(at, 8, "#include") == 0) {
            at = source.find('\n', at);
        } else if (source.compare(at, 2, "/*") == 0) {
            at = source.find("*/", at + 2);
            at = at == std::string::npos ? at : at + 2;
        } else if (source[at] == '"' && opensRawString(source, at)) {
            auto open = source.find('(', at);
            if (open == std::string::npos)
                break;
            auto close = ")" + source.substr(at + 1, open - at - 1) + "\"";
            auto end = source.find(close, open);
            literals.push_back(source.substr(open + 1, end == std::string::npos ? end : end - open - 1));
            at = end == std::string::npos ? end : end + close.size();
        } else if (source[at] == '"' || (source[at] == '\'' && !separatesDigits(source, at))) {
            const char quote = source[at];
            std::string literal;
            for (++at; at < source.size() && source[at] != quote && source[at] != '\n'; ++at) {
                if (source[at] == '\\' && at + 1 < source.size())
                    ++at;
                literal += source[at];
            }
            if (quote == '"')
                literals.push_back(literal);
            ++at;
        } else {
            ++at;
        }
    }
    return literals;
}

// The lexing cases that once lost literals: each source's literals, in order.
TEST(KeyNames, TheSourceReaderFindsEveryStringLiteral) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> literals;
    };
    const std::vector<Case> cases{
        {"digit separators", "int n = 1'000'000; auto a = \"after\"; x = 0xFF'FF; b(\"b\");", {"after", "b"}},
        {"a separator after a float and a suffix", "f(1'0.5'0f, 2'0ull); g(\"g\");", {"g"}},
        {"character literals", "c = '\"'; d = '\\''; e = u8'x'; f = L'\\\\'; s(\"s\");", {"s"}},
        {"prefixed strings", "a(u8\"u8\", L\"wide\", u\"u\", U\"U\");", {"u8", "wide", "u", "U"}},
        {"raw strings",
         "a(R\"(raw \"quoted\")\"); b(R\"x(with )\" inside)x\"); c(u8R\"(p)\", LR\"(q)\");",
         {"raw \"quoted\"", "with )\" inside", "p", "q"}},
        {"escaped quotes and backslashes", "a(\"x\\\"y\"); b(\"\\\\\"); c(\"z\");", {"x\"y", "\\", "z"}},
        {"comments holding quotes",
         "// it's \"Cmd-S\"\na(\"a\"); /* don't \"⌘\" */ b(\"b\"); // a ' alone\nc(\"c\");",
         {"a", "b", "c"}},
        {"included file names", "#include \"Finder/Pane.h\"\n#include <a'b>\nx(\"x\");", {"x"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(stringLiterals(test.source), test.literals);
    }
}

TEST(KeyNames, NoStringOfTheSourcesNamesAMacKeyOrThing) {
    // The words are told apart from this desktop's own: the repository finder, a dock widget.
    struct Case {
        const char* text;
        bool mac;
    };
    for (const auto& c : {Case{"On your Mac, outside the sandbox", true},
                          Case{"Reveal in Finder", true},
                          Case{"Cleared Gatekeeper quarantine", true},
                          Case{"/opt/homebrew/bin", true},
                          Case{"macOS keychain", true},
                          Case{"Keep it in the Dock", true},
                          Case{"Option-click to open", true},
                          Case{"a menu bar icon", true},
                          Case{"Open System Settings", true},
                          Case{"in System Preferences", true},
                          Case{"/Applications/Corvanta.app", true},
                          Case{"~/Library/Application Support", true},
                          Case{"on a mac", true},
                          Case{"open the finder again", false},
                          Case{"dock the pane", false},
                          Case{"repositoryFinderPage", false},
                          Case{"The window's menu", false},
                          Case{"machine", false},
                          Case{"the application settings", false},
                          Case{"an .apply file", false}})
        EXPECT_EQ(namesMacThing(QString::fromUtf8(c.text)), c.mac) << c.text;
    int files = 0;
    for (const char* folder : {"Sources", "App", "Tools"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(CORVANTA_SOURCE_DIR) / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++files;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string source((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
            for (const auto& literal : stringLiterals(source)) {
                const auto text = QString::fromStdString(literal);
                EXPECT_FALSE(namesMacKey(text) || namesMacThing(text))
                    << entry.path().string() << ": \"" << literal << '"';
            }
        }
    EXPECT_GT(files, 500);
}

} // namespace
} // namespace corvanta::testing
