#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// One parsed ".editorconfig" file. Parsing never fails: what it does not understand it skips.
struct EditorConfigFile {
    struct Section {
        std::string glob;                              // as written between the brackets
        std::map<std::string, std::string> properties; // keys and values trimmed and lower-cased

        bool operator==(const Section&) const = default;
    };

    static constexpr std::string_view name = ".editorconfig";

    std::string directory; // the absolute path of the folder holding the file
    bool isRoot = false;
    std::vector<Section> sections;

    static EditorConfigFile parse(std::string_view text, std::string_view directory);

    bool operator==(const EditorConfigFile&) const = default;
};

} // namespace corvanta
