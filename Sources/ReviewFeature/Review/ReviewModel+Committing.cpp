/*
 * Prepares what a commit from the review will hold and amends the last commit. The file ticks are
 * stored as exclusions, and the message is compared with originalMessage_, the text last loaded,
 * to tell whether the user edited it. canAmendLastCommit decides from both whether an amend has
 * anything to do. amendLastCommit passes git the hash that was loaded, and when HEAD has moved it
 * goes through loadLastCommit and tries once more.
 */
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {

constexpr const char* noDraftSentence =
    "The on-device model could not draft a commit message for these changes.";
constexpr const char* amendedSentence = "Amended the last commit.";
constexpr const char* retryFailedPrefix = "Amend failed after refreshing the changed commit: ";

// An empty text is blank too, since all_of holds for an empty range.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

} // namespace

// Storing the unticked paths rather than the ticked ones means a file that newly appears in the
// list starts out ticked. The set is copied and handed to the setter so that observers hear of the
// change.
void ReviewModel::setCommitting(bool isOn, const std::string& path) {
    auto excluded = excludedFromCommit_;
    if (isOn)
        excluded.erase(path);
    else
        excluded.insert(path);
    setExcludedFromCommit(std::move(excluded));
}

// Counts over the listed files instead of subtracting the set's size, so an excluded path that is
// no longer listed does not lower the count.
std::int64_t ReviewModel::committingCount() const {
    return std::count_if(files_.begin(), files_.end(),
                         [&](const DiffFile& file) { return !excludedFromCommit_.contains(file.path); });
}

std::vector<std::string> ReviewModel::pathsToCommit() const {
    std::vector<std::string> paths;
    // With nothing unticked the list stays empty instead of naming every file.
    if (excludedFromCommit_.empty())
        return paths;
    // A renamed file's old path goes with it: the rename the review showed, not a copy.
    for (const auto& file : files_)
        if (!excludedFromCommit_.contains(file.path))
            for (auto& path : file.committedPaths())
                paths.push_back(std::move(path));
    return paths;
}

// A stack entry or a single commit under review is not the worktree's own state, so it cannot be
// changed from here, nor can a repository that is unavailable.
bool ReviewModel::isReadOnly() const {
    return !isRepositoryAvailable_ || stackTarget_ || commitTarget_;
}

bool ReviewModel::canAmendLastCommit() const {
    if (scope_ != Scope::lastCommit || isReadOnly() || isAmending_ || !lastCommitHash_)
        return false;
    // Of three files with one unticked the count is 2: 2 < 3 is a change and 2 > 0 keeps
    // something, so the amend may run. With all three unticked the count is 0 and it may not. A
    // commit that lists no files can still have its message edited.
    auto count = committingCount();
    bool changes = commitMessage_ != originalMessage_ || count < static_cast<std::int64_t>(files_.size());
    bool keeps = files_.empty() || count > 0;
    return changes && keeps;
}

// Returns true when there is a message to commit with, the user's own or a fresh draft. A message
// of nothing but whitespace counts as missing.
QCoro::Task<bool> ReviewModel::generateCommitMessage() {
    if (!isBlank(commitMessage_))
        co_return true;
    QPointer<ReviewModel> self(this);
    auto drafting = offMainThread([draft = draftMessage_] { return draft ? draft() : std::nullopt; });
    std::optional<std::string> drafted;
    try {
        drafted = co_await drafting;
    } catch (...) {
        // A failing model counts as no draft.
    }
    if (!self)
        co_return false;
    if (drafted) {
        setCommitMessage(std::move(*drafted));
        co_return true;
    }
    environment_.errorLog->report(noDraftSentence, repositoryName_, std::nullopt);
    co_return false;
}

QCoro::Task<> ReviewModel::loadLastCommit() {
    QPointer<ReviewModel> self(this);
    auto reading = offMainThread(
        [git = git_, path = worktreePath_, ignoring = hidesWhitespace_, base = baseRefProvider_] {
            return ReviewLoad::readScope(git, path, Scope::lastCommit, ignoring, base);
        });
    auto load = co_await reading;
    if (!self)
        co_return;
    // Applied before the error is looked at, so that whatever was read ahead of the failure still
    // shows. The rethrow then lets amendLastCommit report it as part of its retry.
    applyLoad(load, false);
    if (load.error)
        std::rethrow_exception(load.error);
}

