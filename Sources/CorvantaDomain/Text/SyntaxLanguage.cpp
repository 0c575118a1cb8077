/*
 * Maps a file path to a syntax language, and a language to the words to highlight, from constant
 * tables written as space-separated strings. languageForPath takes the last path component and
 * tries its lower-cased extension, then the whole name through languageForName, then the binary
 * list; a name that none of them know is generic. The tables are function-local statics, filled
 * through the words helper on first use and const from then on, so no set-up call is needed and
 * the returned references stay valid while the program runs.
 */
#include "CorvantaDomain/Text/SyntaxLanguage.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <initializer_list>
#include <vector>

namespace corvanta {

namespace {

// Splits at the space character alone, so "update-ref" and "block_given?" stay whole, and a tab
// would become part of a word. A table that runs over several string literals is joined with
// nothing in between, so each literal but the last must end in a space: "internal" followed
// directly by "static" would give the single word "internalstatic".
SyntaxWordSet words(std::string_view spaceSeparated) {
    SyntaxWordSet set;
    std::size_t start = 0;
    while (start < spaceSeparated.size()) {
        auto end = spaceSeparated.find(' ', start);
        // The last word has no space after it and runs to the end of the text. For "c h" the first
        // round takes "c" and moves start to 2; the second finds no space, takes "h" and moves
        // start to 4, past the size of 3, which ends the loop.
        if (end == std::string_view::npos)
            end = spaceSeparated.size();
        // A leading or doubled space gives end == start and adds nothing, so no table holds the
        // empty word. languageForPath relies on this: the empty extension of a name made of dots
        // matches nothing.
        if (end > start)
            set.emplace(spaceSeparated.substr(start, end - start));
        start = end + 1;
    }
    return set;
}

const SyntaxWordSet& emptyWords() {
    // Static because callers receive a reference; an ordinary local set would be gone by the time
    // they read it.
    static const SyntaxWordSet none;
    return none;
}

// The last non-empty piece between separators, or the whole text when every piece is empty.
std::string_view lastNonEmptyPiece(std::string_view text, std::string_view separator, bool wholeWhenNone) {
    // Walking from the back skips what a trailing separator leaves behind: "src/main.py/" gives
    // "main.py", and "main.py." gives "py".
    auto pieces = characters::split(text, separator);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (!it->empty())
            return *it;
    // The fallback serves the path "/", which stays its own name. Without it ".." gives an empty
    // view instead of posing as an extension.
    return wholeWhenNone ? text : std::string_view{};
}

} // namespace

const std::map<std::string, SyntaxLanguage, std::less<>>& syntaxLanguageByExtension() {
    // The lambda runs once, when the static is initialised, which C++ guarantees even if several
    // threads make the first call together.
    static const auto table = [] {
        std::map<std::string, SyntaxLanguage, std::less<>> map;
        // Keys must be written in lower case, because languageForPath lower-cases the extension
        // before the lookup. emplace leaves an existing key alone, so an extension listed under
        // two languages would keep the first.
        auto add = [&](SyntaxLanguage language, std::string_view extensions) {
            for (auto& extension : words(extensions))
                map.emplace(extension, language);
        };
        add(SyntaxLanguage::swift, "swift");
        add(SyntaxLanguage::ruby, "gemspec jbuilder podspec rake rb ru thor");
        add(SyntaxLanguage::shell, "bash fish ksh sh zsh");
        add(SyntaxLanguage::python, "py pyi pyw");
        add(SyntaxLanguage::json, "geojson har json jsonc webmanifest");
        add(SyntaxLanguage::typescript, "cjs cts js jsx mjs mts ts tsx");
        add(SyntaxLanguage::cSource, "c h");
        add(SyntaxLanguage::cpp, "cc cpp cxx hh hpp hxx mm");
        add(SyntaxLanguage::golang, "go");
        add(SyntaxLanguage::rust, "rs");
        add(SyntaxLanguage::java, "java");
        add(SyntaxLanguage::php, "php");
        add(SyntaxLanguage::html, "htm html xhtml");
        add(SyntaxLanguage::css, "css sass scss");
        add(SyntaxLanguage::erb, "ejs erb");
        add(SyntaxLanguage::yaml, "yaml yml");
        add(SyntaxLanguage::markdown, "markdown md mdown mdx");
        add(SyntaxLanguage::config, "cfg conf gitconfig ini properties toml");
        return map;
    }();
    return table;
}

const SyntaxWordSet& syntaxBinaryExtensions() {
    // Consulted last, so an extension that is also in the language table would count as text. A
    // dotless name is its own extension, so a file called just "bin" is binary too.
    static const auto set =
        words("a bin bmp class dmg dylib exe gif gz heic ico icns jar jpeg jpg mov mp3 mp4 o otf "
              "pdf png pyc so svg tar tiff ttf wav webp woff woff2 zip");
    return set;
}

const SyntaxWordSet& syntaxShellNames() {
    // Whole names with their leading dot. The extension of ".bashrc" is "bashrc", which the
    // extension table lacks, so the path lookup finds such files only through languageForName.
    static const auto set = words(".bash_profile .bashrc .envrc .profile .zprofile .zshenv .zshrc");
    return set;
}

const SyntaxWordSet& syntaxConfigNames() {
    // Matched as whole names: ".env" is config, but ".env.local" is not found here and ends as
    // generic. A path ending in ".gitconfig" is already settled by the extension table; its entry
    // here answers direct calls to languageForName.
    static const auto set = words(".editorconfig .env .gitattributes .gitconfig .gitignore .gitmodules "
                                  ".shellcheckrc .npmrc .curlrc .inputrc .netrc");
    return set;
}

const SyntaxWordSet& syntaxRebaseCommands() {
    // Also the keyword set of gitRebaseTodo, so a command added here is highlighted as well.
    static const auto set = words(
        "p pick r reword e edit s squash f fixup x exec b break d drop l label t reset m merge u update-ref");
    return set;
}

const SyntaxWordSet& keywords(SyntaxLanguage language) {
    // Each set below is built on the first call, whichever language is asked for, because the
    // statics stand before the switch. Words are stored without their punctuation: "include" has
    // no number sign, "media" no at sign.
    static const auto swift = words("func let var if else guard return struct class enum protocol extension "
                                    "import public private internal "
                                    "static case switch for while in throws throw try await async init "
                                    "deinit self nil true false where defer "
                                    "do catch some any actor mutating final override break continue default "
                                    "typealias associatedtype package");
    static const auto ruby =
        words("def end if elsif else unless case when while until for in do return class module self nil "
              "true false and "
              "or not then yield begin rescue ensure raise require require_relative attr_reader attr_writer "
              "attr_accessor private public protected new lambda proc puts block_given?");
    static const auto shell =
        words("if then else elif fi for while until do done case esac function return exit "
              "local export readonly shift source set unset trap echo printf read eval exec "
              "true false in");
    static const auto python = words(
        "def class if elif else for while in return import from as with try except finally raise pass break "
        "continue lambda yield global nonlocal assert del not and or is None True False async await match "
        "case");
    static const auto json = words("true false null");
    static const auto typescript = words("const let var function return if else for while do switch case "
                                         "default break continue class interface "
                                         "type enum extends implements import export from as new this null "
                                         "undefined true false async await try "
                                         "catch finally throw typeof instanceof in of readonly public "
                                         "private protected static abstract namespace "
                                         "declare keyof never unknown any void string number boolean");
    // Upper case only, so a lower-case "from" or "as" inside an instruction's arguments does not
    // match.
    static const auto dockerfile =
        words("FROM RUN CMD LABEL EXPOSE ENV ADD COPY ENTRYPOINT VOLUME USER WORKDIR ARG "
              "ONBUILD STOPSIGNAL HEALTHCHECK SHELL AS");
    static const auto yaml = words("true false null yes no on off");
    // One set for C and C++. A ".h" file is cSource by its extension yet may hold C++, and this
    // way its "class" and "template" are still keywords; the same words count in a ".c" file.
    static const auto c = words(
        "if else for while do switch case default break continue return struct union enum typedef const "
        "static "
        "void int char float double long short unsigned signed sizeof include define class public private "
        "protected namespace template typename virtual override new delete nullptr true false auto using "
        "constexpr noexcept");
    // Holds predeclared names such as nil, len and append beside the words Go reserves.
    static const auto golang = words(
        "package import func var const type struct interface map chan go defer if else for range switch case "
        "default break continue return select fallthrough nil true false make new len cap append error");
    static const auto rust = words(
        "fn let mut const static struct enum trait impl for while loop if else match return use mod pub "
        "crate "
        "self super where async await move ref dyn unsafe true false Some None Ok Err as in break continue");
    static const auto java = words("public private protected class interface enum extends implements package "
                                   "import static final abstract "
                                   "void new return if else for while do switch case default break continue "
                                   "try catch finally throw throws "
                                   "this super null true false instanceof synchronized record var");
    static const auto php = words("function class interface trait extends implements namespace use public "
                                  "private protected static const "
                                  "return if else elseif foreach for while do switch case default break "
                                  "continue try catch finally throw "
                                  "new echo print null true false array isset unset require include");
    static const auto html =
        words("html head body div span script style link meta title class id href src alt "
              "type section article header footer nav main form input button label table tr "
              "td");
    static const auto css =
        words("important media supports keyframes import charset inherit initial unset auto "
              "none block flex grid absolute relative fixed sticky hidden visible solid dashed "
              "dotted");
    static const auto config = words("true false yes no on off null none");
    // Each enumerator has its case and there is no default, so a compiler that warns about
    // unhandled enumerators points here when a language is added.
    switch (language) {
    case SyntaxLanguage::swift:
        return swift;
    case SyntaxLanguage::ruby:
        return ruby;
    case SyntaxLanguage::shell:
        return shell;
    case SyntaxLanguage::python:
        return python;
    case SyntaxLanguage::json:
        return json;
    case SyntaxLanguage::typescript:
        return typescript;
    case SyntaxLanguage::dockerfile:
        return dockerfile;
    case SyntaxLanguage::yaml:
        return yaml;
    case SyntaxLanguage::cSource:
    case SyntaxLanguage::cpp:
        return c;
    case SyntaxLanguage::golang:
        return golang;
    case SyntaxLanguage::rust:
        return rust;
    case SyntaxLanguage::java:
        return java;
    case SyntaxLanguage::php:
        return php;
    // A template gets the HTML words only; Ruby words such as "elsif" are not in its set.
    case SyntaxLanguage::html:
    case SyntaxLanguage::erb:
        return html;
    case SyntaxLanguage::css:
        return css;
    case SyntaxLanguage::config:
        return config;
    case SyntaxLanguage::gitRebaseTodo:
        return syntaxRebaseCommands();
    // These have no keywords. No extension or name in the tables leads to regex, so that value has
    // to be chosen by a caller.
    case SyntaxLanguage::markdown:
    case SyntaxLanguage::gitMessage:
    case SyntaxLanguage::regex:
    case SyntaxLanguage::generic:
        return emptyWords();
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return emptyWords();
}

// An absent result means only that the name is not a special one; in languageForPath it means
// binary. The comparison is case-sensitive, so "gemfile" is not Ruby. The name lists do not
// overlap, so the order of the tests does not affect the answer.
std::optional<SyntaxLanguage> languageForName(std::string_view name) {
    static const SyntaxWordSet messageFiles =
        words("COMMIT_EDITMSG MERGE_MSG NOTES_EDITMSG SQUASH_MSG TAG_EDITMSG");
    static const SyntaxWordSet rubyFiles = words("Brewfile Gemfile Podfile Rakefile Thorfile Vagrantfile");
    // The dot in the prefix lets "Dockerfile.dev" in and keeps "Dockerfiles" out.
    if (name == "Dockerfile" || characters::hasPrefix(name, "Dockerfile."))
        return SyntaxLanguage::dockerfile;
    if (name == "git-rebase-todo" || name == "git-rebase-todo.backup")
        return SyntaxLanguage::gitRebaseTodo;
    if (messageFiles.contains(name))
        return SyntaxLanguage::gitMessage;
    if (rubyFiles.contains(name))
        return SyntaxLanguage::ruby;
    if (name == "Containerfile" || characters::hasPrefix(name, "Containerfile."))
        return SyntaxLanguage::dockerfile;
    if (syntaxShellNames().contains(name))
        return SyntaxLanguage::shell;
    if (syntaxConfigNames().contains(name))
        return SyntaxLanguage::config;
    return std::nullopt;
}

std::optional<SyntaxLanguage> languageForPath(std::string_view path) {
    auto name = lastNonEmptyPiece(path, "/", true);
    // A name without a dot is its own extension ("Go" is Go); a name of dots only has none.
    auto extension = unicode::lowercased(lastNonEmptyPiece(name, ".", false));
    // The extension wins over the name: "Dockerfile.py" is Python, while "Dockerfile.dev" goes on
    // to the name test because "dev" is not in the table.
    auto& byExtension = syntaxLanguageByExtension();
    if (auto found = byExtension.find(extension); found != byExtension.end())
        return found->second;
    if (auto language = languageForName(name))
        return language;
    // Tested after the name, so "Dockerfile.gz" is still a Dockerfile. Only the last piece counts:
    // "logs.tar.gz" is binary through "gz", and "photo.PNG" through "png".
    if (syntaxBinaryExtensions().contains(extension))
        return std::nullopt;
    // "Makefile" ends here, and so does an empty path.
    return SyntaxLanguage::generic;
}

} // namespace corvanta
