/*
 * Checks where links and file requests end up: in the built-in browser or editor, reached by
 * writing keys to the user defaults, or outside, reached through the desktop actions. For a
 * built-in target the openers write the values first and raise a request counter after them, so
 * whoever reacts to the counter finds the values in place. RecordingDefaults keeps the order of
 * those writes and Desktop records what would have been opened or started, so nothing really
 * launches. The state of Ctrl chooses between the two routes, and file paths are also held against
 * the worktree.
 */
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;

namespace {

// The store, remembering the order of writes.
class RecordingDefaults : public InMemoryUserDefaults {
public:
    void set(const std::string& key, std::optional<Value> value) override {
        // Noted even when the value is unchanged or is being removed, so the list shows every call
        // and not only real changes.
        writes.push_back(key);
        InMemoryUserDefaults::set(key, std::move(value));
    }
    std::vector<std::string> writes;
};

struct Desktop {
    // Read at the moment an opener asks, so a test may set it before or after calling actions().
    bool commandHeld = false;
    std::vector<std::string> openedUrls;
    std::vector<std::vector<std::string>> started; // program, then arguments

    // The callbacks keep a pointer to this object, so it must stay in place and outlive the opener
    // that holds them.
    DesktopActions actions() {
        return DesktopActions{[this] { return commandHeld; },
                              [this](const QUrl& url) { openedUrls.push_back(url.toString().toStdString()); },
                              [this](const std::string& program, const std::vector<std::string>& arguments) {
                                  std::vector<std::string> words{program};
                                  words.insert(words.end(), arguments.begin(), arguments.end());
                                  started.push_back(words);
                              }};
    }
};

using Words = std::vector<std::string>;

} // namespace

TEST(UtilityTabTarget, CountersStartAtOneAndOnlyEverMoveOn) {
    InMemoryUserDefaults defaults;
    UtilityTabTarget::requestSidebarRefresh(defaults);
    EXPECT_EQ(defaults.integer("dashboardRefreshRequest"), 1);
    UtilityTabTarget::requestSidebarRefresh(defaults);
    UtilityTabTarget::pullRequestCacheChanged(defaults);
    // Each key has its own count: two refreshes give 2 here, while the single cache change leaves
    // the other at 1.
    EXPECT_EQ(defaults.integer("dashboardRefreshRequest"), 2);
    EXPECT_EQ(defaults.integer("pullRequestCacheGeneration"), 1);
}

TEST(LinkOpener, WithoutCtrlAnyTextGoesToTheBuiltInBrowserCompanionValueFirst) {
    RecordingDefaults defaults;
    ErrorLog log;
    Desktop desktop;
    LinkOpener opener(defaults, log, desktop.actions());
    opener.open("https://example.com/a");
    // The same link again leaves the address as it was; only the counter, going from 1 to 2, shows
    // that there was a second request.
    opener.open("https://example.com/a");
    EXPECT_EQ(defaults.writes, (Words{"browserAddress", "browserRequest", "utilityTab", "browserAddress",
                                      "browserRequest", "utilityTab"}));
    EXPECT_EQ(defaults.integer("browserRequest"), 2);
    EXPECT_EQ(defaults.string("browserAddress"), "https://example.com/a");
    EXPECT_EQ(defaults.string("utilityTab"), "browser");
    // Opening a link selects the browser tab but does not write this key, so showing the pane is
    // not the opener's doing.
    EXPECT_FALSE(defaults.contains("showsUtilityPane"));

    // Without Ctrl the text is not checked at all; it reaches the built-in browser exactly as
    // given.
    opener.open("not a url");
    EXPECT_EQ(defaults.string("browserAddress"), "not a url");
    EXPECT_TRUE(desktop.openedUrls.empty());
}

