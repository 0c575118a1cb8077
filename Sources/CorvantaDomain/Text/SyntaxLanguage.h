#pragma once

// The languages the editor, the review screen and the highlighters know, detected from file names.
// An absent language (where an operation returns an optional) means a binary file.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvanta {

enum class SyntaxLanguage {
    swift,
    ruby,
    shell,
    python,
    json,
    typescript,
    dockerfile,
    yaml,
    markdown,
    gitRebaseTodo,
    gitMessage,
    cSource,
    cpp,
    golang,
    rust,
    java,
    php,
    html,
    css,
    regex,
    erb,
    config,
    generic,
};

inline constexpr std::array<SyntaxLanguage, 23> allSyntaxLanguages{
    SyntaxLanguage::swift,         SyntaxLanguage::ruby,       SyntaxLanguage::shell,
    SyntaxLanguage::python,        SyntaxLanguage::json,       SyntaxLanguage::typescript,
    SyntaxLanguage::dockerfile,    SyntaxLanguage::yaml,       SyntaxLanguage::markdown,
    SyntaxLanguage::gitRebaseTodo, SyntaxLanguage::gitMessage, SyntaxLanguage::cSource,
    SyntaxLanguage::cpp,           SyntaxLanguage::golang,     SyntaxLanguage::rust,
    SyntaxLanguage::java,          SyntaxLanguage::php,        SyntaxLanguage::html,
    SyntaxLanguage::css,           SyntaxLanguage::regex,      SyntaxLanguage::erb,
    SyntaxLanguage::config,        SyntaxLanguage::generic,
};

using SyntaxWordSet = std::set<std::string, std::less<>>;

// The constant tables, built once on first use.
const std::map<std::string, SyntaxLanguage, std::less<>>&
syntaxLanguageByExtension(); // lower-case extensions
const SyntaxWordSet& syntaxBinaryExtensions();
const SyntaxWordSet& syntaxShellNames();
const SyntaxWordSet& syntaxConfigNames();
const SyntaxWordSet& syntaxRebaseCommands(); // short and long forms

// The keyword set of a language, matched case-sensitively and as whole words.
const SyntaxWordSet& keywords(SyntaxLanguage language);

// The language of a file path or bare name: by its lower-cased extension first, then by the exact
// name; absent for a binary file, `generic` for any other text.
std::optional<SyntaxLanguage> languageForPath(std::string_view path);
// The language an exact file name implies ("Dockerfile", "Gemfile", ".bashrc", ...), if any.
std::optional<SyntaxLanguage> languageForName(std::string_view name);

} // namespace corvanta
