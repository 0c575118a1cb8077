#include "CorvantaData/Sessions/Launch/Quarantine.h"

#include "CorvantaDomain/Kit/FileIO.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace corvanta {

std::optional<std::string> Quarantine::sentence(const std::vector<std::string>& cleared) {
    if (cleared.empty())
        return std::nullopt;
    std::string text = "Cleared the download quarantine mark from ";
    for (std::size_t index = 0; index < cleared.size(); ++index)
        text += (index ? ", `" : "`") + fileio::nameOf(cleared[index]) + "`";
    return text;
}

std::vector<std::string> AttributeQuarantine::clear(AgentKind agent,
                                                    const std::vector<std::string>& binaryDirectories) const {
    std::string tool(rawValue(agent));
    for (const auto& folder : binaryDirectories) {
        auto entry = folder + "/" + tool;
        struct stat info {};
        if (stat(entry.c_str(), &info) != 0)
            continue;
        std::error_code error;
        auto resolved = std::filesystem::canonical(entry, error);
        if (error)
            return {};
        std::vector<std::string> marked;
        for (std::filesystem::directory_iterator item(resolved.parent_path(), error), end;
             !error && item != end; item.increment(error)) {
            auto path = item->path().string();
            if (getxattr(path.c_str(), attribute_.c_str(), nullptr, 0) >= 0)
                marked.push_back(path);
        }
        std::sort(marked.begin(), marked.end());
        std::vector<std::string> cleared;
        for (const auto& path : marked)
            if (removexattr(path.c_str(), attribute_.c_str()) == 0)
                cleared.push_back(path);
        return cleared;
    }
    return {};
}

} // namespace corvanta
