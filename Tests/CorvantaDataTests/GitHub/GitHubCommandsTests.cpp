/*
 * Covers the gh commands that change pull requests: creating one, switching automerge, and marking
 * it ready or draft. The body of a new pull request travels in a temporary file that exists only
 * during the gh run, so the tests read it from what GhStandIn recorded and then check that the
 * folder holds no body file. Automerge may first read the repository's settings to choose a merge
 * flag. Failures reach the caller as errors, except when those settings can't be read, which falls
 * back to a merge commit.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// The client must ask for the fields in exactly this order, as the prepared answer and the
// recorded words both use this one string.
const std::string mergeSettings = "squashMergeAllowed,mergeCommitAllowed,rebaseMergeAllowed";

// Points the user's temporary directory at a private folder while it lives.
class PrivateTemporaryDirectory {
public:
    // The old value is saved as a string before it is overwritten, because the pointer from getenv
    // may not survive the setenv below.
    PrivateTemporaryDirectory() {
        if (const char* value = std::getenv("TMPDIR"))
            saved_ = value;
        setenv("TMPDIR", folder_.string().c_str(), 1);
    }
    // Runs before folder_ is destroyed, so TMPDIR never names a folder that is already gone. A
    // variable that was unset is unset again, not left empty.
    ~PrivateTemporaryDirectory() {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // The body files in it (the process runner keeps a folder of its own there too).
    std::vector<std::string> bodyFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            auto name = entry.path().filename().string();
            if (name.starts_with("corvanta-pr-body-"))
                names.push_back(name);
        }
        return names;
    }
    std::string string() const { return folder_.string(); }

private:
    testing::TemporaryDirectory folder_;
    // Empty when TMPDIR was not set at all, which differs from being set to an empty string.
    std::optional<std::string> saved_;
};

TEST(GitHubCommandsTests, createsAPullRequestWithTheBodyInAPrivateFile) {
    PrivateTemporaryDirectory temporary;
    GhStandIn standIn;
    testing::TemporaryDirectory worktree;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(worktree.string());
    // Thirteen wildcards: eight for title, body file, head and base with their flags, four for two
    // labels and one for --draft. The file path can't be written out here as its name is not known
    // beforehand.
    standIn.answer({"pr", "create", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*"},
                   "https://github.com/acme/tool/pull/31\n");
    // Quotes and $(commands) would change if a shell ever read the body, so they show whether it
    // arrives untouched.
    NewPullRequest request{
        "Cache the listing", "## Summary\n\n- keeps \"quotes\" and $(commands)\n", {"docs", "ui"}, true};

    auto address = standIn.client().createPullRequest(worktree.string(), request, "feature/cache", "main");

    EXPECT_EQ(address, "https://github.com/acme/tool/pull/31");
    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].directory, mirror);
    EXPECT_EQ(runs[0].repository, "acme/tool");
    const auto& words = runs[0].arguments;
    // Stops the test here on a mismatch, since reading words[5] from a shorter list would be out
    // of bounds.
    ASSERT_EQ(words.size(), 15u);
    // The path follows --body-file at index 4. It is taken from the record and put back into the
    // expected words, and its parts are checked separately below.
    auto bodyFile = words[5];
    EXPECT_EQ(words,
              (Words{"pr", "create", "--title", "Cache the listing", "--body-file", bodyFile, "--head",
                     "feature/cache", "--base", "main", "--label", "docs", "--label", "ui", "--draft"}));
    // The file lay in the temporary directory under its own name, private, holding the body.
    auto name = std::filesystem::path(bodyFile).filename().string();
    EXPECT_EQ(std::filesystem::path(bodyFile).parent_path().string(), temporary.string());
    EXPECT_TRUE(name.starts_with("corvanta-pr-body-") && name.ends_with(".md")) << name;
    // The prefix has 17 characters and ".md" has 3, which leaves 36 for the part that varies: 56
    // in all.
    EXPECT_EQ(name.size(), std::string("corvanta-pr-body-").size() + 36 + 3);
    // Body and mode were captured while gh ran; by now the file is deleted, as the last check
    // confirms. Mode 600 lets only the owner read and write it.
    EXPECT_EQ(runs[0].body, request.body);
    EXPECT_EQ(runs[0].mode, "600");
    EXPECT_TRUE(temporary.bodyFiles().empty());
}

TEST(GitHubCommandsTests, aPlainRequestAddsNoLabelsOrDraftFlag) {
    PrivateTemporaryDirectory temporary;
    GhStandIn standIn;
    auto repository = standIn.repository();
    // The eight words after "pr create" are spelled out with no label or draft flag. The answer
    // has blanks on both sides to show that the address is trimmed at both ends.
    standIn.answer({"pr", "create", "--title", "T", "--body-file", "*", "--head", "h", "--base", "b"},
                   "  url\n\n");

    EXPECT_EQ(standIn.client().createPullRequest(repository, NewPullRequest{"T", "", {}, false}, "h", "b"),
              "url");
    ASSERT_EQ(standIn.runs().size(), 1u);
    // An empty body still goes through a file, so gh gets --body-file as usual.
    EXPECT_EQ(standIn.runs()[0].body, "");
}

TEST(GitHubCommandsTests, aFailedOrRefusedCreationLeavesNoBodyFile) {
    PrivateTemporaryDirectory temporary;
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"pr", "create", "*", "*", "*", "*", "*", "*", "*", "*"}, "", 1,
                   "a pull request for branch \"h\" into branch \"b\" already exists\n");
    NewPullRequest request{"T", "body", {}, false};

    try {
        standIn.client().createPullRequest(repository, request, "h", "b");
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        // Only the start is compared because the rest of the file name varies.
        EXPECT_TRUE(error.command.starts_with("gh pr create --title T --body-file " + temporary.string() +
                                              "/corvanta-pr-body-"))
            << error.command;
        EXPECT_EQ(error.result.status, 1);
    }
    EXPECT_EQ(standIn.runs().size(), 1u);
    EXPECT_EQ(standIn.runs()[0].body, "body");
    // The body file has to go on the error path too, not just after a successful run.
    EXPECT_TRUE(temporary.bodyFiles().empty());

    EXPECT_THROW(standIn.client(false).createPullRequest(repository, request, "h", "b"), OfflineError);
    EXPECT_TRUE(temporary.bodyFiles().empty());
    // Still the one run from the refused attempt: the offline call never started gh.
    EXPECT_EQ(standIn.runs().size(), 1u);
}

TEST(GitHubCommandsTests, aBodyThatCannotBeWrittenRunsNothing) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    testing::TemporaryDirectory scratch;
    // Copied into a string at once, since a later setenv may invalidate what getenv returned.
    auto saved = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    testing::writeFile(scratch / "file", "");
    // Changed only after GhStandIn, the repository and the scratch folder exist, so that their
    // setup doesn't meet the broken setting. No file can be created below a regular file, so
    // writing the body fails.
    setenv("TMPDIR", (scratch / "file").c_str(), 1); // a file where the folder should be
    EXPECT_THROW(
        standIn.client().createPullRequest(repository, NewPullRequest{"T", "body", {}, false}, "h", "b"),
        std::system_error);
    // EXPECT_THROW catches whatever the call throws and only records a failure, so control reaches
    // this line and later tests get their TMPDIR back.
    saved ? setenv("TMPDIR", saved->c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_TRUE(standIn.runs().empty());
}

TEST(GitHubCommandsTests, choosesTheMergeFlagFromTheRepositorySettings) {
    struct Case {
        std::string json;
        std::string flag;
    };
    // The order of preference is merge, rebase, squash. A merge commit is given up only when the
    // text says it is not allowed, so empty text keeps --merge. Squash is the last resort and is
    // returned even when all three are disallowed.
    const std::vector<Case> cases{
        {"", "--merge"},
        {R"({"mergeCommitAllowed":true,"rebaseMergeAllowed":true,"squashMergeAllowed":true})", "--merge"},
        {R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":true,"squashMergeAllowed":true})", "--rebase"},
        {R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":false,"squashMergeAllowed":true})", "--squash"},
        {R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":false,"squashMergeAllowed":false})", "--squash"},
        // Read as gh prints to a pipe: compact, so spaced JSON is not understood.
        {R"({"mergeCommitAllowed": false, "rebaseMergeAllowed": true})", "--merge"},
    };
    for (const auto& [json, flag] : cases)
        EXPECT_EQ(GitHubClient::mergeFlag(json), flag) << json;
}

TEST(GitHubCommandsTests, switchesAutomergeWithTheRepositorysMergeMethod) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    standIn.answer({"repo", "view", "--json", mergeSettings},
                   R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":true,"squashMergeAllowed":true})"
                   "\n");
    // Two merge patterns are needed because the calls differ in length: "pr merge 8 --auto" has
    // four words and "pr merge 7 --auto --rebase" has five.
    standIn.answer({"pr", "merge", "*", "*"}, "");
    standIn.answer({"pr", "merge", "*", "*", "*"}, "");
    standIn.answer({"pr", "ready", "*"}, "");
    standIn.answer({"pr", "ready", "--undo", "*"}, "");
    auto client = standIn.client();

    // With false the client reads the settings and adds the method flag; with true it does
    // neither. The pull request numbers differ so that a recorded run can be traced to its call.
    client.enableAutomerge(repository.string(), 7, false);
    client.enableAutomerge(repository.string(), 8, true);
    client.disableAutomerge(repository.string(), 9);
    client.markReady(repository.string(), 10);
    client.markDraft(repository.string(), 11);

    // Five calls give six runs, since the one for 7 reads the settings before it merges.
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{
                                       {"repo", "view", "--json", mergeSettings},
                                       {"pr", "merge", "7", "--auto", "--rebase"},
                                       {"pr", "merge", "8", "--auto"},
                                       {"pr", "merge", "9", "--disable-auto"},
                                       {"pr", "ready", "10"},
                                       {"pr", "ready", "--undo", "11"},
                                   }));
    for (const auto& run : standIn.runs()) {
        EXPECT_EQ(run.directory, mirror);
        EXPECT_EQ(run.repository, "acme/tool");
    }
}

TEST(GitHubCommandsTests, unreadableMergeSettingsMeanAMergeCommit) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"repo", "view", "--json", mergeSettings}, "", 1, "HTTP 502: Bad Gateway");
    // Ends in --merge, the flag that has to come out of the failed settings read above.
    standIn.answer({"pr", "merge", "7", "--auto", "--merge"}, "");

    EXPECT_EQ(standIn.client().mergeMethodFlag(repository), "--merge");
    EXPECT_EQ(standIn.client(false).mergeMethodFlag(repository), "--merge");
    standIn.client().enableAutomerge(repository, 7, false);
    // One run from the first mergeMethodFlag, none from the offline one, and two from
    // enableAutomerge: the settings read and the merge.
    EXPECT_EQ(standIn.runs().size(), 3u);
}

TEST(GitHubCommandsTests, refusedCommandsPassTheirErrorsOn) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"pr", "ready", "5"}, "", 1, "pull request #5 is closed\n");
    EXPECT_THROW(standIn.client().markReady(repository, 5), CommandError);
    EXPECT_THROW(standIn.client(false).disableAutomerge(repository, 5), OfflineError);
    // Passing true skips the settings read, whose offline failure would be swallowed, so this
    // error comes from the merge command itself.
    EXPECT_THROW(standIn.client(false).enableAutomerge(repository, 5, true), OfflineError);
    // Only markReady got as far as gh.
    EXPECT_EQ(standIn.runs().size(), 1u);
}

} // namespace
} // namespace corvanta
