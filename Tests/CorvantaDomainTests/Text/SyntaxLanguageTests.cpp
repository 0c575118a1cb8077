/*
 * Checks how a file path is mapped to a syntax language, and the tables behind that choice. A path
 * is judged by its last non-empty piece, through its lower-cased extension and through exact file
 * names. The two lookups use an empty optional differently: for a path it marks a binary file that
 * gets no highlighting, while for a bare name it just says that no name rule applies. Text of an
 * unknown sort comes back as generic instead.
 */
#include "CorvantaDomain/Text/SyntaxLanguage.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using L = SyntaxLanguage;

// A name without a dot serves as its own extension, so "Go" and "swift" find their languages and
// "a" counts as binary. Case is ignored for extensions but not for names: "Dockerfile" is found
// and "dockerfile" falls back to generic.
TEST(SyntaxLanguage, DetectsLanguagesFromPaths) {
    struct Case {
        const char* path;
        std::optional<SyntaxLanguage> language;
    } cases[] = {
        {"Sources/App/main.swift", L::swift},
        {"README.MD", L::markdown},  // extensions are matched lower-cased
        {"photo.PNG", std::nullopt}, // binary
        {"archive.tar.gz", std::nullopt},
        {"dockerfile", L::generic}, // names are matched exactly
        {"Dockerfile", L::dockerfile},
        {"Go", L::golang}, // a name without a dot is its own extension
        {"swift", L::swift},
        {"Makefile", L::generic},
        {".bashrc", L::shell}, // extension bashrc is unknown; the name decides
        {"/home/me/.zshrc", L::shell},
        {".gitconfig", L::config},    // by extension
        {".editorconfig", L::config}, // by name
        {".env", L::config},
        {"Dockerfile.dev", L::dockerfile},
        {"Containerfile.prod", L::dockerfile},
        {"Containerfile", L::dockerfile},
        {"app.Dockerfile", L::generic},
        {"Gemfile", L::ruby},
        {"Gemfile.lock", L::generic},
        {"Brewfile", L::ruby},
        {".git/COMMIT_EDITMSG", L::gitMessage},
        {"SQUASH_MSG", L::gitMessage},
        {".git/rebase-merge/git-rebase-todo", L::gitRebaseTodo},
        {"git-rebase-todo.backup", L::gitRebaseTodo},
        {"src/module/", L::generic}, // the last non-empty piece is the name
        {"src/lib.rs/", L::rust},
        {"notes.txt", L::generic}, // unknown but not binary: text
        {"", L::generic},
        {"...", L::generic}, // dots only: no extension
        {"icon.svg", std::nullopt},
        {"lib.so", std::nullopt},
        {"a", std::nullopt}, // "a" is both the name and the binary extension a
        {"index.tsx", L::typescript},
        {"page.ERB", L::erb},
        {"settings.toml", L::config},
        {"header.hh", L::cpp},
        {"x.h", L::cSource},
        {"Build.jbuilder", L::ruby},
    };
    for (auto& c : cases)
        EXPECT_EQ(languageForPath(c.path), c.language) << c.path;
}

// A Dockerfile or Containerfile may carry a suffix after a dot, even an empty one, but a Gemfile
// may not, so "Gemfile.lock" is not taken for Ruby. "notes.txt" has no result here, yet as a path
// it is generic.
TEST(SyntaxLanguage, NameRulesAreExact) {
    EXPECT_EQ(languageForName("Dockerfile."), L::dockerfile);
    EXPECT_EQ(languageForName("Containerfile.x"), L::dockerfile);
    EXPECT_EQ(languageForName("Gemfile.lock"), std::nullopt);
    EXPECT_EQ(languageForName("gemfile"), std::nullopt);
    EXPECT_EQ(languageForName(".netrc"), L::config);
    EXPECT_EQ(languageForName(".profile"), L::shell);
    EXPECT_EQ(languageForName("notes.txt"), std::nullopt);
}

// The sizes guard against entries lost while editing; a misspelt entry would leave them unchanged.
// Adding a keyword, extension or name means raising its number here too. The rebase commands
// appear twice, as their own table and as the keywords of the rebase language, both with 24
// entries.
TEST(SyntaxLanguage, TablesHaveTheirFullSize) {
    EXPECT_EQ(syntaxLanguageByExtension().size(), 62u);
    EXPECT_EQ(syntaxBinaryExtensions().size(), 33u);
    EXPECT_EQ(syntaxShellNames().size(), 7u);
    EXPECT_EQ(syntaxConfigNames().size(), 11u);
    EXPECT_EQ(syntaxRebaseCommands().size(), 24u);
    struct Case {
        SyntaxLanguage language;
        std::size_t count;
    } cases[] = {
        {L::swift, 49},      {L::ruby, 42},       {L::shell, 31},  {L::python, 37},        {L::json, 3},
        {L::typescript, 57}, {L::dockerfile, 18}, {L::yaml, 7},    {L::cSource, 47},       {L::cpp, 47},
        {L::golang, 33},     {L::rust, 39},       {L::java, 40},   {L::php, 41},           {L::html, 29},
        {L::erb, 29},        {L::css, 23},        {L::config, 8},  {L::gitRebaseTodo, 24}, {L::markdown, 0},
        {L::gitMessage, 0},  {L::regex, 0},       {L::generic, 0},
    };
    // The language is printed as its number in the enum, so a failure has to be matched to its row
    // by that value.
    for (auto& c : cases)
        EXPECT_EQ(keywords(c.language).size(), c.count) << static_cast<int>(c.language);
}

// Some entries hold characters beyond letters, digits and underscores, such as the question mark
// of "block_given?" and the hyphen of "update-ref". Code that cuts a line into words must keep
// these, or the lookup is made with a shortened word.
TEST(SyntaxLanguage, KeywordsAreCaseSensitive) {
    EXPECT_TRUE(keywords(L::python).contains("None"));
    EXPECT_FALSE(keywords(L::python).contains("none"));
    EXPECT_TRUE(keywords(L::ruby).contains("block_given?"));
    EXPECT_TRUE(keywords(L::dockerfile).contains("FROM"));
    EXPECT_FALSE(keywords(L::dockerfile).contains("from"));
    EXPECT_TRUE(keywords(L::gitRebaseTodo).contains("update-ref"));
}

} // namespace
