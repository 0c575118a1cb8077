/*
 * Reads a branch's pull requests over GitHub's REST API and spares the download when nothing has
 * changed. branchPullRequests builds the path from the repository's recorded name, and
 * conditionalGet sends it through gh with the caller's etag. The answer is either unchanged or a
 * body with its new etag, which the caller can pass in next time. summariesFromRESTJSON turns such
 * a body into summaries; it is a separate step because an unchanged answer has no body to read.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <unicode/uchar.h>

namespace corvanta {

namespace {

// Only one page is asked for, so a branch with more pull requests than this gets the first ten
// GitHub returns.
constexpr int branchListingSize = 10;

// Tab and the Unicode space separators, not line breaks.
bool isBlank(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Works on code points, since a Unicode space can take several bytes in UTF-8. Text that is all
// blanks leaves begin equal to end and gives an empty string.
std::string trimmedBlanks(std::string_view text) {
    auto points = utf8::decode(text);
    std::size_t begin = 0, end = points.size();
    while (begin < end && isBlank(points[begin]))
        ++begin;
    while (end > begin && isBlank(points[end - 1]))
        --end;
    return utf8::encode(std::u32string_view(points).substr(begin, end - begin));
}

// The header block split at every kind of line break, empty lines dropped.
std::vector<std::string> headerLines(std::string_view block) {
    std::vector<std::string> lines;
    std::string current;
    auto points = utf8::decode(block);
    auto flush = [&] {
        if (!current.empty())
            lines.push_back(std::move(current));
        // A moved-from string has no promised content, so it is emptied before the next line is
        // collected.
        current.clear();
    };
    for (char32_t c : points) {
        if (unicode::isNewline(c))
            flush();
        else
            current += utf8::encode(c);
    }
    flush();
    return lines;
}

struct Ref {
    std::string ref;
    std::optional<std::string> sha;
};

Ref readRef(const Json& value, std::string_view what) {
    const Json& object = json::asObject(value, what);
    return Ref{json::requireString(object, "ref"), json::optionalString(object, "sha")};
}

std::optional<std::string> login(const Json& value) {
    return json::optionalString(json::asObject(value, "user"), "login");
}

PullRequestSummary restSummary(const Json& value) {
    const Json& object = json::asObject(value, "pull request");
    PullRequestSummary summary;
    summary.number = json::requireInt(object, "number");
    std::optional<StackStanding> standing;
    std::optional<std::int64_t> size, position;
    if (json::has(object, "stack")) {
        const Json& stack = json::asObject(object.at("stack"), "stack");
        size = json::optionalInt(stack, "size");
        position = json::optionalInt(stack, "position");
    }
    summary.labels = json::optionalArray<std::string>(object, "labels", [](const Json& label) {
                         return json::requireString(json::asObject(label, "labels"), "name");
                     }).value_or(std::vector<std::string>{});
    auto reviewers = json::optionalArray<std::optional<std::string>>(object, "requested_reviewers", login)
                         .value_or(std::vector<std::optional<std::string>>{});
    summary.title = json::requireString(object, "title");
    summary.url = json::requireString(object, "html_url");
    auto head = readRef(json::require(object, "head"), "head");
    auto base = readRef(json::require(object, "base"), "base");
    auto state = json::requireString(object, "state");
    summary.body = json::optionalString(object, "body");
    if (json::has(object, "user"))
        summary.author = login(object.at("user"));
    summary.isDraft = json::optionalBool(object, "draft").value_or(false);
    summary.hasAutomerge = json::has(object, "auto_merge");
    auto mergedAt = json::optionalDate(object, "merged_at");
    summary.closedAt = json::optionalDate(object, "closed_at");

    summary.headBranch = head.ref;
    summary.baseBranch = base.ref;
    summary.headCommit = head.sha;
    // REST reports a merged pull request as closed, so the merge date decides: with one the state
    // is MERGED, without one "open" becomes "OPEN".
    summary.state = mergedAt ? "MERGED" : unicode::uppercased(state);
    std::sort(summary.labels.begin(), summary.labels.end());
    summary.awaitsCopilotReview = std::any_of(reviewers.begin(), reviewers.end(), [](const auto& reviewer) {
        return GitHubClient::isCopilot(reviewer);
    });
    // The position counts from 1: 2 of 3 gives a standing, while 0 of 3, 4 of 3 or a missing
    // number leaves it unset.
    if (size && position && *position > 0 && *position <= *size)
        summary.stackStanding = StackStanding{*position, *size, base.ref};
    return summary;
}

} // namespace

// Keeps letters, marks and numbers of any script as they are and writes every other byte as %XX,
// so "octo:fix/a" becomes "octo%3Afix%2Fa". Even "-" is encoded, as "%2D".
std::string GitHubClient::percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    std::size_t index = 0;
    while (index < text.size()) {
        auto rest = text.substr(index);
        auto c = unicode::firstCodePoint(rest);
        auto length = utf8::encode(c).size();
        // U+FFFD stands both for itself and for bytes that could not be decoded. Only the first
        // has those three bytes in the text; a bad byte is encoded alone and the scan goes on at
        // the next.
        bool valid = c != 0xFFFD || rest.starts_with("\xEF\xBF\xBD");
        if (!valid)
            length = 1;
        auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (valid && (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            encoded.append(rest.substr(0, length));
        } else {
            for (std::size_t byte = 0; byte < length; ++byte) {
                auto value = static_cast<unsigned char>(rest[byte]);
                encoded += '%';
                encoded += hex[value >> 4];
                encoded += hex[value & 0xF];
            }
        }
        index += length;
    }
    return encoded;
}

// The blank line is looked for with CRLF breaks first, then with bare LF. In "A: 1\r\n\r\n{}" it
// starts at 4 and the body at 8. Text without a blank line is all body, with no headers.
GitHubClient::HeadersAndBody GitHubClient::splitHeaders(std::string_view text) {
    auto separator = text.find("\r\n\r\n");
    std::size_t separatorLength = 4;
    if (separator == std::string_view::npos) {
        separator = text.find("\n\n");
        separatorLength = 2;
    }
    if (separator == std::string_view::npos)
        return {{}, std::string(text)};
    return {headerLines(text.substr(0, separator)), std::string(text.substr(separator + separatorLength))};
}

ConditionalAnswer GitHubClient::conditionalGet(const std::string& path,
                                               const std::optional<std::string>& etag,
                                               const std::string& repositoryPath) const {
    std::vector<std::string> arguments{"api", "--include"};
    if (etag)
        arguments.insert(arguments.end(), {"--header", "If-None-Match: " + *etag});
    arguments.push_back(path);
    // A failing exit status is let through here, because a 304 has to be recognised before the
    // status is judged.
    auto result = gh(arguments, repositoryPath, true);

    std::string_view output = result.standardOutput;
    auto start = output.find_first_not_of('\n');
    auto fail = [&] { return CommandError("gh api " + path, result); };
    if (start == std::string_view::npos)
        throw fail();
    auto statusLine = output.substr(start, output.find('\n', start) - start);
    // Not modified is an answer, whatever gh's own exit status says about it.
    if (statusLine.find(" 304") != std::string_view::npos)
        return ConditionalAnswer::unchanged();
    if (!result.succeeded())
        throw fail();

    auto split = splitHeaders(output);
    std::optional<std::string> tag;
    // Header names have no fixed case, so the line is lowercased for the test only. The value is
    // cut from the original line, since an etag must go back exactly as it came: Etag: W/"x" gives
    // W/"x". The first match wins.
    for (const auto& line : split.headers) {
        if (unicode::lowercased(line).starts_with("etag:")) {
            tag = trimmedBlanks(std::string_view(line).substr(5));
            break;
        }
    }
    return ConditionalAnswer::changed(std::move(split.body), std::move(tag));
}

ConditionalAnswer GitHubClient::branchPullRequests(const std::string& repositoryPath,
                                                   const std::string& branch,
                                                   const std::optional<std::string>& etag) const {
    auto name = fullName(repositoryPath);
    // The name comes from the repository's configuration and becomes part of a REST path: only a
    // real GitHub name may choose what is read.
    if (!name)
        requireRecorded(repositoryPath); // no record: the refusal says why
    if (!name || !githubnames::isFullName(*name))
        throw CommandError("pulls for " + branch, ProcessResult{1, "", "No GitHub remote", false});
    // A branch pushed to a fork has its head under the fork's owner.
    auto owner = gitClient().headOwner(repositoryPath, branch);
    // Without a recorded head owner the branch is taken to be in the repository itself:
    // "octo/tool" gives "octo".
    if (!owner)
        owner = name->substr(0, name->find('/'));
    // Encoding the head keeps a "&" or "#" in a branch name from ending the parameter. state=all
    // brings closed and merged pull requests too.
    auto path = "repos/" + *name + "/pulls?state=all&per_page=" + std::to_string(branchListingSize) +
                "&head=" + percentEncoded(*owner + ":" + branch);
    return conditionalGet(path, etag, repositoryPath);
}

// All or nothing: one element that cannot be read empties the whole list, so an empty result does
// not prove that the branch has no pull requests.
std::vector<PullRequestSummary> GitHubClient::summariesFromRESTJSON(std::string_view json) {
    try {
        Json document = json::parse(json);
        std::vector<PullRequestSummary> summaries;
        for (const Json& element : json::asArray(document, "pull requests"))
            summaries.push_back(restSummary(element));
        return summaries;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace corvanta
