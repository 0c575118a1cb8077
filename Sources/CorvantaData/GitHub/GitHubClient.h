#pragma once

#include "CorvantaData/Automation/AutofixCandidate.h"
#include "CorvantaData/GitHost/MirrorSettings.h"
#include "CorvantaData/GitHub/ConditionalAnswer.h"
#include "CorvantaData/GitHub/ConversationThreads.h"
#include "CorvantaData/GitHub/NewPullRequest.h"
#include "CorvantaData/GitHub/PullRequestDetail.h"
#include "CorvantaData/GitHub/SecurityAdvisoryDetail.h"
#include "CorvantaData/Processes/ProcessResult.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/State/GitHubListScope.h"
#include "CorvantaDomain/Reviews/AutofixCheck.h"
#include "CorvantaDomain/Reviews/IssueSummary.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "CorvantaDomain/Reviews/SecurityAdvisorySummary.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class GitClient;
class SandboxGitServer;

// Every GitHub request of the application, each one or a few runs of GitHub's `gh` tool in the
// repository or worktree it concerns. A plain value: copies share the runner and the probe and
// nothing else; nothing is cached here (gh's own "--cache" serves where a request asks for it).
//
// Operations that change something, and reads whose answer a caller cannot do without, throw
// OfflineError (nothing was run), CommandError (gh failed) or the runner's error. Queries that only
// make an answer unavailable never throw.
struct GitHubClient {
    using ListScope = GitHubListScope;
    // The required check names of a base branch; none when they are not known.
    using RequiredChecks = std::function<std::optional<std::set<std::string>>(const std::string& baseBranch)>;

    // Without a probe the client asks the shared network monitor before every run.
    explicit GitHubClient(std::shared_ptr<ProcessRunner> runner, std::function<bool()> isOnline = {});

    std::shared_ptr<ProcessRunner> runner;
    // False only when the machine is known to have no route to the network; called from any thread.
    std::function<bool()> isOnline;

    // How long one gh run may take before it and what it started are stopped. A request answers in
    // seconds and a log download in a minute or two; ten minutes is a stalled connection, not a slow
    // one. A clone's history comes through git, under the git client's network limit.
    struct TimeLimits {
        std::chrono::milliseconds request = std::chrono::minutes(10);
    };
    TimeLimits timeLimits{};
    // The git client's mirrors: a repository the host recorded is asked about by its recorded
    // "owner/name" (GH_REPO), with gh run in the mirror and never in the repository or a worktree.
    MirrorSettings mirrors{};
    // The git client's server of the sandbox account: the git this client runs in the shared
    // workspace runs there too.
    std::shared_ptr<SandboxGitServer> gitServer;
    // A git client with this client's runner, mirrors and server.
    GitClient gitClient() const;

    // The size of the dashboard's and the panel's listings, and of the list offered when a session
    // starts from a pull request.
    static constexpr int listLimit = 10;
    static constexpr int pickerLimit = 50;

    // --- The run --------------------------------------------------------------------------------

    // Runs "gh" and `arguments` (each one argument, never split or quoted) about the repository at
    // `directory`, timed in the performance log as "gh" and the first two words: in its mirror with
    // the recorded "owner/name" (GH_REPO), never in `directory`; without a directory in "/", where gh
    // finds no repository. Refuses, starting nothing, with OfflineError while offline, and with
    // RepositoryMirror::Unrecorded saying why when the host recorded no origin for `directory`, cannot
    // read its record, or git's answer for `directory` names another repository than the record
    // (Disagreement). A run that did not succeed throws CommandError naming every word, unless
    // `allowFailure`, which returns it like any other; one that outlasts its time limit throws
    // TimeLimitError naming every word, whatever `allowFailure` says.
    ProcessResult gh(const std::vector<std::string>& arguments, const std::optional<std::string>& directory,
                     bool allowFailure = false) const;
    struct RunOptions {
        bool allowFailure = false;
        // Caps the bytes kept of each output stream; a run that writes more has not succeeded.
        std::optional<std::int64_t> outputLimit{};
        // A stop request ends the run's child and throws CancellationError.
        std::stop_token stop{};
    };
    ProcessResult gh(const std::vector<std::string>& arguments, const std::optional<std::string>& directory,
                     const RunOptions& options) const;
    // "gh " and the first two words: the label of a run and the name of a refused one.
    static std::string label(const std::vector<std::string>& arguments);

    // --- Pull-request rows ------------------------------------------------------------------------

