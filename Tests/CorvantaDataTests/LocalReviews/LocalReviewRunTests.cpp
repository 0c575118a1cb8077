/*
 * Runs local reviews from prompt to cleanup against fixture agents and small shell scripts, and
 * checks both the outcome and what stays on disk. The usual path is a fresh LocalReviewRig, a
 * prepared reviewer answer, a call to runLocalReview, then a look at the returned review, the
 * recorded sandbox commands and the reviews folder. A reviewer that answers badly gives a review
 * carrying a failure, while refusals, time limits, stops and links planted in place of folders
 * surface as exceptions. Ids are expected in a fixed order, RUN-1 for the run folder and RUN-2 for
 * the session, so drawing them in another order breaks the expectations here.
 */
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"
#include "CorvantaDomain/Kit/CancellationError.h"

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::LocalReviewRig;
using testing::readFile;
using testing::writeFile;

// Must stay non-blank: a prompt of blanks alone is refused before a run starts, which would break
// the tests that need a reviewer to run.
const std::string instructions = "Look for bugs.";

// The body comes without an interpreter line, since that is put in front here. The mode matters as
// much as the text, because the tool lookup passes over a file that may not be executed.
void writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// The word of a sandboxed command that starts with `prefix`, without it.
std::string wordAfter(const std::vector<std::string>& words, const std::string& prefix) {
    // The first match wins, so "CORVANTA_SESSION=x" with the prefix "CORVANTA_SESSION=" gives "x".
    // Without a match the result is empty, and an expectation of a real value then fails instead
    // of throwing.
    for (const auto& word : words)
        if (word.starts_with(prefix))
            return word.substr(prefix.size());
    return "";
}

TEST(LocalReviewRunTest, EachReviewerReturnsItsFindingsWithTheRunsInputAndLeavesNoFolder) {
    struct Case {
        AgentKind reviewer;
        std::string author;
    };
    for (const auto& each : {Case{AgentKind::claudeCode, "Claude"}, Case{AgentKind::codexCLI, "Codex"}}) {
        SCOPED_TRACE(std::string(rawValue(each.reviewer)));
        // A new rig for each agent starts the ids again, so both passes can expect RUN-1 and
        // RUN-2.
        LocalReviewRig rig;
        // The head repository expected below is the owner and name out of this URL, without the
        // ".git" ending: "acme/app".
        rig.setOrigin("https://github.com/acme/app.git");
        // The stored model has to reach both the review and the reviewer's command line, while the
        // blank effort has to arrive in both as no effort at all.
        rig.defaults->set("reviewModel." + std::string(rawValue(each.reviewer)), UserDefaults::Value("m-1"));
        rig.defaults->set("reviewEffort." + std::string(rawValue(each.reviewer)), UserDefaults::Value(""));
        rig.reviewerAnswers(LocalReviewRig::answer(
            each.reviewer, Json::array({LocalReviewRig::finding("README", 2, "Greets the world")})));

        auto review = rig.operations().runLocalReview(LocalReviewRig::files(), rig.worktree, each.reviewer,
                                                      instructions, "", "");

        EXPECT_EQ(review.failure, std::nullopt);
        EXPECT_EQ(review.reviewer, each.reviewer);
        // Asserted rather than expected, because the next checks index the first thread.
        ASSERT_EQ(review.threads.size(), 1u);
        EXPECT_EQ(review.threads[0].id, "R1");
        EXPECT_EQ(review.threads[0].line, 2);
        EXPECT_EQ(review.threads[0].comments.at(0).author, each.author);
        // The whole prompt is the input; the instructions are the argument alone.
        auto prompt = LocalReviewInput::prompt(instructions,
                                               LocalReviewInput::snapshot(LocalReviewRig::files()), "", "");
        EXPECT_EQ(review.input, prompt);
        EXPECT_EQ(review.instructions, instructions);
        // Recomputed from the same files instead of written out, so this pins what the fingerprint
        // is taken from and not its value.
        EXPECT_EQ(review.snapshot,
                  LocalReviewInput::fingerprint(LocalReviewInput::snapshot(LocalReviewRig::files())));
        // Read again after the run, so it matches only if the run left HEAD and the uncommitted
        // changes of the worktree as they were.
        EXPECT_EQ(review.revision, rig.service.localReviewRevision(rig.worktree));
        EXPECT_EQ(review.model, "m-1");
        EXPECT_EQ(review.effort, std::nullopt);
        // A linked worktree belongs to its main repository.
        EXPECT_EQ(review.repositoryPath, rig.repository);
        EXPECT_EQ(review.branch, "feature");
        EXPECT_EQ(review.headRepository, "acme/app");
        EXPECT_EQ(review.pullRequestURL, std::nullopt);
        // The reviewer read the prompt file, ran as the sandbox user under the review's session name, in
        // the run folder, which is gone now.
        EXPECT_EQ(readFile(rig.record + ".stdin"), prompt);
        auto calls = rig.sandboxedCommands();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(wordAfter(calls[0], "CORVANTA_SESSION="), "corvanta-local-review");
        // The run folder takes the first id and the sandbox session the second, which is why the
        // two numbers differ.
        EXPECT_EQ(wordAfter(calls[0], "INITIAL_DIR="), rig.reviews + "/RUN-1");
        EXPECT_EQ(wordAfter(calls[0], "SV_SESSION_ID="), "RUN-2");
        auto folder = rig.reviews + "/RUN-1";
        auto executable =
            std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin/" + std::string(rawValue(each.reviewer));
        // The reviewer's own command comes from the runner, so what is pinned here is the wrapping
        // around it. Temporary files and the working folder are both the run folder, and the "&&"
        // keeps the reviewer from starting when the cd fails.
        auto payload = "export TMPDIR='" + folder + "'; cd '" + folder + "' && " +
                       rig.service.runner(each.reviewer)
                           ->reviewCommand(executable, folder + "/prompt.txt", folder + "/schema.json",
                                           {"m-1", std::nullopt});
        EXPECT_EQ(calls[0].back(), payload);
        EXPECT_TRUE(rig.leftInReviews().empty());
        // Running stores nothing: storing is the caller's decision.
        EXPECT_EQ(rig.service.localReview(rig.worktree), std::nullopt);
    }
}