TEST(LinkOpener, WithCtrlOnlyWebLinksOpenOutside) {
    struct Case {
        std::string text;
        std::string browser; // the "externalBrowser" setting
        std::vector<std::string> opened;
        std::vector<Words> started;
    };
    // A web link needs an http or https scheme in any letter case and also a host: "http:word" has
    // the scheme but no host and is dropped. The upper-case scheme comes out in lower case because
    // QUrl normalises it. With a browser set, that program is started with the link and the
    // desktop's own opening is not used.
    const std::vector<Case> cases{
        {"https://example.com/x", "", {"https://example.com/x"}, {}},
        {"HTTPS://example.com/x", "", {"https://example.com/x"}, {}},
        {"https://example.com/x", "/usr/bin/firefox", {}, {{"/usr/bin/firefox", "https://example.com/x"}}},
        {"http:word", "", {}, {}},
        {"mailto:me@example.com", "", {}, {}},
        {"not a url", "", {}, {}},
    };
    for (const auto& test : cases) {
        RecordingDefaults defaults;
        if (!test.browser.empty())
            defaults.set("externalBrowser", UserDefaults::Value(test.browser));
        // Forgets the write that set up the browser, so that the check below sees only what the
        // opener writes.
        defaults.writes.clear();
        ErrorLog log;
        Desktop desktop;
        desktop.commandHeld = true;
        LinkOpener(defaults, log, desktop.actions()).open(test.text);
        EXPECT_EQ(desktop.openedUrls, test.opened) << test.text;
        EXPECT_EQ(desktop.started, test.started) << test.text;
        EXPECT_TRUE(defaults.writes.empty()) << test.text;
        // Refused text is dropped silently on this route; the link handler, by contrast, logs it.
        EXPECT_TRUE(log.entries().empty());
    }
}

TEST(LinkOpener, TheLinkHandlerDiscardsAndReportsAnythingButWebLinks) {
    InMemoryUserDefaults defaults;
    ErrorLog log;
    Desktop desktop;
    LinkOpener opener(defaults, log, desktop.actions());
    // handle() both refuses and reports. The openWeb() calls further down refuse without a log
    // entry, which is why the count is still 1 at the end.
    EXPECT_FALSE(opener.handle(QUrl("mailto:me@example.com")));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "Not a web link, so not opened: mailto:me@example.com");
    EXPECT_FALSE(defaults.contains("browserRequest"));

    EXPECT_TRUE(opener.handle(QUrl("https://github.com/o/r/pull/1")));
    EXPECT_EQ(defaults.string("browserAddress"), "https://github.com/o/r/pull/1");

    EXPECT_FALSE(opener.openWeb("ftp://example.com/x"));
    EXPECT_FALSE(opener.openWeb("http:word"));
    EXPECT_TRUE(opener.openWeb("HTTP://Example.com/Path"));
    EXPECT_EQ(defaults.string("browserAddress"), "HTTP://Example.com/Path"); // as given, not re-serialised
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(FileOpener, SafePathKeepsRequestsInsideTheWorktreeAlsoThroughLinks) {
    TemporaryDirectory folder;
    auto worktree = folder / "wt";
    std::filesystem::create_directories(worktree + "/sub/deeper");
    std::filesystem::create_directories(folder / "outside");
    corvanta::testing::writeFile(worktree + "/x", "x");
    corvanta::testing::writeFile(folder / "outside/secret", "s");
    std::filesystem::create_symlink(folder / "outside/secret", worktree + "/notes.md");
    std::filesystem::create_symlink(folder / "outside", worktree + "/escape");
    // A relative target is resolved from the folder that holds the link, here the worktree, so
    // this one leads to wt/sub/deeper.
    std::filesystem::create_symlink("sub/deeper", worktree + "/inner");

    struct Case {
        std::string relative;
        std::optional<std::string> answer;
    };
    // Two things are checked: the path with its dots resolved, and where links really lead.
    // "sub/../../outside/secret" climbs from wt/sub to wt and then to its parent, so it is out by
    // its dots alone; "notes.md" looks fine but its target is outside. The file need not exist,
    // but its folder is still followed. The answer keeps the link as written: "inner/y" gives
    // wt/inner/y and not wt/sub/deeper/y.
    const std::vector<Case> cases{
        {"x", worktree + "/x"},
        {"sub/../x", worktree + "/x"},
        {"sub/new-file.txt", worktree + "/sub/new-file.txt"},
        {".", worktree},
        {"sub/..", worktree},
        {"../outside/secret", std::nullopt},
        {"sub/../../outside/secret", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"notes.md", std::nullopt},             // a link to a file outside
        {"escape/secret", std::nullopt},        // through a linked folder outside
        {"escape/not-there-yet", std::nullopt}, // a new file in a linked folder outside
        {"inner/y", worktree + "/inner/y"},     // a link that stays inside
    };
    for (const auto& test : cases)
        EXPECT_EQ(FileOpener::safePath(test.relative, worktree), test.answer) << test.relative;
}