    // One entry of a pull request's check rollup: a check run (name, status, conclusion, details
    // link) or a commit status (context, state, target link, creation time).
    struct CheckRow {
        std::optional<std::string> name{};
        std::optional<std::string> context{};
        std::optional<std::string> status{};
        std::optional<std::string> createdAt{}; // kept as text
        std::optional<std::string> targetUrl{};
        std::optional<std::string> state{};
        std::optional<std::string> conclusion{};
        std::optional<std::string> detailsUrl{};

        bool operator==(const CheckRow&) const = default;
    };

    // The grade of a head's checks: "SUCCESS", "FAILURE", "PENDING" or "" when nothing was graded; the
    // details links of the failing graded checks; the failing checks that were not graded.
    struct Rollup {
        std::string state{};
        std::vector<std::string> failingLinks{};
        std::int64_t optionalFailures = 0;

        bool operator==(const Rollup&) const = default;
    };

    // Grades only the rows of required checks when some are required (a required check without a
    // row is pending), every row otherwise.
    static Rollup rollup(const std::vector<CheckRow>& rows, const std::set<std::string>& required);
    static AutofixCheck autofixCheck(const CheckRow& row);
    // Not empty, no zip archive, no NUL byte.
    static bool isText(std::string_view text);

    // The candidate's text, followed for CI feedback by the condensed log of each failed required
    // job it covers (and, in a public repository, the job's link). Throws SessionServiceError
    // "Waiting for the required job log: <check>" when a log cannot be had yet.
    std::string autofixPrompt(const AutofixCandidate& candidate, const PullRequestSummary& summary,
                              const std::string& repositoryPath) const;

    // Summaries of gh's "pr list"/"pr view" JSON list, in its order; none at all when any part of it
    // does not decode. `requiredChecks` is asked once per base branch whose checks are graded.
    // `askedForChecks`: the listing asked for the check rollup, so a row without one has no checks
    // reported yet.
    static std::vector<PullRequestSummary>
    summaries(std::string_view json, const RequiredChecks& requiredChecks, bool askedForChecks);

    // --- Listings and lookups ---------------------------------------------------------------------

    // The field lists asked for with "--json"; each longer one begins with the shorter.
    static const std::string& shortFields();
    static const std::string& longFields();
    static const std::string& viewFields();

    static std::vector<std::string> listArguments(const ListScope& scope, int limit);
    std::vector<PullRequestSummary> pullRequests(const std::string& repositoryPath, const ListScope& scope,
                                                 int limit, const RequiredChecks& requiredChecks = {}) const;
    std::optional<PullRequestSummary> pullRequestSummary(const std::string& repositoryPath,
                                                         std::int64_t number,
                                                         const RequiredChecks& requiredChecks = {}) const;
    // "owner/name" of the repository's origin on GitHub; none when it has none. Never throws.
    std::optional<std::string> fullName(const std::string& repositoryPath) const;

    // --- Conditional requests and branch pull requests ----------------------------------------------

    // Reads a REST path, sending the held ETag; a 304 answer is `unchanged` whatever gh's status.
    ConditionalAnswer conditionalGet(const std::string& path, const std::optional<std::string>& etag,
                                     const std::string& repositoryPath) const;
    // Up to 10 pull requests in any state whose head is `branch` of the owner it pushes to.
    ConditionalAnswer branchPullRequests(const std::string& repositoryPath, const std::string& branch,
                                         const std::optional<std::string>& etag) const;
    // Summaries of a REST pulls listing; none at all when any part of it does not decode.
    static std::vector<PullRequestSummary> summariesFromRESTJSON(std::string_view json);
    struct HeadersAndBody {
        std::vector<std::string> headers;
        std::string body;
        bool operator==(const HeadersAndBody&) const = default;
    };
    // The header lines (status line first) and the body of an answer printed with "--include".
    static HeadersAndBody splitHeaders(std::string_view text);
    // Every character but letters, marks and digits (of any script) as %XX per UTF-8 byte.
    static std::string percentEncoded(std::string_view text);

    // --- Review bots, push permission and forks ---------------------------------------------------

    static constexpr std::string_view copilotReviewer = "copilot-pull-request-reviewer[bot]";
    // The repository permissions that allow pushing: "ADMIN", "MAINTAIN", "WRITE".
    static const std::set<std::string, std::less<>>& writingPermissions();
    static bool isCopilot(const std::optional<std::string>& login);

    void requestBotReview(ReviewBot bot, const std::string& repositoryPath, std::int64_t number) const;
    // True unless GitHub names a permission that does not allow pushing. Never throws.
    bool canPush(const std::string& worktreePath) const;
    // The signed-in login; none when it cannot be read. Never throws.
    std::optional<std::string> viewer(const std::string& worktreePath) const;
    // Creates or finds the user's fork and adds it as the remote `remoteName`; gh's failure is not one.
    void ensureFork(const std::string& worktreePath, const std::string& remoteName) const;

