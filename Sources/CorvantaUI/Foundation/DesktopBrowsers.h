#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvanta {

// One application of the desktop able to open a web address.
struct DesktopBrowser {
    std::string name;
    std::string path; // of its ".desktop" file

    bool operator==(const DesktopBrowser&) const = default;
};

// The desktop's applications able to open an https address: the entries of the application folders
// whose "MimeType" lists "x-scheme-handler/https" and that are not hidden. An entry of an earlier
// folder hides every later one of the same desktop id, even a hidden one. Sorted by name in
// code-point order of the NFC forms, stably, so equal names keep the folders' order.
std::vector<DesktopBrowser> desktopBrowsers(const std::vector<std::string>& applicationFolders,
                                            const std::vector<std::string>& locales);

// The application folders of the XDG base directories, most important first: $XDG_DATA_HOME (else
// ~/.local/share), then each folder of $XDG_DATA_DIRS (else /usr/local/share:/usr/share), each with
// "/applications" appended. `variables` stands for the environment.
std::vector<std::string> applicationFolders(const std::map<std::string, std::string>& variables);

// The browsers of this process's environment and locale.
std::vector<DesktopBrowser> systemDesktopBrowsers();

} // namespace corvanta