TEST(FileOpener, WithoutCtrlTheBuiltInEditorGetsTheRequestAsWritten) {
    TemporaryDirectory folder;
    RecordingDefaults defaults;
    Desktop desktop;
    FileOpener opener(defaults, desktop.actions());
    opener.openRelativePath("sub/../x", std::nullopt, folder.string());
    EXPECT_EQ(defaults.writes,
              (Words{"editorFilePath", "editorFileLine", "editorFileWorktree", "editorFileRequest"}));
    // The path is checked in its resolved form but stored as it was written, dots included.
    EXPECT_EQ(defaults.string("editorFilePath"), "sub/../x");
    // No line given is stored as 0.
    EXPECT_EQ(defaults.integer("editorFileLine"), 0);
    EXPECT_EQ(defaults.string("editorFileWorktree"), folder.string());
    EXPECT_EQ(defaults.integer("editorFileRequest"), 1);

    // This path leaves the worktree, so the request is dropped and the counter stays at 1.
    opener.openRelativePath("../elsewhere", 3, folder.string());
    EXPECT_EQ(defaults.integer("editorFileRequest"), 1);

    // An absolute path is not held to the worktree: this one lies outside the folder and still
    // raises the counter to 2.
    opener.openAbsolutePath("/anywhere/at/all.txt", 12, folder.string());
    EXPECT_EQ(defaults.string("editorFilePath"), "/anywhere/at/all.txt");
    EXPECT_EQ(defaults.integer("editorFileLine"), 12);
    EXPECT_EQ(defaults.integer("editorFileRequest"), 2);
    EXPECT_TRUE(desktop.started.empty());
}

TEST(FileOpener, WithCtrlTheExternalEditorGetsItsWordsAndTheResolvedPath) {
    TemporaryDirectory folder;
    struct Case {
        std::optional<std::string> command;
        std::vector<Words> started;
        std::vector<std::string> opened;
    };
    auto file = folder / "x";
    corvanta::testing::writeFile(file, "x");
    // The command is split at spaces and nothing more: a double space makes no empty word, and
    // quotes are ordinary characters, so 'my editor' becomes two words. `env` then looks the first
    // word up in PATH. A command of spaces alone counts as none, and the file goes to the desktop
    // as a URL.
    const std::vector<Case> cases{
        {"code  --wait", {{"/usr/bin/env", "code", "--wait", file}}, {}},
        {"'my editor' -n", {{"/usr/bin/env", "'my", "editor'", "-n", file}}, {}},
        {std::nullopt, {}, {"file://" + file}},
        {"   ", {}, {"file://" + file}},
    };
    for (const auto& test : cases) {
        RecordingDefaults defaults;
        if (test.command)
            defaults.set("externalEditorCommand", UserDefaults::Value(*test.command));
        defaults.writes.clear();
        Desktop desktop;
        desktop.commandHeld = true;
        // "sub" does not exist, yet "sub/../x" comes out as the plain path of x. The line number 7
        // appears in neither the command nor the URL.
        FileOpener(defaults, desktop.actions()).openRelativePath("sub/../x", 7, folder.string());
        EXPECT_EQ(desktop.started, test.started);
        EXPECT_EQ(desktop.openedUrls, test.opened);
        EXPECT_TRUE(defaults.writes.empty());
    }
}