    // --- Issues, pull-request details and agent prompts -------------------------------------------

    struct IssueDetail {
        std::string title;
        std::string body; // empty when GitHub gives none
        bool operator==(const IssueDetail&) const = default;
    };

    // Throws RepositoryMirror::Unrecorded saying why and how to record it when the host keeps no record
    // of the repository `directory` belongs to, as a run of gh there would.
    void requireRecorded(const std::string& directory) const;
    // Never throws: a failure or an unreadable answer is an empty list.
    std::vector<IssueSummary> openIssues(const std::string& repositoryPath, int limit) const;
    // The same list, throwing why it cannot be had (the host's refusal, gh's failure, an unreadable
    // answer), for a caller that tells the user.
    std::vector<IssueSummary> listOpenIssues(const std::string& repositoryPath, int limit) const;
    IssueDetail issue(const std::string& repositoryPath, std::int64_t number) const;
    PullRequestDetail pullRequestDetail(const std::string& repositoryPath, std::int64_t number) const;
    void checkoutPullRequest(const std::string& worktreePath, std::int64_t number) const;
    static std::string issuePrompt(std::int64_t number, std::string_view title, std::string_view body,
                                   std::string_view context);
    static std::string pullRequestPrompt(std::int64_t number, std::string_view title, std::string_view body,
                                         std::string_view context);

    // --- Labels and edits -------------------------------------------------------------------------

    // The repository's label names, sorted; none when they cannot be read. Never throws.
    std::optional<std::vector<std::string>> labels(const std::string& repositoryPath) const;
    void editLabels(const std::string& repositoryPath, std::int64_t number,
                    const std::vector<std::string>& add, const std::vector<std::string>& remove) const;
    // The body travels through a private temporary file: one argument could not hold a long one.
    void editPullRequest(const std::string& repositoryPath, std::int64_t number, const std::string& title,
                         const std::string& body) const;

    // --- Security advisories ----------------------------------------------------------------------

    // The advisory states a listing asks for: "triage", "draft".
    static const std::vector<std::string>& advisoryStates();
    // Triage advisories, then draft ones, each in GitHub's order. Never throws.
    std::vector<SecurityAdvisorySummary> securityAdvisories(const std::string& repositoryPath) const;
    // Throws GitHubInputError, running nothing, unless `ghsaID` is a GHSA identifier.
    SecurityAdvisoryDetail securityAdvisory(const std::string& repositoryPath,
                                            const std::string& ghsaID) const;
    static std::vector<SecurityAdvisorySummary> advisories(std::string_view json);
    static std::string advisoryPrompt(const SecurityAdvisoryDetail& advisory, std::string_view context);
    // "GHSA-" and three groups of four characters of GitHub's advisory alphabet, in either case.
    static bool isAdvisoryID(std::string_view text);

    // --- Pull-request commands --------------------------------------------------------------------

    // Opens a pull request of `head` against `base`; the body travels through a private temporary
    // file that is gone when this returns. Returns gh's answer (the new pull request's address).
    std::string createPullRequest(const std::string& worktreePath, const NewPullRequest& request,
                                  const std::string& head, const std::string& base) const;
    void enableAutomerge(const std::string& repositoryPath, std::int64_t number, bool usingMergeQueue) const;
    void disableAutomerge(const std::string& repositoryPath, std::int64_t number) const;
    void markReady(const std::string& repositoryPath, std::int64_t number) const;
    void markDraft(const std::string& repositoryPath, std::int64_t number) const;

    // The flag of the repository's preferred merge method; "--merge" when it cannot be read.
    std::string mergeMethodFlag(const std::string& repositoryPath) const;
    // Merge commits unless they are forbidden, then rebase when allowed, else squash.
    static std::string mergeFlag(std::string_view json);

    // --- Repository queries -----------------------------------------------------------------------

    // Where a pull-request template is looked for, relative to the worktree, in order.
    static const std::vector<std::string>& templatePaths();

