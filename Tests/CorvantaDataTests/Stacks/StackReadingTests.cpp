/*
 * Covers how a worktree is read into a StackReading and how StackCache finds earlier results by
 * path and fingerprint. The first tests compute fingerprint and time texts from fixed values;
 * later ones change a repository one input at a time and compare the fingerprint before and after.
 * That text must change when an input does and stay equal otherwise, because the cache answers on
 * an exact match.
 */
#include "CorvantaDataTests/Stacks/StackTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StackRig;

TEST(StackReadingTests, FingerprintRunsItsPartsTogetherInOrder) {
    auto modified = Date::fromUtc(2001, 1, 1, 0, 0, 10).adding(0.25);
    // The parts follow one another without separators. The exclusions b and a are sorted into
    // `a,b`, and the time is 10.25 seconds after the start of 2001.
    EXPECT_EQ(StackReading::fingerprintOf("refs/heads/a 1\n", "a", "origin/main", {"b", "a"}, modified),
              "refs/heads/a 1\naorigin/maina,b10.25#remote-base");
    // An absent base, exclusion list or time adds no text at all; the closing marker stays.
    EXPECT_EQ(StackReading::fingerprintOf("", "x", std::nullopt, {}, std::nullopt), "x#remote-base");
}

TEST(StackReadingTests, TimeTextKeepsTheFractionAndReadsBackExactly) {
    // A modification time with nanoseconds, as the file system gives it.
    auto date = Date::fromSeconds(1'765'000'000.123456789);
    auto text = StackReading::timeText(date);
    // 978307200 is the number of seconds from the start of 1970 to that of 2001, where the text
    // counts from, so the whole part here is 786692800. Exact equality requires that every digit
    // needed to restore the double is written.
    EXPECT_EQ(std::stod(text), date.secondsSince1970 - 978'307'200);
    // One microsecond must already give another text, or two quick changes of the configuration
    // would look alike.
    EXPECT_NE(text, StackReading::timeText(date.adding(0.000001)));
    EXPECT_EQ(StackReading::timeText(Date::fromUtc(2001, 1, 1, 0, 1, 0)), "60");
}

TEST(StackReadingTests, ReadingOfAWorktree) {
    StackRig rig;
    rig.branch("feature", "main");
    auto reading = rig.stacks.stackReading(rig.worktree());
    EXPECT_EQ(reading.path, rig.path);
    EXPECT_EQ(reading.checkedOut, "feature");
    EXPECT_EQ(reading.baseRef, "origin/main");
    EXPECT_TRUE(reading.excluded.empty());
    // The ref listing ends in a newline, and the branch and the base ref follow it directly. The
    // part after them holds the configuration's modification time, which varies from run to run,
    // so just the two ends are compared.
    EXPECT_TRUE(reading.fingerprint.starts_with(
        rig.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/", "refs/remotes/"}) +
        "featureorigin/main"))
        << reading.fingerprint;
    EXPECT_TRUE(reading.fingerprint.ends_with("#remote-base"));
    EXPECT_TRUE(rig.stacks.excludedStackBranches(rig.path).empty());

    // A detached HEAD reads as the worktree's recorded branch.
    rig.git({"checkout", "-q", "--detach"});
    // The recorded branch is passed explicitly, since worktree() without an argument would ask
    // git, which answers HEAD when detached.
    EXPECT_EQ(rig.stacks.stackReading(rig.worktree("feature")).checkedOut, "feature");
}

TEST(StackReadingTests, FingerprintFollowsEveryInputAndNotTheExclusionOrder) {
    StackRig rig;
    rig.branch("feature", "main");
    // Made once, so its recorded branch stays feature throughout. The different fingerprint after
    // checking out main therefore comes from the repository's own HEAD.
    auto worktree = rig.worktree();
    auto fingerprint = [&] { return rig.stacks.stackReading(worktree).fingerprint; };
    auto start = fingerprint();
    EXPECT_EQ(fingerprint(), start);

    rig.stacks.setStackExclusion("b", true, rig.path);
    rig.stacks.setStackExclusion("a", true, rig.path);
    auto bThenA = fingerprint();
    EXPECT_NE(bThenA, start);
    rig.stacks.setStackExclusion("a", false, rig.path);
    rig.stacks.setStackExclusion("b", false, rig.path);
    // Removing both exclusions restores the first text, so they leave no trace behind.
    EXPECT_EQ(fingerprint(), start);
    rig.stacks.setStackExclusion("a", true, rig.path);
    rig.stacks.setStackExclusion("b", true, rig.path);
    EXPECT_EQ(fingerprint(), bThenA);
    rig.stacks.setStackExclusion("c", true, rig.path);
    EXPECT_NE(fingerprint(), bThenA);

    // A moved branch, a moved remote-tracking ref, another checked-out branch.
    auto before = fingerprint();
    rig.commit("feature");
    auto moved = fingerprint();
    EXPECT_NE(moved, before);
    // Moves the remote-tracking ref alone; the local branch stays where it is.
    rig.git({"update-ref", "refs/remotes/origin/feature", "HEAD"});
    auto tracked = fingerprint();
    EXPECT_NE(tracked, moved);
    rig.checkout("main");
    EXPECT_NE(fingerprint(), tracked);
    rig.checkout("feature");
    // Switching back restores the earlier text, as a checkout moves no branch and leaves the
    // configuration file alone.
    EXPECT_EQ(fingerprint(), tracked);

    // A configuration change alone: no ref moves.
    rig.waitForConfigurationClock();
    rig.git({"remote", "add", "upstream", rig.origin});
    EXPECT_NE(fingerprint(), tracked);
}

TEST(StackReadingTests, FailuresStillGiveAStableReading) {
    testing::GitSandbox sandbox;
    auto folder = sandbox / "not-a-repository";
    std::filesystem::create_directories(folder);
    testing::RecordedClient recorded;
    Stacks stacks{recorded.client,
                  MetadataStore(sandbox / "state.json"),
                  nullptr,
                  {},
                  {},
                  std::make_shared<StackCache>()};
    Worktree worktree{"gone", folder, "feature", folder};
    auto reading = stacks.stackReading(worktree);
    EXPECT_EQ(reading.checkedOut, "feature");
    EXPECT_EQ(reading.baseRef, std::nullopt);
    // With no refs, base or configuration time to read, what remains is the recorded branch and
    // the marker.
    EXPECT_EQ(reading.fingerprint, "feature#remote-base");
    EXPECT_EQ(stacks.stackReading(worktree), reading);
}

TEST(StackCacheTests, AnswersOnlyTheExactPathAndFingerprintWithItsLatestEntry) {
    StackCache cache;
    BranchStack first{"main", {"a", "b"}, "b", std::nullopt};
    BranchStack second{"main", {"a"}, "a", std::nullopt};
    cache.remember(first, "/p", "fp");
    EXPECT_EQ(cache.stack("/p", "fp"), first);
    EXPECT_EQ(cache.stack("/q", "fp"), std::nullopt);
    // A trailing space is enough to miss: fingerprints are compared as exact text.
    EXPECT_EQ(cache.stack("/p", "fp "), std::nullopt);
    EXPECT_EQ(cache.facts("/p", "fp"), std::nullopt); // stacks and facts are separate

    // A path holds one stack, so the new fingerprint replaces the old entry instead of standing
    // beside it.
    cache.remember(second, "/p", "fp2");
    EXPECT_EQ(cache.stack("/p", "fp"), std::nullopt);
    EXPECT_EQ(cache.stack("/p", "fp2"), second);

    StackFacts facts{first, {"b"}, {}, {}};
    // Facts are kept under a longer text than the stack, here with true at its end, so the entry
    // does not answer when false is asked for.
    cache.remember(facts, "/p", "fp2true");
    EXPECT_EQ(cache.facts("/p", "fp2true"), facts);
    EXPECT_EQ(cache.facts("/p", "fp2false"), std::nullopt);
    EXPECT_EQ(cache.stack("/p", "fp2"), second);
    EXPECT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.factEntries().at("/p").fingerprint, "fp2true");
}

} // namespace
} // namespace corvanta