TEST(FileOpener, WithCtrlAndNoEditorWhatTheDesktopWouldRunOpensInTheBuiltInEditor) {
    TemporaryDirectory folder;
    auto worktree = folder.string();
    auto write = [&](const std::string& name, const std::string& content,
                     std::filesystem::perms permissions = std::filesystem::perms(0644)) {
        corvanta::testing::writeFile(worktree + "/" + name, content);
        // Set explicitly so that the umask of the machine running the test cannot change which
        // execute bits are present.
        std::filesystem::permissions(worktree + "/" + name, permissions);
    };
    write("notes.txt", "plain text\n");
    write("picture.png", "\x89PNG\r\n");
    write("run.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write("RUN.DESKTOP", "[Desktop Entry]\nExec=/bin/true\n");
    // No telling extension and no execute bit, so only its content gives it away as a desktop
    // entry.
    write("launcher", "[Desktop Entry]\nExec=/bin/true\n");
    write("tool.sh", "echo hi\n", std::filesystem::perms(0755));
    // 0654 gives the group read and execute but the owner no execute, which shows that an execute
    // bit for anyone is enough to hold the file back.
    write("group-run.txt", "text\n", std::filesystem::perms(0654));
    // Mode 0644, so here the "#!" at the start is what keeps it from the desktop.
    write("script.txt", "#!/bin/sh\necho hi\n");
    // Joined from two strings because a hex escape takes every hex digit that follows: "\x7fELF"
    // would read the E as part of the number.
    write("program.bin", std::string("\x7f") + "ELF\x02\x01\x01");
    // Its target is handed over when named directly, but the link to it is not.
    std::filesystem::create_symlink("notes.txt", worktree + "/link.txt");
    std::filesystem::create_directories(worktree + "/folder.txt");
    // Opening a FIFO for reading normally blocks until there is a writer, so an opener that peeked
    // into it carelessly would hang this test.
    ASSERT_EQ(::mkfifo((worktree + "/pipe.txt").c_str(), 0644), 0);

    struct Case {
        std::string file;
        bool handedOver;
    };
    const std::vector<Case> cases{
        {"notes.txt", true},      {"picture.png", true}, {"run.desktop", false},   {"RUN.DESKTOP", false},
        {"launcher", false},      {"tool.sh", false},    {"group-run.txt", false}, {"script.txt", false},
        {"program.bin", false},   {"link.txt", false},   {"folder.txt", false},    {"pipe.txt", false},
        {"not-there.txt", false},
    };
    for (const auto& test : cases) {
        // Fresh for each case, so a request to the built-in editor always counts as 1.
        RecordingDefaults defaults;
        Desktop desktop;
        desktop.commandHeld = true;
        FileOpener(defaults, desktop.actions()).openRelativePath(test.file, 4, worktree);
        if (test.handedOver) {
            EXPECT_EQ(desktop.openedUrls, (Words{"file://" + worktree + "/" + test.file})) << test.file;
            EXPECT_FALSE(defaults.integer("editorFileRequest")) << test.file;
        } else {
            EXPECT_TRUE(desktop.openedUrls.empty()) << test.file;
            // A file held back is not lost: the built-in editor gets the relative path and the
            // line, even for a folder or a file that does not exist.
            EXPECT_EQ(defaults.string("editorFilePath"), test.file);
            EXPECT_EQ(defaults.integer("editorFileLine"), 4) << test.file;
            EXPECT_EQ(defaults.integer("editorFileRequest"), 1) << test.file;
        }
        EXPECT_TRUE(desktop.started.empty()) << test.file;
    }
}