    std::optional<std::string> defaultBranch(const std::string& repositoryPath) const;
    // The first template that exists; none when none does or the first one cannot be read as text.
    static std::optional<std::string> pullRequestTemplate(const std::string& worktreePath);
    // The signed-in user's login, then their organisations.
    std::vector<std::string> organisations() const;
    // "owner/name" of up to 1000 repositories of `owner`.
    std::vector<std::string> repositories(const std::string& owner) const;
    // Clones into `parent`/`folder`, which must not exist yet: once GitHub names the repository, the
    // git client makes the checkout there (as the sandbox account in the shared workspace), the host
    // records its origin as the repository's address and fetches it in its mirror, and the default
    // branch is checked out. Throws GitHubInputError, running nothing, unless `fullName` is
    // "owner/name" and `folder` one plain folder name, or when something is at the path; the git and
    // gh errors otherwise. A failed fetch leaves the empty checkout without a record.
    void clone(const std::string& fullName, const std::string& parent, const std::string& folder) const;
    // The address gh would clone `fullName` from: ssh when gh's "git_protocol" says so, else https.
    std::string cloneURL(const std::string& fullName) const;

    // --- Review threads ---------------------------------------------------------------------------

    // The GraphQL queries of the thread reads, sent as they are.
    static const std::string& threadsQuery();
    static const std::string& threadCommentsQuery();

    // The pull request's threads from the thread query; when it fails or finds none, the threads
    // rebuilt from the inline review comments, with the failure's description. Never throws.
    ConversationThreads conversationThreads(const std::string& repositoryPath, std::int64_t number) const;
    // Every review thread in GitHub's order; a thread that came back with a full page of comments is
    // read again in full. Throws ThreadDecodeError, or the run's error.
    std::vector<ReviewThread> reviewThreads(const std::string& repositoryPath, std::int64_t number) const;
    // Every comment of one thread, oldest first. Throws ThreadDecodeError, JsonError or the run's error.
    std::vector<ReviewThreadComment> reviewThreadComments(const std::string& repositoryPath,
                                                          const std::string& threadID) const;
    // The threads of the thread query's answer: one page, or gh's list of pages. Throws ThreadDecodeError.
    static std::vector<ReviewThread> threads(std::string_view json);

    // The first 100 inline review comments grouped into threads by reply chain; these threads carry
    // no resolution state and an empty resolve id. Never throws.
    std::vector<ReviewThread> restThreads(const std::string& repositoryPath, std::int64_t number) const;
    // Empty when the answer does not decode.
    static std::vector<ReviewThread> threadsFromRESTJSON(std::string_view json);
    // Resolves or reopens a thread. Throws GitHubInputError, running nothing, for an empty id (a
    // thread rebuilt from inline comments has no id GitHub could resolve).
    void setThreadResolved(const std::string& repositoryPath, const std::string& threadID,
                           bool resolved) const;

    // --- Review comments and conversations --------------------------------------------------------

    // The submitted reviews, then the conversation comments (negative ids), each in GitHub's order.
    // The two reads run side by side; when one fails, the other is stopped before this throws, and
    // the reviews' error wins. A stop request ends both and throws CancellationError.
    std::vector<ReviewComment> reviewComments(const std::string& repositoryPath, std::int64_t number,
                                              std::stop_token stop = {}) const;
    // The events of one answer (a list of pages of rows). Throws JsonError.
    static std::vector<ReviewComment> reviewComments(std::string_view json);

    struct Conversation {
        std::string body;
        std::vector<ReviewComment> events;
        bool operator==(const Conversation&) const = default;
    };
    // The pull request's body and its review comments.
    Conversation conversation(const std::string& repositoryPath, std::int64_t number) const;

    // --- CI run logs ------------------------------------------------------------------------------

    struct RunStep {
        std::optional<std::string> conclusion{};
        bool operator==(const RunStep&) const = default;
    };
    struct RunJob {
        std::int64_t databaseId = 0;
        std::optional<std::string> name{};
        std::optional<std::string> conclusion{};
        std::optional<std::string> url{};
        std::optional<std::vector<RunStep>> steps{};
        bool operator==(const RunJob&) const = default;
    };

    // No failed job of the run has a log yet: GitHub hands one out only once its job has finished.
    class RunLogsUnavailable : public std::exception {
    public:
        RunLogsUnavailable(std::int64_t failedJobs, std::vector<std::string> links);
        std::int64_t failedJobs;
        std::vector<std::string> links;
        const std::string& errorDescription() const { return message_; }
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // The bytes kept of a log read; a log that is longer counts as none.
    static constexpr std::int64_t runLogLimit = 64 * 1024 * 1024;

