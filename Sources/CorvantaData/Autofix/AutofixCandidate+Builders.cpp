/*
 * Turns failed checks, local review findings, bot review summaries and review threads into
 * candidates: prompt text plus the event keys, counts, sources and thread records that belong to
 * it. Each builder consults the automation's switches, leaves out events already in handledEvents,
 * and returns nothing when no work remains. The state is only read here; a candidate carries its
 * new events for the caller to record. combine() merges several candidates into one and also
 * serves the review summaries, which start as one candidate per comment.
 */
#include "CorvantaData/Automation/AutofixCandidate.h"
#include "CorvantaData/Automation/CodeRabbitFeedback.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <array>
#include <string_view>

namespace corvanta {

namespace {

using Kind = AutofixAttempt::Kind;

// Logins are listed with and without the "[bot]" suffix because the comparison is exact and
// case-sensitive.
constexpr std::array<std::string_view, 4> githubReviewLogins{
    "github-code-quality", "github-code-quality[bot]", "github-advanced-security",
    "github-advanced-security[bot]"};

bool isGithubReviewLogin(const std::string& author) {
    for (auto login : githubReviewLogins)
        if (author == login)
            return true;
    return false;
}

bool isBot(const ReviewThreadComment& comment) {
    return comment.authorType == "Bot";
}

// Decides whether a comment may feed a prompt. A person needs the reviews switch, the account type
// "User" and a place in `writers`; a bot needs the bots switch, the type "Bot" and a known login.
// A matching login without the right account type is not enough.
bool isTrusted(const ReviewThreadComment& comment, const std::set<std::string>& writers,
               const PullRequestAutomation& state) {
    if (state.autofixReviews && comment.authorType == "User" && writers.contains(comment.author))
        return true;
    return state.autofixBots() && isBot(comment) &&
           (matches(ReviewBot::copilot, comment.author) || matches(ReviewBot::codeRabbit, comment.author) ||
            isGithubReviewLogin(comment.author));
}

// Whatever is not a recognized bot falls through to `reviews`. In reviews() this is called only
// after isTrusted() has passed the whole thread, so there the fallback means a person from
// `writers`.
Kind kindOf(const ReviewThreadComment& comment) {
    if (isBot(comment)) {
        if (matches(ReviewBot::copilot, comment.author))
            return Kind::copilot;
        if (matches(ReviewBot::codeRabbit, comment.author))
            return Kind::codeRabbit;
        if (isGithubReviewLogin(comment.author))
            return Kind::githubReview;
    }
    return Kind::reviews;
}

// Puts the separator between parts only: "a" and "b" with "\n" give "a\nb", one part stays as it
// is, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

} // namespace

std::optional<AutofixCandidate> AutofixCandidate::checks(const PullRequestSummary& summary,
                                                         const PullRequestAutomation& state) {
    if (!state.autofixCI || !summary.autofixChecks)
        return std::nullopt;
    AutofixCandidate candidate;
    std::vector<std::string> entries;
    for (const auto& failure : summary.autofixChecks->failures()) {
        // A failure without a run ID has no key by which it could be marked as handled, so it is
        // left out.
        if (failure.runID.empty() || state.handledEvents.contains(failure.runID))
            continue;
        // The run ID is stored bare, while the other builders prefix their keys. Two failed jobs
        // of run "7" add two entries and count as 2, but leave the single event "7"; once that is
        // handled, both are skipped.
        candidate.events.insert(failure.runID);
        entries.push_back(failure.name + ": " + failure.conclusion);
    }
    if (entries.empty())
        return std::nullopt;
    candidate.counts[Kind::checks] = static_cast<std::int64_t>(entries.size());
    candidate.sources = {Kind::checks};
    candidate.text = "Fix these failed required CI jobs on this head:\n" + joined(entries, "\n\n");
    return candidate;
}

std::optional<AutofixCandidate> AutofixCandidate::localReview(const LocalReview& review,
                                                              const std::string& head,
                                                              const PullRequestAutomation& state) {
    // Without a run ID the revision and snapshot identify the review together: revision "r1" with
    // snapshot "s1" gives "local:r1:s1", so a new snapshot of the same revision counts as a new
    // event.
    auto identity = review.runID ? *review.runID : review.revision + ":" + review.snapshot;
    auto event = "local:" + identity;
    if (!state.autofixLocalReviews || state.handledEvents.contains(event))
        return std::nullopt;
    auto prompt = review.prompt(std::nullopt);
    if (!prompt)
        return std::nullopt;
    AutofixCandidate candidate;
    // The count comes from the review itself, not from the entries gathered below.
    candidate.counts[Kind::localReview] = review.remaining();
    candidate.sources = {Kind::localReview};
    candidate.events = {event};
    std::vector<std::string> entries;
    for (const auto& thread : review.threads) {
        if (thread.isResolved)
            continue;
        entries.push_back(thread.id + ": " + thread.asText());
        candidate.localThreadIDs.insert(thread.id);
        // For local findings `commentID` holds the run ID or the revision, not the ID of a
        // comment; reviews() stores a real comment ID in the same field.
        candidate.threads[thread.id] = PendingThreadResolution{
            .head = head, .commentID = review.runID ? *review.runID : review.revision, .requested = false};
    }
    candidate.text = *prompt + "\n\nFinding identifiers:\n" + joined(entries, "\n\n");
    return candidate;
}

std::optional<AutofixCandidate> AutofixCandidate::reviewSummaries(const std::vector<ReviewComment>& comments,
                                                                  const std::string& head,
                                                                  const PullRequestAutomation& state) {
    if (!state.autofixBots())
        return std::nullopt;
    std::vector<AutofixCandidate> candidates;
    for (const auto& comment : comments) {
        // The event key is built from the node ID, so a comment without one could not be
        // recognized on the next pass.
        if (!comment.nodeID)
            continue;
        auto event = "review:" + *comment.nodeID;
        if (state.handledEvents.contains(event))
            continue;
        auto findings = CodeRabbitFeedback::findings(comment, head);
        if (!findings)
            continue;
        AutofixCandidate candidate;
        candidate.counts[Kind::codeRabbit] = 1;
        candidate.sources = {Kind::codeRabbit};
        candidate.events = {event};
        candidate.text = "CodeRabbit review summary:\n" + *findings;
        candidates.push_back(std::move(candidate));
    }
    // An empty list yields no candidate; otherwise the counts add up, so three summaries with
    // findings give a codeRabbit count of 3.
    return combine(candidates);
}

std::optional<AutofixCandidate> AutofixCandidate::reviews(const std::vector<ReviewThread>& threads,
                                                          const std::string& head,
                                                          const std::set<std::string>& writers,
                                                          const PullRequestAutomation& state) {
    // Either switch opens the scan, but isTrusted() still tests each comment against its own
    // switch. With only one of them on, a thread that mixes a writer and a bot is left out.
    if (!state.autofixReviews && !state.autofixBots())
        return std::nullopt;
    AutofixCandidate candidate;
    std::vector<std::string> renderings;
    for (const auto& thread : threads) {
        // The last comment must have an ID because it is dereferenced further down as the thread's
        // `commentID`.
        if (thread.isResolved || thread.resolveID.empty() || thread.comments.empty() ||
            !thread.comments.back().id)
            continue;
        // One comment from anyone not trusted keeps the whole conversation out.
        bool trusted = true;
        for (const auto& comment : thread.comments)
            trusted = trusted && isTrusted(comment, writers, state);
        if (!trusted)
            continue;
        // Comments not handled yet decide whether the thread is worth sending. The pointers refer
        // into `thread.comments`, which does not change while they are used.
        std::vector<const ReviewThreadComment*> fresh;
        for (const auto& comment : thread.comments)
            if (comment.id && !state.handledEvents.contains("comment:" + *comment.id))
                fresh.push_back(&comment);
        if (fresh.empty())
            continue;
        // Only fresh comments are counted and recorded, while the text below renders the whole
        // conversation for context. With three comments of which one is handled, two are counted
        // and all three are rendered.
        for (const auto* comment : fresh) {
            candidate.counts[kindOf(*comment)] += 1;
            candidate.events.insert("comment:" + *comment->id);
        }
        // Keyed by `resolveID`, and tied to the head and the last comment as they stand now.
        candidate.threads[thread.resolveID] = PendingThreadResolution{
            .head = head, .commentID = *thread.comments.back().id, .requested = false};
        std::string rendering = "Thread " + thread.resolveID + " in " + thread.path;
        if (thread.line)
            rendering += ":" + std::to_string(*thread.line);
        rendering += "\n";
        std::vector<std::string> lines;
        for (const auto& comment : thread.comments)
            lines.push_back(comment.asText());
        renderings.push_back(rendering + joined(lines, "\n"));
    }
    if (candidate.events.empty())
        return std::nullopt;
    // The sources are exactly the kinds counted above, so the two cannot drift apart.
    for (const auto& [kind, count] : candidate.counts)
        candidate.sources.insert(kind);
    candidate.text = joined(renderings, "\n\n");
    return candidate;
}

// Counts are summed while events, sources and thread IDs are united as sets, so an event present
// in two candidates is kept once although both counts remain. Texts keep the order of the input.
std::optional<AutofixCandidate> AutofixCandidate::combine(const std::vector<AutofixCandidate>& candidates) {
    if (candidates.empty())
        return std::nullopt;
    AutofixCandidate combined;
    std::vector<std::string> texts;
    for (const auto& candidate : candidates) {
        for (const auto& [kind, count] : candidate.counts)
            combined.counts[kind] += count;
        combined.sources.insert(candidate.sources.begin(), candidate.sources.end());
        combined.events.insert(candidate.events.begin(), candidate.events.end());
        combined.localThreadIDs.insert(candidate.localThreadIDs.begin(), candidate.localThreadIDs.end());
        // map::insert keeps an existing key: the earliest candidate's entry wins.
        combined.threads.insert(candidate.threads.begin(), candidate.threads.end());
        texts.push_back(candidate.text);
    }
    combined.text = joined(texts, "\n\n");
    return combined;
}

} // namespace corvanta