QCoro::Task<> ReviewModel::amendLastCommit() {
    // This check also covers isAmending_, so a second call during a running amend returns at once.
    if (!canAmendLastCommit())
        co_return;
    QPointer<ReviewModel> self(this);
    setIsAmending(true);
    // Kept aside because a refresh overwrites the message. It stays absent when the user changed
    // nothing, so that the refreshed commit keeps its own message.
    std::optional<std::string> editedMessage;
    if (commitMessage_ != originalMessage_)
        editedMessage = commitMessage_;
    // Also saved ahead of the refresh: applyLoad clears the exclusions when the commit's hash
    // differs.
    auto savedExclusions = excludedFromCommit_;

    // Reads files_ and the exclusions at the time of the call, so the retry gets the refreshed
    // lists.
    auto excludedList = [this] {
        std::vector<std::string> excluded;
        for (const auto& file : files_)
            if (excludedFromCommit_.contains(file.path))
                excluded.push_back(file.path);
        return excluded;
    };
    // The message is copied when the attempt is made, so the edit must be put back before a retry.
    // The head argument is the commit the user reviewed, and git.amend reports a different one as
    // CommitChanged.
    auto attempt = [this](std::vector<std::string> excluded, std::string head) {
        return offMainThread([git = git_, path = worktreePath_, excluded = std::move(excluded),
                              message = commitMessage_,
                              head = std::move(head)] { git.amend(path, excluded, message, head); });
    };

    bool amended = false;
    if (lastCommitHash_) {
        std::exception_ptr failure;
        bool headMoved = false;
        try {
            auto first = attempt(excludedList(), *lastCommitHash_);
            co_await first;
            amended = true;
        } catch (const GitClient::CommitChanged&) {
            // Only this failure leads to a retry; the handler just notes it, because co_await is
            // not allowed inside a catch block.
            headMoved = true;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;

        if (failure && !headMoved) {
            environment_.errorLog->report(errorDescription(failure), repositoryName_, std::nullopt);
        } else if (failure) {
            // HEAD moved since the load (the agent committed, say): once more against the new HEAD,
            // with the user's edit and the unticked files it still holds.
            PerformanceLog::recordMessage("Amend of " + repositoryName_ + ": " + errorDescription(failure),
                                          false, PerformanceLog::isEnabled());
            try {
                auto refreshing = loadLastCommit();
                co_await refreshing;
                if (!self)
                    co_return;
                // If a.txt and b.txt were unticked and the new commit lists only b.txt, just b.txt
                // stays unticked.
                std::set<std::string> kept;
                for (const auto& file : files_)
                    if (savedExclusions.contains(file.path))
                        kept.insert(file.path);
                setExcludedFromCommit(std::move(kept));
                if (editedMessage)
                    setCommitMessage(*editedMessage);
                // The hash is now that of the refreshed commit. If none could be read, no retry is
                // made and amended stays false.
                if (lastCommitHash_) {
                    auto retry = attempt(excludedList(), *lastCommitHash_);
                    co_await retry;
                    amended = true;
                }
            } catch (...) {
                if (!self)
                    co_return;
                // A second CommitChanged ends here as well, so HEAD moving again is reported
                // rather than chased.
                environment_.errorLog->report(retryFailedPrefix + errorDescription(std::current_exception()),
                                              repositoryName_, std::nullopt);
            }
            if (!self)
                co_return;
        }
    }
    if (amended) {
        // The exclusions have served their purpose once the commit is rewritten, and must not
        // carry over to the new file list.
        setExcludedFromCommit({});
        auto reloading = reload();
        co_await reloading;
        if (!self)
            co_return;
        if (environment_.defaults)
            UtilityTabTarget::requestSidebarRefresh(*environment_.defaults);
        // Set after the reload, which may set a status of its own.
        setStatus(std::string(amendedSentence));
        environment_.errorLog->note(amendedSentence, repositoryName_, std::nullopt);
    }
    // The returns above that follow setIsAmending(true) all belong to a destroyed model, so a
    // living one gets its flag back here after success and after a reported failure.
    setIsAmending(false);
}

} // namespace corvanta
