/*
 * Lists a repository's security advisories, fetches a single one by its identifier and writes an
 * agent's prompt from it. Listing makes one gh call per state and treats a failure as an empty
 * list, while fetching one lets exceptions reach the caller. Both convert JSON with
 * securityAdvisoryDetailFromJson, and advisoryPrompt takes the resulting detail without running gh
 * itself.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"

#include <cctype>

namespace corvanta {

namespace {

// Closes every advisory prompt. The prompt carries the advisory's own text, so the agent is told
// here what must stay out of everything that becomes public.
constexpr std::string_view advisoryInstruction =
    "Commit your work. The advisory is unpublished and the branch, its commits and the pull request they "
    "open are "
    "public, so write the commit message as an ordinary improvement would be written: what changed, in plain "
    "terms, "
    "and never why. Nothing in the commit message, the pull request title or the pull request body may "
    "mention the "
    "advisory, its identifier, security, a vulnerability, an exploit or a fix. Do not push.";

// The characters of GitHub's advisory identifiers after "GHSA-".
constexpr std::string_view advisoryAlphabet = "23456789cfghjmpqrvwx";

} // namespace

// Each state costs one gh call in securityAdvisories, and the combined list follows this order.
const std::vector<std::string>& GitHubClient::advisoryStates() {
    static const std::vector<std::string> states{"triage", "draft"};
    return states;
}

bool GitHubClient::isAdvisoryID(std::string_view text) {
    // GHSA-xxxx-xxxx-xxxx
    if (text.size() != 19)
        return false;
    // The lengths add up as 5 + 4 + 1 + 4 + 1 + 4 = 19, with dashes at index 9 and 14 after the
    // prefix. Letter case is ignored, so "ghsa-2345-6789-cfgh" passes.
    for (std::size_t index = 0; index < text.size(); ++index) {
        // tolower is undefined for negative values, which a plain char above 127 can have, hence
        // the cast to unsigned char first.
        auto c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[index])));
        bool valid = index < 5                   ? c == "ghsa-"[index]
                     : index == 9 || index == 14 ? c == '-'
                                                 : advisoryAlphabet.find(c) != std::string_view::npos;
        if (!valid)
            return false;
    }
    return true;
}

std::vector<SecurityAdvisorySummary> GitHubClient::advisories(std::string_view json) {
    // Reading is all or nothing: when one element throws, the summaries gathered before it are
    // dropped as well.
    try {
        Json document = json::parse(json);
        std::vector<SecurityAdvisorySummary> summaries;
        for (const Json& element : json::asArray(document, "advisories")) {
            auto advisory = securityAdvisoryDetailFromJson(element);
            summaries.push_back(
                SecurityAdvisorySummary{std::move(advisory.ghsaID), std::move(advisory.title)});
        }
        return summaries;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<SecurityAdvisorySummary>
GitHubClient::securityAdvisories(const std::string& repositoryPath) const {
    std::vector<SecurityAdvisorySummary> listed;
    for (const auto& state : advisoryStates()) {
        // Declared outside the try, so that a failed call leaves it empty and the loop goes on to
        // the next state.
        std::string output;
        try {
            // gh fills in {owner} and {repo} from the repository it runs in. Only one page is
            // requested, so a state lists at most 50 advisories.
            output = gh({"api", "repos/{owner}/{repo}/security-advisories?state=" + state + "&per_page=50"},
                        repositoryPath, false)
                         .standardOutput;
        } catch (const std::exception&) {
            // No access, offline, or any other failure: this state lists nothing.
        }
        auto found = advisories(output);
        listed.insert(listed.end(), found.begin(), found.end());
    }
    return listed;
}

SecurityAdvisoryDetail GitHubClient::securityAdvisory(const std::string& repositoryPath,
                                                      const std::string& ghsaID) const {
    // The identifier becomes part of a REST path, and the answer an agent's prompt: only a real
    // identifier may choose what is fetched.
    if (!isAdvisoryID(ghsaID))
        throw GitHubInputError("\"" + ghsaID +
                               "\" is not a security advisory identifier of the form "
                               "GHSA-xxxx-xxxx-xxxx.");
    auto result = gh({"api", "repos/{owner}/{repo}/security-advisories/" + ghsaID}, repositoryPath, false);
    return securityAdvisoryDetailFromJson(json::parse(result.standardOutput));
}

std::string GitHubClient::advisoryPrompt(const SecurityAdvisoryDetail& advisory, std::string_view context) {
    std::vector<std::string> paragraphs{"Fix security advisory " + advisory.ghsaID + ": " + advisory.title};
    // The body and the facts are joined into one paragraph block. Empty ones are left out first,
    // as each would add a stray blank line between its neighbours.
    std::vector<std::string> details;
    if (!advisory.body.empty())
        details.push_back(advisory.body);
    for (auto& fact : advisory.facts()) {
        if (!fact.empty())
            details.push_back(std::move(fact));
    }
    if (!details.empty()) {
        std::string joined;
        for (std::size_t index = 0; index < details.size(); ++index)
            joined.append(index > 0 ? "\n\n" : "").append(details[index]);
        paragraphs.push_back(std::move(joined));
    }
    // Without a context, a body or facts, the prompt is just the heading and the closing
    // instruction.
    if (!context.empty())
        paragraphs.push_back("Additional context from the user:\n" + std::string(context));
    paragraphs.emplace_back(advisoryInstruction);
    std::string text;
    for (std::size_t index = 0; index < paragraphs.size(); ++index)
        text.append(index > 0 ? "\n\n" : "").append(paragraphs[index]);
    return text;
}

} // namespace corvanta
