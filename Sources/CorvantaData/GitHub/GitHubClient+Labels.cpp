/*
 * Lists a repository's labels and edits a pull request's labels, title and body, each through one
 * gh call.
 */
#include "CorvantaData/Git/GitTemporaryFiles.h"
#include "CorvantaData/GitHub/GitHubClient.h"

#include <algorithm>

namespace corvanta {

// No value means that gh failed; an empty list means that it named no labels. Names past the limit
// of 200 are not listed.
std::optional<std::vector<std::string>> GitHubClient::labels(const std::string& repositoryPath) const {
    std::string output;
    try {
        output = gh({"label", "list", "--json", "name", "--limit", "200", "--jq", ".[].name"}, repositoryPath,
                    false)
                     .standardOutput;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::size_t start = 0;
    // The <= lets the loop run once more at the end of the text. For "bug\nui\n" it finds "bug" at
    // 0, "ui" at 4 and an empty rest at 7, which is dropped; a last line without a break is kept.
    while (start <= output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        if (end > start)
            names.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

void GitHubClient::editLabels(const std::string& repositoryPath, std::int64_t number,
                              const std::vector<std::string>& add,
                              const std::vector<std::string>& remove) const {
    std::vector<std::string> arguments{"pr", "edit", std::to_string(number)};
    for (const auto& label : add)
        arguments.insert(arguments.end(), {"--add-label", label});
    for (const auto& label : remove)
        arguments.insert(arguments.end(), {"--remove-label", label});
    gh(arguments, repositoryPath, false);
}

void GitHubClient::editPullRequest(const std::string& repositoryPath, std::int64_t number,
                                   const std::string& title, const std::string& body) const {
    auto bodyFile = gittemporary::writeFile("corvanta-pr-body-", ".md", body);
    // Must outlive the gh call below, which reads the file by its name.
    gittemporary::Removal removal(bodyFile);
    gh({"pr", "edit", std::to_string(number), "--title", title, "--body-file", bodyFile}, repositoryPath,
       false);
}

} // namespace corvanta
