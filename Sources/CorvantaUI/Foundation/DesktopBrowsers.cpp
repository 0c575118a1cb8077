/*
 * Lists the installed web browsers by reading desktop entries. The environment gives the
 * application folders in order of precedence, each folder is scanned for entry files, and those
 * that declare the https handler are kept. An id found in an earlier folder shadows the same id
 * later on, and the result is sorted by name.
 */
#include "CorvantaUI/Foundation/DesktopBrowsers.h"

#include "CorvantaUI/Foundation/DesktopEntry.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace corvanta {
namespace {

constexpr const char* httpsScheme = "x-scheme-handler/https";
// Nested folders deeper than this are not searched; ids use the folder names joined with "-".
constexpr int maximumDepth = 4;
// A folder holding more entries than this is read only up to it.
constexpr std::size_t maximumEntries = 20000;

// The ".desktop" files under a folder with their desktop ids, in name order. Folder links are not
// followed, so a loop of links cannot keep the scan going.
void collect(const std::filesystem::path& folder, const std::string& prefix, int depth,
             std::vector<std::pair<std::string, std::string>>& found) {
    // The error-code form makes a missing or unreadable folder yield nothing instead of throwing.
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    std::vector<std::filesystem::directory_entry> sorted;
    for (const auto& entry : entries) {
        if (sorted.size() >= maximumEntries)
            break;
        sorted.push_back(entry);
    }
    // Directory order is unspecified; sorting makes the scan repeatable, which matters when two
    // files come to the same id and the first one wins.
    std::sort(sorted.begin(), sorted.end(), [](const auto& left, const auto& right) {
        return left.path().filename() < right.path().filename();
    });
    for (const auto& entry : sorted) {
        std::string name = entry.path().filename().string();
        // The subfolder becomes part of the id: "kde/web.desktop" is found as "kde-web.desktop".
        // The starting folder has depth 0, so folders down to depth 4 are read.
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            // ".desktop" is 8 characters long, so a file with nothing before the extension is
            // skipped.
            if (depth < maximumDepth)
                collect(entry.path(), prefix + name + "-", depth + 1, found);
        } else if (name.size() > 8 && name.ends_with(".desktop")) {
            found.emplace_back(prefix + name, entry.path().string());
        }
    }
}

// Composed and decomposed spellings of an accented letter become the same bytes, so they sort
// alike.
std::string nfcUtf8(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

std::vector<DesktopBrowser> desktopBrowsers(const std::vector<std::string>& applicationFolders,
                                            const std::vector<std::string>& locales) {
    std::set<std::string> seen;
    std::vector<DesktopBrowser> browsers;
    for (const auto& folder : applicationFolders) {
        std::vector<std::pair<std::string, std::string>> found;
        collect(folder, "", 0, found);
        for (const auto& [id, path] : found) {
            // The id is recorded before the entry is read. A user's entry that is hidden or
            // handles no https therefore still blocks the system's entry with that id.
            if (!seen.insert(id).second)
                continue;
            auto entry = DesktopEntry::read(path, locales);
            if (!entry || entry->hidden || entry->name.empty())
                continue;
            if (std::find(entry->mimeTypes.begin(), entry->mimeTypes.end(), httpsScheme) ==
                entry->mimeTypes.end())
                continue;
            browsers.push_back({entry->name, path});
        }
    }
    // UTF-8 bytes compare in code-point order.
    std::vector<std::pair<std::string, DesktopBrowser>> keyed;
    keyed.reserve(browsers.size());
    for (auto& browser : browsers)
        keyed.emplace_back(nfcUtf8(browser.name), std::move(browser));
    // Being stable, the sort keeps browsers of equal name in folder order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<DesktopBrowser> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, browser] : keyed)
        sorted.push_back(std::move(browser));
    return sorted;
}

// The user's folder comes first, so its entries win over the system's. With only "HOME" set to
// "/home/u" the result is "/home/u/.local/share/applications", "/usr/local/share/applications" and
// "/usr/share/applications". An unset variable and an empty one are treated alike.
std::vector<std::string> applicationFolders(const std::map<std::string, std::string>& variables) {
    auto value = [&variables](const char* name) {
        auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
    std::vector<std::string> folders;
    // Relative paths are invalid in the base-directory rules and are ignored.
    auto add = [&folders](const std::string& base) {
        if (!base.empty() && base.front() == '/')
            folders.push_back(base + "/applications");
    };
    std::string dataHome = value("XDG_DATA_HOME");
    // Only an empty value falls back to the home folder; a relative one is dropped by `add`
    // without a replacement.
    if (dataHome.empty() && !value("HOME").empty())
        dataHome = value("HOME") + "/.local/share";
    add(dataHome);
    std::string dataDirs = value("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The end of the string counts as a final separator, so the last piece is added too. Empty
    // pieces, as in "/a::/b", are dropped by `add`.
    while (start <= dataDirs.size()) {
        auto end = dataDirs.find(':', start);
        if (end == std::string::npos)
            end = dataDirs.size();
        add(dataDirs.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::vector<DesktopBrowser> systemDesktopBrowsers() {
    std::map<std::string, std::string> variables;
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"})
        if (const char* value = std::getenv(name))
            variables[name] = value;
    return desktopBrowsers(applicationFolders(variables), DesktopEntry::processLocaleNames());
}

} // namespace corvanta
