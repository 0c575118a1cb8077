/*
 * Checks the review model's own bookkeeping: which scope it keeps in the defaults, which setters
 * send a signal, and how it picks out generated files, threads and revisions. Tests that need a
 * model take it from a fresh ReviewRig, whose defaults the model reads and writes, so a value put
 * there before the model is made acts as one left by an earlier session. No test here calls
 * reload: values go in through setters and are checked through getters, signals or the defaults.
 */
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::ReviewRig;

namespace {

const std::string worktree = "/tmp/corvanta-review/wt";
// Spelled out by hand rather than asked from the model, so that a change in how the key is built,
// which would lose remembered scopes, fails here.
const std::string key = "reviewScope#/tmp/corvanta-review/wt";

TEST(ReviewModelTest, RemembersOnlyExactStorageNames) {
    struct Case {
        std::optional<UserDefaults::Value> stored;
        ReviewModel::Scope expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ReviewModel::Scope::lastCommit},
        {UserDefaults::Value("Upstream"), ReviewModel::Scope::lastCommit},
        {UserDefaults::Value(""), ReviewModel::Scope::lastCommit},
        {UserDefaults::Value(3), ReviewModel::Scope::lastCommit},
        {UserDefaults::Value("upstream"), ReviewModel::Scope::upstream},
        {UserDefaults::Value("uncommitted"), ReviewModel::Scope::uncommitted},
        {UserDefaults::Value("branch"), ReviewModel::Scope::branch},
    };
    for (const auto& each : cases) {
        ReviewRig rig;
        // Stored before the model is made, because construction is what reads it back. "upstream"
        // is taken, while "Upstream", an empty string and the number 3 fall back to lastCommit.
        rig.defaults.set(key, each.stored);
        auto model = rig.model(worktree);
        EXPECT_EQ(model->scope(), each.expected) << (each.stored ? each.stored->dump() : "none");
        // Construction keeps a remembered scope, and stores none of its own in place of another value.
        EXPECT_EQ(rig.defaults.object(key), each.stored);
    }
}

TEST(ReviewModelTest, ScopeAssignmentRemembersAndEmptiesTheExclusionsOnlyOnAChange) {
    ReviewRig rig;
    auto model = rig.model(worktree);
    model->setExcludedFromCommit({"a.txt"});
    // The model already stands at lastCommit, so the next assignment changes no scope. This
    // foreign value shows that the assignment writes the defaults all the same.
    rig.defaults.set(key, UserDefaults::Value("tampered"));

    model->setScope(ReviewModel::Scope::lastCommit);
    EXPECT_EQ(rig.defaults.string(key), "lastCommit");
    EXPECT_EQ(model->excludedFromCommit(), std::set<std::string>{"a.txt"});

    model->setScope(ReviewModel::Scope::branch);
    EXPECT_EQ(rig.defaults.string(key), "branch");
    EXPECT_TRUE(model->excludedFromCommit().empty());
    // Another worktree's memory is its own; the key keeps the path's slashes.
    EXPECT_EQ(ReviewModel::rememberedScope("/tmp/corvanta-review/other", rig.defaults),
              ReviewModel::Scope::lastCommit);
}

TEST(ReviewModelTest, SignalsOnlyRealChangesButAlwaysForStackTargetAndOperations) {
    ReviewRig rig;
    auto model = rig.model(worktree);
    std::vector<ReviewModel::Field> seen;
    QObject::connect(model.get(), &ReviewModel::changed,
                     [&](ReviewModel::Field field) { seen.push_back(field); });

    std::vector<DiffFile> files = {
        DiffFile("a.txt", {DiffHunk{1, 1, {DiffLine{DiffLine::Kind::addition, "x"}}}})};
    model->setFiles(files);
    model->setFiles(files);
    model->setCommitMessage("");
    model->setStatus(std::nullopt);
    model->setHasLoaded(false);
    model->setStackTarget(std::nullopt);
    model->setStackTarget(std::nullopt);
    model->setWorktreeExists([](const std::string&) { return true; });
    model->setScope(ReviewModel::Scope::lastCommit);

    // Nine calls give four signals: the second, equal file list and the values a fresh model
    // already holds send nothing, while both stack target calls signal although the target stays
    // empty.
    const std::vector<ReviewModel::Field> expected = {
        ReviewModel::Field::files, ReviewModel::Field::stackTarget, ReviewModel::Field::stackTarget,
        ReviewModel::Field::worktreeExists};
    EXPECT_EQ(seen, expected);
}

TEST(ReviewModelTest, GeneratedPathsAreCaseSensitiveSubstrings) {
    for (const auto* path : {"App.xcodeproj/project.pbxproj", "Cargo.lock",
                             "Assets.xcassets/AppIcon.appiconset/Contents.json", "notes.locked"})
        EXPECT_TRUE(ReviewModel::isGenerated(path)) << path;
    // "src/clock.c" contains "lock" but not ".lock", which "notes.locked" above does contain.
    for (const auto* path : {"src/clock.c", "package.resolved", ""})
        EXPECT_FALSE(ReviewModel::isGenerated(path)) << path;
}

TEST(ReviewModelTest, ThreadsForAPathKeepTheirOrder) {
    ReviewRig rig;
    auto model = rig.model(worktree);
    model->setThreads({ReviewThread::make("1", "a.txt", 3, false, {}),
                       ReviewThread::make("2", "b.txt", 1, false, {}),
                       ReviewThread::make("3", "a.txt", 1, true, {})});
    // Threads 1 and 3 come back as given, although their third arguments, 3 and 1, would sort the
    // other way.
    auto found = model->threads("a.txt");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, "1");
    EXPECT_EQ(found[1].id, "3");
    EXPECT_TRUE(model->threads("c.txt").empty());
}

TEST(ReviewModelTest, CommitListSkipsTheBaseLineAndEmptyLines) {
    EXPECT_TRUE(reviewedRevisions({"abc1234 only the base"}).empty());
    EXPECT_TRUE(reviewedRevisions({}).empty());
    const std::vector<std::string> expected = {"aaa", "ccc"};
    // The blank entry is skipped, "  ccc  third" gives its first word despite the leading spaces,
    // and "ddd base" is dropped for being last.
    EXPECT_EQ(reviewedRevisions({"aaa first (HEAD)", "   ", "  ccc  third", "ddd base"}), expected);
}

} // namespace
