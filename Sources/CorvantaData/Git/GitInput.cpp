/*
 * Decides whether outside text may become a git argument, and picks the words for a branch
 * checkout. Branch and remote names are placed inside a full ref name and judged by the one ref
 * check, while revisions and paths get a lighter test. The throwing forms wrap the yes-or-no
 * forms.
 */
#include "CorvantaData/Git/GitInput.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace corvanta::gitinput {

namespace {

// Taken as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not seen as control
// characters.
bool isForbiddenCharacter(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' ||
           c == '[' || c == '\\';
}

bool isValidComponent(std::string_view component) {
    if (component.empty() || component.front() == '.')
        return false;
    if (component.size() >= 5 && component.substr(component.size() - 5) == ".lock")
        return false;
    return true;
}

} // namespace

bool isValidRefName(std::string_view name) {
    if (name.empty() || name == "@" || name.back() == '.' || name.back() == '/' || name.front() == '/')
        return false;
    if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos)
        return false;
    for (unsigned char c : name)
        if (isForbiddenCharacter(c))
            return false;
    std::size_t start = 0;
    int components = 0;
    // For "refs/heads/a" the start moves through 0, 5 and 11, then to 13, past the size of 12,
    // which ends the loop with three components.
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (!isValidComponent(name.substr(start, end - start)))
            return false;
        ++components;
        start = end + 1;
    }
    // A single word such as "main" is no full ref name; it needs at least one slash.
    return components >= 2;
}

bool isValidBranchName(std::string_view name) {
    if (name.empty() || name.front() == '-' || name == "HEAD")
        return false;
    // The prefix supplies the first two components, so "main" passes here though it fails as a ref
    // name by itself.
    return isValidRefName("refs/heads/" + std::string(name));
}

bool isValidRemoteName(std::string_view name) {
    if (name.empty() || name.front() == '-')
        return false;
    // The added "/test" stands for a branch of the remote, so the name is checked as a middle part
    // of a tracking ref.
    return isValidRefName("refs/remotes/" + std::string(name) + "/test");
}

bool isValidRevision(std::string_view revision) {
    if (revision.empty() || revision.front() == '-')
        return false;
    // Arguments reach a program as C strings, so a NUL would cut the text short. Ranges and
    // suffixes such as "main~2" pass.
    return revision.find('\0') == std::string_view::npos;
}

bool isValidPath(std::string_view path) {
    return !path.empty() && path.front() != '-' && path.find('\0') == std::string_view::npos;
}

void requireBranchName(std::string_view name) {
    if (!isValidBranchName(name))
        throw GitInputError(fmt::format("\"{}\" is not a valid branch name.", name));
}

void requireRemoteName(std::string_view name) {
    if (!isValidRemoteName(name))
        throw GitInputError(fmt::format("\"{}\" is not a valid remote name.", name));
}

void requireRevision(std::string_view revision) {
    if (!isValidRevision(revision))
        throw GitInputError(fmt::format("\"{}\" is not a valid git revision.", revision));
}

void requirePath(std::string_view path) {
    if (!isValidPath(path))
        throw GitInputError(fmt::format("\"{}\" cannot be passed to git as a path.", path));
}

bool isObjectName(std::string_view text) {
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::vector<std::string> branchCheckoutWords(const std::string& branch, const std::string& worktreePath) {
    struct stat info {};
    // lstat also finds a symbolic link whose target is gone, which still occupies the name.
    if (lstat((worktreePath + "/" + branch).c_str(), &info) == 0)
        return {"checkout", branch, "--"};
    return {"checkout", branch};
}

} // namespace corvanta::gitinput