// A reviewer that ran but gave nothing usable is reported inside the review, so no exception is
// expected here. The review then has no threads, and the run folder is removed just as after a
// success.
TEST(LocalReviewRunTest, AReviewerThatFailsGivesAReviewWithTheFailureAndLeavesNoFolder) {
    struct Case {
        std::string name;
        std::string output;
        int status;
        std::string failure;
    };
    // The first failure text joins the exit status with the "result" field of the printed JSON. In
    // the second case 300000 bytes pass the limit of 256 KiB, which is 262144, so the run fails
    // although the status is 0. The third answer is well formed and fails only through its anchor.
    const std::vector<Case> cases = {
        {"non-zero exit", R"({"type":"result","is_error":true,"result":"Rate limited"})", 2,
         "Claude exited with status 2.\nRate limited"},
        {"output over the limit", std::string(300000, 'x'), 0,
         "The reviewer exceeded the 256 KiB output limit and was stopped."},
        {"anchor outside the diff",
         LocalReviewRig::answer(AgentKind::claudeCode,
                                Json::array({LocalReviewRig::finding("README", 9, "T")})),
         0, "The reviewer returned an invalid finding or an anchor outside the diff."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        LocalReviewRig rig;
        rig.reviewerAnswers(each.output, each.status);
        auto review = rig.operations().runLocalReview(LocalReviewRig::files(), rig.worktree,
                                                      AgentKind::claudeCode, instructions, "", "");
        EXPECT_EQ(review.failure, each.failure);
        EXPECT_TRUE(review.threads.empty());
        EXPECT_TRUE(rig.leftInReviews().empty());
    }
}

// A rig whose reviewer prints its answer from a named pipe nobody writes to: it waits in open() for good.
struct HangingReviewer {
    // Members are set up in this order, and the pipe's path is taken from the rig, so the rig has
    // to stay first. Destruction runs backwards, so the variable goes before the rig.
    LocalReviewRig rig;
    std::string pipe = rig.fixture.sandbox / "never";
    // Optional so that it can be filled in the constructor's body, once the pipe exists.
    std::optional<testing::ScopedVariable> output;

    HangingReviewer() {
        // Opening a named pipe for reading blocks until some process opens it for writing, which
        // is what makes the reviewer hang without using any time or output.
        if (mkfifo(pipe.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        rig.reviewerAnswers("");
        // Set last, after reviewerAnswers has done its own preparation, so that the pipe is the
        // output the fake agent reads from.
        output.emplace("CORVANTA_FAKE_AGENT_OUTPUT", pipe);
    }
};

TEST(LocalReviewRunTest, AReviewerThatNeverAnswersIsStoppedAtTheTimeLimit) {
    using namespace std::chrono_literals;
    HangingReviewer hanging;
    auto operations = hanging.rig.operations();
    // Short enough to keep the test quick, and repeated in the expected message as "300
    // milliseconds", so the two have to change together.
    operations.timeLimit = 300ms;
    try {
        operations.runLocalReview(LocalReviewRig::files(), hanging.rig.worktree, AgentKind::claudeCode,
                                  instructions, "", "");
        // Reached only if the run returns, which would mean that the time limit had been reported
        // as an ordinary review.
        ADD_FAILURE() << "the run returned";
    } catch (const TimeLimitError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The review by Claude did not finish within 300 milliseconds and was stopped.");
    }
    // The reviewer never ended by itself, so this shows that the cleanup also happens when the run
    // leaves by an exception.
    EXPECT_TRUE(hanging.rig.leftInReviews().empty());
}

TEST(LocalReviewRunTest, AStopEndsARunningReviewer) {
    HangingReviewer hanging;
    std::stop_source stop;
    // The run blocks its caller, so it needs a thread of its own for the test to stop it from
    // outside. The future is declared after the rig and the stop source that the lambda refers to,
    // and its destructor waits for the thread, so both outlive the run even if an assertion leaves
    // the test early.
    auto run = std::async(std::launch::async, [&] {
        return hanging.rig.operations().runLocalReview(LocalReviewRig::files(), hanging.rig.worktree,
                                                       AgentKind::claudeCode, instructions, "", "",
                                                       stop.get_token());
    });
    // The reviewer has the pipe open once a writer can open it without waiting.
    int writer = -1;
    // A non-blocking open for writing fails while nobody reads the pipe, so each round waits a
    // millisecond and tries again. The loop also ends when the run finishes first. In that case
    // the writer stays at -1 and the assertion below reports it, instead of the test looping for
    // good.
    while (writer < 0 && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        writer = open(hanging.pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << "the reviewer never started";
    stop.request_stop();
    EXPECT_THROW(run.get(), CancellationError);
    // Closed only after the run has ended. Closing it earlier would give the reviewer an end of
    // file, and it could then finish with an empty answer before the stop took effect.
    close(writer);
    EXPECT_TRUE(hanging.rig.leftInReviews().empty());
}

TEST(LocalReviewRunTest, RefusalsComeBeforeAnyFolderIsMade) {
    LocalReviewRig rig;
    auto unborn = rig.shared + "/worktrees/app/unborn";
    std::filesystem::create_directories(unborn);
    // A repository without a commit: HEAD names the branch "main", which points at nothing yet.
    rig.fixture.sandbox.git(unborn, {"init", "-q", "-b", "main"});
    auto noTools = rig.fixture.sandbox / "no-tools";
    std::filesystem::create_directories(noTools);

    struct Case {
        std::string name;
        std::string worktree;
        std::string instructions;
        std::vector<std::string> toolFolders;
        std::string message;
    };
    auto tools = std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin";
    // Each case spoils one condition and keeps the others good, so its message can only come from
    // the check it is named after. The folder without tools exists but is empty, and so the lookup
    // for codex finds nothing there.
    const std::vector<Case> cases = {
        {"outside the workspace",
         rig.fixture.sandbox / "elsewhere",
         instructions,
         {tools},
         "Only worktrees of " + rig.shared + " run agents"},
        {"blank instructions", rig.worktree, " \n ", {tools}, "Enter a review prompt smaller than 256 KiB."},
        {"no HEAD", unborn, instructions, {tools}, "The worktree has no HEAD to review."},
        {"no reviewer tool",
         rig.worktree,
         instructions,
         {noTools},
         "Install Codex before asking it to review."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto operations = rig.operations();
        operations.toolFolders = each.toolFolders;
        try {
            operations.runLocalReview(LocalReviewRig::files(), each.worktree, AgentKind::codexCLI,
                                      each.instructions, "", "");
            // The refusals arrive as two error types. A CommandError carries its text as the
            // standard error of a command result, a SessionServiceError in what(), and either may
            // match the expected message.
            ADD_FAILURE() << "no refusal";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.result.standardError, each.message);
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(std::string(error.what()), each.message);
        }
        // Not even the parent of the run folders may exist. The rig is shared by the cases, so a
        // folder left by one of them would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(rig.reviews));
        EXPECT_TRUE(rig.sandboxedCommands().empty());
    }
}

TEST(LocalReviewRunTest, TheFirstToolFolderHoldingAnExecutableReviewerIsUsed) {
    LocalReviewRig rig;
    auto first = rig.fixture.sandbox / "first";
    auto second = rig.fixture.sandbox / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    auto fixture = std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin/codex";
    auto operations = rig.operations();
    operations.toolFolders = {first, second};
    // Looks the tool up anew on each call, so every check below sees the folders as they are at
    // that moment.
    auto chosen = [&] { return operations.reviewerExecutable(AgentKind::codexCLI); };

    EXPECT_EQ(chosen(), std::nullopt);
    // A symbolic link to an executable counts as the tool, and the answer is the path of the link,
    // not of its target.
    std::filesystem::create_symlink(fixture, second + "/codex");
    EXPECT_EQ(chosen(), second + "/codex");
    // A folder or a file that may not be executed under the name does not count.
    std::filesystem::create_directories(first + "/codex");
    EXPECT_EQ(chosen(), second + "/codex");
    std::filesystem::remove(first + "/codex");
    writeFile(first + "/codex", "#!/bin/sh\n");
    chmod((first + "/codex").c_str(), 0644);
    EXPECT_EQ(chosen(), second + "/codex");
    // Only the mode changes here, from 0644 to 0755, and that alone moves the choice to the first
    // folder, since the order of the folders decides between two usable tools.
    chmod((first + "/codex").c_str(), 0755);
    EXPECT_EQ(chosen(), first + "/codex");
}

// --- Planted links --------------------------------------------------------------------------------

TEST(LocalReviewRunTest, ALinkPlantedAtTheRunFolderOrOnTheWayThereIsRefusedAndNothingIsWrittenOutside) {
    // Covers the run folder itself and the two folders above it. Checking only the last part of
    // the path would miss the other two, where the link sits on the way.
    for (const std::string planted : {"corvanta/reviews/RUN-1", "corvanta/reviews", "corvanta"}) {
        SCOPED_TRACE(planted);
        LocalReviewRig rig;
        rig.reviewerAnswers(LocalReviewRig::answer(AgentKind::codexCLI, Json::array()));
        auto link = rig.shared + "/" + planted;
        // Creates just the folders above the link. For "corvanta/reviews" that makes "corvanta" a
        // real folder, and "reviews" is the link to the outside.
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        std::filesystem::create_directory_symlink(rig.outside, link);
        auto before = rig.outsideFiles();

        // A link in the path ends the run with an exception before the reviewer starts, which the
        // empty list of sandbox commands confirms.
        EXPECT_THROW(rig.operations().runLocalReview(LocalReviewRig::files(), rig.worktree,
                                                     AgentKind::codexCLI, instructions, "", ""),
                     std::system_error);
        EXPECT_EQ(rig.outsideFiles(), before);
        EXPECT_TRUE(rig.sandboxedCommands().empty());
    }
}

TEST(LocalReviewRunTest, LinksPlantedAtTheRunFilesAreReplacedNeverFollowed) {
    LocalReviewRig rig;
    rig.reviewerAnswers(LocalReviewRig::answer(AgentKind::codexCLI, Json::array()));
    auto folder = rig.reviews + "/RUN-1";
    // The run folder exists beforehand, but as a real folder, and that is no reason to refuse.
    // Only the two files in it are links.
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(rig.outside + "/keep.txt", folder + "/prompt.txt");
    std::filesystem::create_symlink(rig.outside + "/schema-target", folder + "/schema.json");
    // Taken after the links are in place and compared after the run, so that a write through
    // either link would show as a difference.
    auto before = rig.outsideFiles();

    auto review = rig.operations().runLocalReview(LocalReviewRig::files(), rig.worktree, AgentKind::codexCLI,
                                                  instructions, "", "");

    EXPECT_EQ(review.failure, std::nullopt);
    EXPECT_EQ(rig.outsideFiles(), before);
    EXPECT_TRUE(rig.leftInReviews().empty());
}

TEST(LocalReviewRunTest, LinksTheReviewerLeavesAreRemovedThemselvesNotWhatTheyName) {
    struct Case {
        std::string name;
        std::string plant; // run in the run folder by the reviewer before it answers
    };
    // The first case leaves links at two depths, to a folder and to a file, which a recursive
    // removal must not walk through. In the second the reviewer moves its own run folder aside and
    // puts a link at the old path, so the cleanup meets a link where it made a folder.
    const std::vector<Case> cases = {
        {"links inside the folder",
         "ln -s \"$OUTSIDE\" escape; mkdir -p deep/er; ln -s \"$OUTSIDE\" deep/er/in; "
         "ln -s \"$OUTSIDE/keep.txt\" file-link\n"},
        {"the folder swapped for a link",
         "here=$(pwd); mv \"$here\" \"$here.moved\"; ln -s \"$OUTSIDE\" \"$here\"\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        LocalReviewRig rig;
        // Handed to the script through the environment, and in scope until the run is over because
        // the planted commands expand it.
        testing::ScopedVariable outside("OUTSIDE", rig.outside);
        auto tools = rig.fixture.sandbox / "tools";
        std::filesystem::create_directories(tools);
        // After planting its links the script reads the prompt to the end and prints an answer
        // without findings, which is a valid review and so leaves no failure.
        writeScript(tools + "/codex", each.plant + "cat > /dev/null\necho '{\"findings\":[]}'\n");
        auto operations = rig.operations();
        operations.toolFolders = {tools};
        auto before = rig.outsideFiles();

        auto review = operations.runLocalReview(LocalReviewRig::files(), rig.worktree, AgentKind::codexCLI,
                                                instructions, "", "");

        EXPECT_EQ(review.failure, std::nullopt);
        EXPECT_EQ(rig.outsideFiles(), before);
        // symlink_status looks at the link itself. A plain exists() would follow it and could not
        // tell a leftover link from what it points to.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(rig.reviews + "/RUN-1")));
    }
}

// --- The worktree's ".git" ------------------------------------------------------------------------

TEST(LocalReviewRunTest, AHostileGitFileNeverHangsAndCountsAsNoLinkedWorktree) {
    LocalReviewRig rig;
    auto probe = rig.shared + "/worktrees/app/probe";
    std::filesystem::create_directories(probe);
    auto gitFile = probe + "/.git";
    // The repository is the part before "/.git/worktrees/", so "gitdir: /r/.git/worktrees/x" gives
    // "/r".
    auto linked = "gitdir: " + rig.repository + "/.git/worktrees/feature\n";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string repository;
    };
    // Whatever is not a plain, readable file of the expected form makes the folder count as its
    // own repository, so the expected value is then the probe itself. In the oversized case the
    // text is valid and followed only by newlines, which are harmless by themselves as the blanks
    // case shows, so the size alone decides.
    const std::vector<Case> cases = {
        {"linked worktree", [&] { writeFile(gitFile, linked); }, rig.repository},
        {"surrounding blanks", [&] { writeFile(gitFile, "gitdir:  \t/r/.git/worktrees/x \n\n"); }, "/r"},
        {"main checkout", [&] { std::filesystem::create_directories(gitFile); }, probe},
        {"missing", [] {}, probe},
        {"no prefix", [&] { writeFile(gitFile, rig.repository + "/.git/worktrees/feature\n"); }, probe},
        {"no worktrees part", [&] { writeFile(gitFile, "gitdir: /r/.git\n"); }, probe},
        {"a named pipe", [&] { mkfifo(gitFile.c_str(), 0600); }, probe},
        {"a link to a real .git file",
         [&] {
             // The same text that the first case accepts, so only the link in front of it makes
             // the difference.
             writeFile(rig.fixture.sandbox / "gitfile", linked);
             std::filesystem::create_symlink(rig.fixture.sandbox / "gitfile", gitFile);
         },
         probe},
        {"over the size limit",
         [&] { writeFile(gitFile, linked + std::string(LocalReviewSource::gitFileLimit, '\n')); }, probe},
        {"not UTF-8", [&] { writeFile(gitFile, "gitdir: /r\xff/.git/worktrees/x\n"); }, probe},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The case before may have left a file, a folder, a pipe or a link here. remove_all copes
        // with each of them, takes away a link without its target, and does not mind when nothing
        // is there.
        std::filesystem::remove_all(gitFile);
        each.make();
        EXPECT_EQ(LocalReviewSource::repositoryOf(probe), each.repository);
    }

    // A run over a worktree whose ".git" is a pipe ends with an error instead of waiting.
    std::filesystem::remove_all(gitFile);
    mkfifo(gitFile.c_str(), 0600);
    rig.reviewerAnswers(LocalReviewRig::answer(AgentKind::codexCLI, Json::array()));
    // Looking up the source still works and falls back to the folder itself. It is the later
    // search for HEAD that ends the run.
    EXPECT_EQ(rig.service.localReviewSource(probe).repository, probe);
    try {
        rig.operations().runLocalReview(LocalReviewRig::files(), probe, AgentKind::codexCLI, instructions, "",
                                        "");
        ADD_FAILURE() << "the run went ahead";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(std::string(error.what()), "The worktree has no HEAD to review.");
    }
}

} // namespace
} // namespace corvanta
