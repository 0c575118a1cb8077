// ".editorconfig" files and section globs from a cloned repository. A file parses into sections that,
// written back, parse the same; resolving settings never fails; globs expand within the budget and
// match what they plainly stand for.

#include "CorvantaDomain/Text/EditorConfig.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

// Lines end in CR LF: the reader takes one CR off a line's end, so a value that ends in CRs of its
// own keeps them.
std::string written(const EditorConfigFile& file) {
    std::string text = file.isRoot ? "root = true\r\n" : "";
    for (const auto& section : file.sections) {
        text += "[" + section.glob + "]\r\n";
        for (const auto& [key, value] : section.properties)
            text += key + " = " + value + "\r\n";
    }
    return text;
}

bool isPlain(std::string_view text) {
    return !text.empty() && text.find_first_of("*?[]{},/\\!^-") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    auto configText = input.text();
    auto path = input.text();
    auto glob = input.rest();

    auto file = EditorConfigFile::parse(configText, "/repo");
    FUZZ_CHECK(file.directory == "/repo");
    for (const auto& section : file.sections)
        for (const auto& [key, value] : section.properties)
            FUZZ_CHECK(!key.empty() && key.find('\n') == std::string::npos &&
                       value.find('\n') == std::string::npos);
    // Written back, the sections and their properties parse the same.
    auto again = EditorConfigFile::parse(written(file), "/repo");
    FUZZ_CHECK(again == file);

    auto nested = EditorConfigFile::parse(configText, "/repo/sub");
    std::string fullPath = "/repo/sub/" + std::string(path);
    EditorConfig::settingsForPath(fullPath, {nested, file});

    auto patterns = EditorConfig::expanded(glob);
    FUZZ_CHECK(patterns.size() <= EditorConfig::maxExpandedPatterns);
    // Without braces a glob is its own only pattern.
    if (glob.find('{') == std::string_view::npos)
        FUZZ_CHECK(patterns.size() == 1 && patterns[0] == glob);
    EditorConfig::matches(glob, path);

    // A name of plain characters matches itself, "*" and "**" match any name, "?" one character.
    if (isPlain(path)) {
        FUZZ_CHECK(EditorConfig::matches(path, path));
        FUZZ_CHECK(EditorConfig::matches("*", path));
        FUZZ_CHECK(EditorConfig::matches("**", path));
        // A brace followed by a combining mark is a character of its own, no brace.
        if (static_cast<unsigned char>(path.front()) < 0x80)
            FUZZ_CHECK(EditorConfig::matches("{" + std::string(path) + ",x}", path));
        FUZZ_CHECK(EditorConfig::matches("sub/" + std::string(path), "sub/" + std::string(path)));
        FUZZ_CHECK(!EditorConfig::matches(std::string(path) + "x", path));
    }
    return 0;
}
