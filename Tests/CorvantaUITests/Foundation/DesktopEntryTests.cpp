/*
 * Checks the way from a desktop entry file to a started browser. Entries are read within a size
 * limit, parsed for the user's language, and their Exec line is split into words with the link as
 * one of them; the browser list collects the entries that handle https from several folders,
 * earlier folders first. The last test joins these steps through LinkOpener, where an entry that
 * cannot be used is reported and nothing is started. Files are real and live in temporary folders,
 * while the commands are only recorded.
 */
#include "CorvantaUI/Foundation/DesktopBrowsers.h"
#include "CorvantaUI/Foundation/DesktopEntry.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;

namespace {

using Words = std::vector<std::string>;

// `extra` lands at the end of the entry's own group, so a line such as "Hidden=true" counts as one
// of its keys.
std::string entryText(const std::string& name, const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
           "\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n" + extra;
}

TEST(DesktopEntry, ExecLinesSplitIntoWordsWithTheUrlAsOneWord) {
    // Full of characters a shell would act on; it must come out unchanged wherever it is put in.
    const std::string url = "https://example.com/a%20b?q=\"x\"&y='z' $HOME;`id`";
    struct Case {
        const char* exec;
        // Empty when the line is refused as a whole; no part of a doubtful line is ever returned.
        std::optional<Words> words;
    };
    // The link takes the place of %u or %U, also inside a word such as "--url=%u". If no code
    // takes it, it is added at the end, as for "browser %f", where %f is dropped. Inside quotes %u
    // is plain text, so "%u" stays and the link follows it. Quotes must enclose a whole word,
    // unknown codes and unquoted shell characters are refused, and so is a line that leaves no
    // program name.
    const Case cases[] = {
        {"firefox %u", Words{"firefox", url}},
        {"firefox %U", Words{"firefox", url}},
        {"firefox", Words{"firefox", url}},
        {"/opt/web browser/run", Words{"/opt/web", "browser/run", url}},
        {"\"/opt/web browser/run\" --new-window %U", Words{"/opt/web browser/run", "--new-window", url}},
        {"\"/opt/a \\\"b\\\" \\$c \\`d\\` \\\\e\" %u", Words{"/opt/a \"b\" $c `d` \\e", url}},
        {"browser --class=%% %u", Words{"browser", "--class=%", url}},
        {"browser %f", Words{"browser", url}},
        {"browser %F %i %c %k %u", Words{"browser", url}},
        {"browser --url=%u", Words{"browser", "--url=" + url}},
        {"browser \"%u\"", Words{"browser", "%u", url}},
        {"browser \"\" %u", Words{"browser", "", url}},
        {"  browser\t%u  ", Words{"browser", url}},
        {"browser \"unterminated %u", std::nullopt},
        {"browser \"bad \\n escape\" %u", std::nullopt},
        {"browser %z", std::nullopt},
        {"browser %", std::nullopt},
        {"browser $(touch x) %u", std::nullopt},
        {"browser 'single' %u", std::nullopt},
        {"browser back\\slash %u", std::nullopt},
        {"browser \"a\"b %u", std::nullopt},
        {"", std::nullopt},
        {"%f", std::nullopt},
        {"\"\" %u", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(DesktopEntry::commandLine(test.exec, url), test.words) << test.exec;
    }
}

TEST(DesktopEntry, ReadsTheEntryGroupWithTheLocalisedNameAndUnescapedValues) {
    auto entry =
        DesktopEntry::parse("# comment\n[Desktop Entry]\nName=Web\nName[de]=Netz\nName[de_DE]=Netz DE\n"
                            "Exec=web\\s--flag %u\nMimeType=x-scheme-handler/https;text/html\n"
                            "Hidden=true\n[Desktop Action new]\nName=Other\nExec=other\n",
                            DesktopEntry::localeNames("de_DE.UTF-8"));
    ASSERT_TRUE(entry);
    // The closest language wins: "de_DE" is preferred to "de", and that to the plain name.
    EXPECT_EQ(entry->name, "Netz DE");
    // The "\s" in the file stands for a space. The Exec of the action group below does not replace
    // this one, since reading stops mattering at the next group header.
    EXPECT_EQ(entry->exec, "web --flag %u");
    EXPECT_EQ(entry->mimeTypes, (Words{"x-scheme-handler/https", "text/html"}));
    EXPECT_TRUE(entry->hidden);

    EXPECT_EQ(
        DesktopEntry::parse("[Desktop Entry]\nName[fr]=Toile\nName=Web\n", DesktopEntry::localeNames("de_AT"))
            ->name,
        "Web");
    // The translated name comes first in the text and still wins, so the choice follows the locale
    // and not the last line read.
    EXPECT_EQ(
        DesktopEntry::parse("[Desktop Entry]\nName[de]=Netz\nName=Web\n", DesktopEntry::localeNames("de_AT"))
            ->name,
        "Netz");
    EXPECT_FALSE(DesktopEntry::parse("Name=Web\nExec=web\n", {}));
    // The entry group has to be the first group; one that comes after another group is not
    // accepted.
    EXPECT_FALSE(DesktopEntry::parse("[Other Group]\nName=Web\n[Desktop Entry]\nName=Late\n", {}));

    // The encoding is left out and the rest runs from most to least specific, with the modifier
    // ranked above the country: "sr@latin" comes after "sr_RS" but before "sr".
    EXPECT_EQ(DesktopEntry::localeNames("sr_RS.UTF-8@latin"),
              (Words{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
    // "C" and "POSIX" name no language, so only the untranslated name is left to use.
    EXPECT_TRUE(DesktopEntry::localeNames("C.UTF-8").empty());
    EXPECT_TRUE(DesktopEntry::localeNames("POSIX").empty());
}

TEST(DesktopEntry, OnlyBoundedRegularFilesAreRead) {
    TemporaryDirectory folder;
    std::string good = folder / "good.desktop";
    writeFile(good, entryText("Good", "good %u"));
    std::string big = folder / "big.desktop";
    // The filler alone is as long as the limit, so together with the entry text the file is
    // certainly over it, although the entry at its start is valid.
    writeFile(big, entryText("Big", "big %u") + std::string(DesktopEntry::maximumBytes, '#'));
    std::string fifo = folder / "fifo.desktop";
    // Nothing ever writes to it, so a plain blocking open would never return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = folder / "link.desktop";
    std::filesystem::create_symlink(good, link);
    std::string directory = folder / "folder.desktop";
    std::filesystem::create_directories(directory);

    EXPECT_TRUE(DesktopEntry::read(good, {}));
    EXPECT_TRUE(DesktopEntry::read(link, {})) << "installed entries are often links";
    EXPECT_FALSE(DesktopEntry::read(big, {}));
    EXPECT_FALSE(DesktopEntry::read(fifo, {})) << "a FIFO is neither waited on nor read";
    EXPECT_FALSE(DesktopEntry::read(directory, {}));
    EXPECT_FALSE(DesktopEntry::read(folder / "missing.desktop", {}));
}

TEST(DesktopBrowsers, ListsHttpsHandlersOncePerIdSortedByCodePoints) {
    TemporaryDirectory home;
    std::string user = home / "user/applications";
    std::string first = home / "first/applications";
    std::string second = home / "second/applications";
    for (const auto& folder : {user, first, second})
        std::filesystem::create_directories(folder);
    std::filesystem::create_directories(first + "/vendor");
    // Hidden by the user: hides the system's entry of the same id too.
    writeFile(user + "/hidden.desktop", entryText("Hidden", "hidden %u", "Hidden=true\n"));
    writeFile(second + "/hidden.desktop", entryText("Hidden", "hidden %u"));
    // The earlier folder's entry wins over the later one of the same id.
    writeFile(first + "/web.desktop", entryText("Web", "\"/opt/my web/web\" %U"));
    writeFile(second + "/web.desktop", entryText("Web Old", "web-old %u"));
    // Two of the same name keep the folders' order.
    writeFile(first + "/twin-b.desktop", entryText("Twin", "twin-b %u"));
    // By file name twin-a would come first; the expected list has twin-b first because its folder
    // is earlier.
    writeFile(second + "/twin-a.desktop", entryText("Twin", "twin-a %u"));
    writeFile(first + "/vendor/lower.desktop", entryText("lower", "lower %u"));
    // "É" composed from "E" and a combining accent sorts as its composed form, after every ASCII letter.
    writeFile(second + "/accent.desktop", entryText("E\xCC\x81toile", "etoile %u"));
    // Handles http but not https, and so must not be listed.
    writeFile(second + "/editor.desktop",
              "[Desktop Entry]\nName=Editor\nExec=editor %f\nMimeType=text/plain;x-scheme-handler/http;\n");
    // The content is a valid entry, but without the .desktop extension the file is not considered.
    writeFile(second + "/notes.txt", entryText("Not An Entry", "notes %u"));

    auto browsers = desktopBrowsers({user, first, second}, {});
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& browser : browsers)
        shown.emplace_back(browser.name, browser.path);
    // Upper case sorts before lower case: T is U+0054, W is U+0057, l is U+006C, and the composed
    // É is U+00C9. Sorted by its raw form the accented name would start with a plain E and lead
    // the list. Composing serves the comparison only, as the name comes back in its original
    // bytes.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"Twin", first + "/twin-b.desktop"},
                         {"Twin", second + "/twin-a.desktop"},
                         {"Web", first + "/web.desktop"},
                         {"lower", first + "/vendor/lower.desktop"},
                         {"E\xCC\x81toile", second + "/accent.desktop"},
                     }));
}

TEST(DesktopBrowsers, FoldersFollowTheBaseDirectoryVariables) {
    EXPECT_EQ(applicationFolders({{"HOME", "/home/u"}}),
              (Words{"/home/u/.local/share/applications", "/usr/local/share/applications",
                     "/usr/share/applications"}));
    // XDG_DATA_HOME replaces the folder under HOME, and XDG_DATA_DIRS replaces both system
    // defaults. Of "/a:relative::/b" only the absolute parts count, so "relative" and the empty
    // part are skipped.
    EXPECT_EQ(applicationFolders(
                  {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/a:relative::/b"}}),
              (Words{"/data/applications", "/a/applications", "/b/applications"}));
}

// Behaves as if Ctrl were always held, so links take the outside route. The callbacks point back
// to this object, which must outlive the opener.
struct Desktop {
    std::vector<std::string> openedUrls;
    std::vector<Words> started;

    DesktopActions actions() {
        return DesktopActions{[] { return true; },
                              [this](const QUrl& url) { openedUrls.push_back(url.toString().toStdString()); },
                              [this](const std::string& program, const Words& arguments) {
                                  Words words{program};
                                  words.insert(words.end(), arguments.begin(), arguments.end());
                                  started.push_back(words);
                              }};
    }
};

TEST(LinkOpener, ADesktopEntryBrowserGetsTheLinkAsOneWordWithoutAShell) {
    TemporaryDirectory folder;
    std::string quoted = folder / "quoted.desktop";
    writeFile(quoted, entryText("Quoted", "\"/opt/my web/web\" --new-window %U"));
    std::string none = folder / "none.desktop";
    // Has no field code, so the link is expected as an extra last word.
    writeFile(none, entryText("None", "plainweb --private"));
    std::string broken = folder / "broken.desktop";
    // The quote is never closed, so the Exec line is refused although the file itself reads well.
    writeFile(broken, entryText("Broken", "web \"open %u"));
    std::string fifo = folder / "fifo.desktop";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Its percent escapes must reach the program as they are: decoding %22 would put real quotes
    // into the word.
    const std::string link = "https://example.com/a%20b?q=%22x%22&s='y'";
    struct Case {
        std::string browser;
        std::vector<Words> started;
        bool reported;
    };
    // A setting that ends in .desktop is read as an entry; any other, such as /usr/bin/firefox, is
    // started as the program itself. The last three fail at different points, the broken one at
    // its Exec line and the others at reading, and each is reported.
    const std::vector<Case> cases{
        {quoted, {{"/opt/my web/web", "--new-window", link}}, false},
        {none, {{"plainweb", "--private", link}}, false},
        {"/usr/bin/firefox", {{"/usr/bin/firefox", link}}, false},
        {broken, {}, true},
        {fifo, {}, true},
        {folder / "missing.desktop", {}, true},
    };
    for (const auto& test : cases) {
        InMemoryUserDefaults defaults;
        defaults.set("externalBrowser", UserDefaults::Value(test.browser));
        ErrorLog log;
        Desktop desktop;
        LinkOpener(defaults, log, desktop.actions()).open(link);
        EXPECT_EQ(desktop.started, test.started) << test.browser;
        // A failed entry does not fall back to the desktop's default browser; the log entry is its
        // only trace.
        EXPECT_TRUE(desktop.openedUrls.empty()) << test.browser;
        EXPECT_EQ(!log.entries().empty(), test.reported) << test.browser;
    }
}

} // namespace
