/*
 * Runs one reviewer process over a set of diff files and turns its output into a review. The
 * options, prompt, revision and source are gathered before the process starts. The prompt and
 * schema are then written to a run folder, the launcher wraps the command, and the process result
 * is parsed against the same files and prompt. The folder is removed when the function leaves.
 */
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/LocalReviews/LocalReviewOperations.h"
#include "CorvantaData/LocalReviews/ReviewRunFolder.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// Removes the run folder however the run leaves.
struct RemovesFolder {
    // Holds a reference, so the folder must be declared before this guard: locals are destroyed in
    // reverse order, and the removal needs a live folder.
    const ReviewRunFolder& folder;
    ~RemovesFolder() { folder.remove(); }
};

} // namespace

std::optional<std::string> LocalReviewOperations::reviewerExecutable(AgentKind reviewer) const {
    for (const auto& folder : toolFolders) {
        auto candidate = folder + "/" + std::string(rawValue(reviewer));
        struct stat info {};
        // stat follows links, so a link to a regular file qualifies; the file-type test keeps out
        // folders, which can also pass the X_OK check.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

LocalReview LocalReviewOperations::runLocalReview(const std::vector<DiffFile>& files,
                                                  const std::string& worktreePath, AgentKind reviewer,
                                                  const std::string& instructions,
                                                  const std::string& commitContext,
                                                  const std::string& uncommittedSnapshot,
                                                  std::stop_token stop) const {
    requireSandboxWorkspace(worktreePath);
    auto options = AppSettings::reviewOptions(reviewer, *defaults);
    auto snapshot = LocalReviewInput::snapshot(files);
    auto prompt = LocalReviewInput::prompt(instructions, snapshot, commitContext, uncommittedSnapshot);
    // Revision and source are taken before the run, so edits or a branch switch made while the
    // reviewer works are not credited to this review.
    auto revision = localReviewRevision(worktreePath);
    auto source = localReviewSource(worktreePath);
    clearQuarantine(reviewer);
    auto executable = reviewerExecutable(reviewer);
    if (!executable)
        throw SessionServiceError("Install " + std::string(displayName(reviewer)) +
                                  " before asking it to review.");

    auto folder = ReviewRunFolder::create(paths.sharedWorkspace, makeID());
    RemovesFolder removal{folder};
    folder.write("prompt.txt", prompt);
    folder.write("schema.json", LocalReviewInput::schema);

    auto adapter = runner(reviewer);
    auto quoted = shellQuoted(folder.path());
    // With &&, the reviewer does not start when cd fails.
    auto payload = "export TMPDIR=" + quoted + "; cd " + quoted + " && " +
                   adapter->reviewCommand(*executable, folder.path() + "/prompt.txt",
                                          folder.path() + "/schema.json", options);
    auto command = launcher.command(payload, folder.path(), makeID(), sessionName);
    ProcessResult result;
    try {
        result = processes->run(command, std::nullopt, {}, outputLimit, std::move(stop), timeLimit);
    } catch (const TimeLimitError& error) {
        // Rethrown to name the reviewer, keeping the limit that was hit.
        throw TimeLimitError("The review by " + std::string(displayName(reviewer)), error.limit());
    }

    auto review = LocalReviewInput::review(result, files, *adapter, revision, prompt);
    review.repositoryPath = source.repository;
    review.branch = source.branch;
    review.pullRequestURL = source.url;
    review.headRepository = source.headRepository;
    review.instructions = instructions;
    review.model = options.model;
    review.effort = options.effort;
    return review;
}

} // namespace corvanta