    // The logs of the run's failed jobs. Throws RunLogsUnavailable when none can be had yet, or the
    // error of the run's job listing.
    std::string failedRunLog(const std::string& repositoryPath, std::int64_t runID) const;
    // One job's log; unless `complete`, only its failed steps when gh gives those. Never throws.
    std::optional<std::string> jobLog(const RunJob& job, const std::string& repositoryPath,
                                      bool complete) const;
    // The jobs of a run's "url,jobs" answer that failed themselves or in a step; empty when it does
    // not decode.
    static std::vector<RunJob> failedJobs(std::string_view json);
    static std::optional<std::string> runURL(std::string_view json);
    // Each job's link under the run's address when there is one, else its own.
    static std::vector<std::string> jobLinks(const std::vector<RunJob>& jobs,
                                             const std::optional<std::string>& runAddress);

    // --- GitHub stacks ----------------------------------------------------------------------------

    // Links the pull requests (bottom first) into one GitHub stack: a new one, or on top of the open
    // stack some of them are in. Refusals (SessionServiceError) come before anything is written.
    void linkStack(const std::string& worktreePath, const std::vector<std::int64_t>& numbers) const;

    // --- Merging ----------------------------------------------------------------------------------

    // How a merge request ended: accepted for later, merged, or put into the merge queue.
    enum class MergeResult { pending, merged, enqueued };
    static std::string_view rawValue(MergeResult result); // "pending", "merged", "enqueued"
    static std::optional<MergeResult> mergeResultFromRawValue(std::string_view text);

    // GitHub did not merge: its own message, or both attempts' descriptions.
    class MergeError : public std::runtime_error {
    public:
        explicit MergeError(const std::string& message) : std::runtime_error(message) {}
    };

    // Merges through GitHub's merge endpoint with the repository's preferred method; unless
    // `asynchronously`, the synchronous form first, falling back to the asynchronous one. Throws
    // CancellationError once `stop` is requested, never a failure in its place.
    MergeResult merge(const std::string& repositoryPath, std::int64_t number, bool asynchronously,
                      std::stop_token stop = {}) const;

    // --- Merge queue ------------------------------------------------------------------------------

    // Runs a GraphQL query with the repository's owner and name as the variables "owner" and "name",
    // gh caching the answer for `cache` ("24h") when given. The answer as printed, also by a failed
    // run; none without a GitHub name or when gh cannot run. Never throws.
    std::optional<std::string> graphQL(const std::string& query, const std::string& repositoryPath,
                                       const std::optional<std::string>& cache) const;
    // Never throws: false when it cannot be told.
    bool hasMergeQueue(const std::string& repositoryPath) const;
    // The pull requests in each repository's merge queue (the first 100), in one request for all;
    // repositories without a GitHub name of GitHub's own letters are left out. Never throws.
    std::map<std::string, std::set<std::int64_t>>
    queuedNumbers(const std::vector<std::string>& repositoryPaths) const;
    // Numbers by alias; empty when the answer does not decode.
    static std::map<std::string, std::set<std::int64_t>> queuedNumbersFromAliasedJSON(std::string_view json);
    void dequeue(const std::string& repositoryPath, std::int64_t number) const;

    // --- Repository visibility and write access ---------------------------------------------------
    // Unless `fresh`, gh may answer these from its own cache of the last minute.

    // Whether the repository is private; none when that cannot be told. Never throws.
    std::optional<bool> repositoryIsPrivate(const std::string& repositoryPath, bool fresh) const;
    // True only when the repository is known to be private.
    bool isPrivate(const std::string& repositoryPath, bool fresh) const;
    // Whether the user may push to the repository; false when that cannot be told, and for a login
    // that is not a person's (letters, digits and "-" only), asked nothing. Never throws.
    bool hasWriteAccess(const std::string& login, const std::string& repositoryPath, bool fresh) const;

    // --- Branch protection ------------------------------------------------------------------------

    struct BranchRules {
        bool isProtected = false;               // classic branch protection
        std::set<std::string> ruleTypes{};      // of every ruleset rule on the branch
        std::set<std::string> requiredChecks{}; // of the protection and of the rules
        // Whether a plain push to the branch is taken.
        bool takesPushes() const;
        bool operator==(const BranchRules&) const = default;
    };
    // The rule types that refuse a plain push: "pull_request", "required_status_checks".
    static const std::set<std::string, std::less<>>& pushRefusingRules();
    // The jq filter that reduces GitHub's branch answer to "protected" and "required".
    static const std::string& branchQuery();
    // None when either read fails, or for a name git would not take as a branch. Never throws.
    std::optional<BranchRules> branchRules(const std::string& repositoryPath,
                                           const std::string& branch) const;
    // What the two answers say; parts that do not read add nothing.
    static BranchRules branchRulesFromJSON(std::string_view branchJSON, std::string_view rulesJSON);
};

} // namespace corvanta
