// The line highlighter in every language: the tokens of a line, joined, give the line back exactly,
// and merging joins neighbours of one kind without losing text.

#include "CorvantaDomain/Text/SyntaxHighlighter.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

std::string joined(const std::vector<SyntaxToken>& tokens) {
    std::string text;
    for (const auto& token : tokens)
        text += token.text;
    return text;
}

void check(const std::vector<SyntaxToken>& tokens, std::string_view line) {
    FUZZ_CHECK(joined(tokens) == line);
    auto merged = SyntaxHighlighter::merge(tokens);
    FUZZ_CHECK(joined(merged) == line);
    for (std::size_t i = 1; i < merged.size(); ++i)
        FUZZ_CHECK(merged[i].kind != merged[i - 1].kind);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    auto language = allSyntaxLanguages[input.byte() % allSyntaxLanguages.size()];
    auto line = input.rest();

    check(SyntaxHighlighter::highlight(line, language), line);
    check(SyntaxHighlighter::generalTokens(line, language), line);
    check(SyntaxHighlighter::genericTokens(line), line);
    check(SyntaxHighlighter::rebaseTokens(line), line);
    check(SyntaxHighlighter::messageTokens(line), line);
    // Detecting a language from a hostile file name never fails.
    languageForPath(line);
    languageForName(line);
    return 0;
}
