/*
 * Reads the text line by line into one section under construction, which moves into the file when
 * the next header or the end of the text is reached. Sections therefore keep their written order,
 * on which later overriding relies.
 */
#include "CorvantaDomain/Text/EditorConfigFile.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

EditorConfigFile EditorConfigFile::parse(std::string_view text, std::string_view directory) {
    EditorConfigFile file;
    file.directory = std::string(directory);
    // Properties before the first section belong to the preamble.
    bool inSection = false;
    Section section;
    // Does nothing but reset before the first header, so the preamble never becomes a section.
    auto close = [&] {
        if (inSection)
            file.sections.push_back(std::move(section));
        section = Section{};
    };
    for (auto rawLine : characters::lines(text)) {
        // Files written on Windows end their lines in CR LF; the CR belongs to the line end.
        if (rawLine.ends_with('\r'))
            rawLine.remove_suffix(1);
        auto line = characters::trimmingSpacesAndTabs(rawLine);
        if (line.empty() || characters::hasPrefix(line, "#") || characters::hasPrefix(line, ";"))
            continue;
        // Only the outer brackets are removed and the glob keeps its case: "[[Mm]akefile]" gives
        // "[Mm]akefile".
        if (line.size() >= 2 && characters::hasPrefix(line, "[") && characters::hasSuffix(line, "]")) {
            close();
            inSection = true;
            section.glob = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        auto equals = characters::find(line, "=");
        if (equals == std::string_view::npos)
            continue;
        auto key = unicode::lowercased(characters::trimmingSpacesAndTabs(line.substr(0, equals)));
        auto value = unicode::lowercased(characters::trimmingSpacesAndTabs(line.substr(equals + 1)));
        if (key.empty())
            continue;
        // A key repeated within a section keeps its last value.
        if (inSection)
            section.properties[key] = value;
        else if (key == "root" && value == "true")
            file.isRoot = true;
    }
    // No header follows the last section, so it has to be stored here.
    close();
    return file;
}

} // namespace corvanta
