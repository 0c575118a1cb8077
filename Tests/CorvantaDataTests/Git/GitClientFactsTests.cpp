/*
 * Checks how GitClient reads facts from a repository: ahead and behind counts per branch, a
 * fingerprint of the refs, the default base, the recorded full name, hashes and former branch
 * tips. The parser tests feed it text directly, one test scripts git's answers, and others run the
 * installed git in a GitSandbox through a runner that records commands, which lets a test tell a
 * cached answer from a fresh one. The remembered git version and the shared RepositoryFacts cache
 * outlive a single client, so tests that depend on them call the matching forget first. The last
 * test drives RepositoryFacts by itself.
 */
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;

namespace {

// A line holds five tab-separated fields: branch name, upstream, track text, "ahead behind"
// against the base, and commit time. BranchFacts lists the base counts first, then the upstream
// counts, then the time, so "behind 3" with "4 1" and 5 becomes {4, 1, 0, 3, 5}.
TEST(GitClientFacts, BranchFactsLines) {
    struct Case {
        const char* line;
        // Empty means the line must yield no entry at all, which differs from an entry whose
        // counts are unknown.
        std::optional<BranchFacts> facts;
    };
    // An upstream with an empty track text is level with its branch and counts 0 and 0, while
    // "gone" or no upstream leaves both counts unknown. An unreadable time becomes 0 and a sixth
    // field is ignored, but a line with four fields or an empty name is dropped.
    const Case cases[] = {
        {"main\t\t\t0 0\t1700000000", BranchFacts{0, 0, std::nullopt, std::nullopt, 1700000000}},
        {"f\trefs/remotes/origin/f\tahead 2, behind 1\t\t5",
         BranchFacts{std::nullopt, std::nullopt, 2, 1, 5}},
        {"f\trefs/remotes/origin/f\tbehind 3\t4 1\t5", BranchFacts{4, 1, 0, 3, 5}},
        {"f\trefs/remotes/origin/f\t\t\t5", BranchFacts{std::nullopt, std::nullopt, 0, 0, 5}},
        {"f\trefs/remotes/origin/f\tgone\t\tx",
         BranchFacts{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0}},
        {"f\t\t\t\t5\textra", BranchFacts{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5}},
        {"f\t\t\t", std::nullopt},
        {"\t\t\t\t5", std::nullopt},
    };
    for (const auto& c : cases) {
        auto facts = GitClient::branchFactsFromForEachRef(c.line);
        if (!c.facts) {
            EXPECT_TRUE(facts.empty()) << c.line;
            continue;
        }
        // The size must be asserted before begin() is read, because dereferencing begin() of an
        // empty map is undefined.
        ASSERT_EQ(facts.size(), 1u) << c.line;
        EXPECT_EQ(facts.begin()->second, *c.facts) << c.line;
    }
    // When a name comes twice, the later line wins: the time is 2 and not 1.
    auto twice = GitClient::branchFactsFromForEachRef("a\t\t\t\t1\na\t\t\t\t2\n");
    EXPECT_EQ(twice.at("a").committedAt, 2);
}

// A count is zero only when the upstream exists and the track text leaves that side out: "behind
// 3" gives 0 for ahead. Without an upstream, with "gone", or with no number after the key, the
// count is unknown, which callers must not read as zero.
TEST(GitClientFacts, UpstreamCountOfATrack) {
    struct Case {
        const char* key;
        const char* upstream;
        const char* track;
        std::optional<std::int64_t> count;
    };
    const Case cases[] = {
        {"ahead", "", "ahead 2", std::nullopt},
        {"ahead", "u", "gone", std::nullopt},
        {"ahead", "u", "", 0},
        {"ahead", "u", "ahead 2, behind 1", 2},
        {"behind", "u", "ahead 2, behind 1", 1},
        {"ahead", "u", "behind 3", 0},
        {"ahead", "u", "ahead x", std::nullopt},
        {"ahead", "u", "ahead ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitClient::upstreamCount(c.key, c.upstream, c.track), c.count) << c.key << " " << c.track;
}

// A repository whose main is behind origin's by one, with a topic branch two commits past main.
struct FactsFixture {
    // Members are initialised in the order they are declared, so the sandbox has to come before
    // the remote and the seed that are made from it. The clone is filled in by the constructor,
    // since the seed must push main before there is anything to clone.
    GitSandbox sandbox;
    std::string remote = sandbox.makeBareRemote("remote.git");
    Repository seed = sandbox.makeRepository("seed");
    Repository clone;

    FactsFixture() {
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        clone = sandbox.cloneRepository(remote, "clone");
        sandbox.record(clone.path);
        // Pushed from the seed after the clone was made, so the fetch below moves origin/main in
        // the clone while its own main stays one commit behind.
        sandbox.commitFile(seed.path, "upstream", "u", "Upstream", 1'700'000'100);
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        sandbox.git(clone.path, {"fetch", "-q"});
        // The branch starts at the clone's own main and not at origin/main, which is why topic is
        // one behind the base in the tests.
        sandbox.git(clone.path, {"checkout", "-q", "-b", "topic"});
        sandbox.commitFile(clone.path, "t1", "1", "T1", 1'700'000'200);
        sandbox.commitFile(clone.path, "t2", "2", "T2", 1'700'000'300);
        sandbox.git(clone.path, {"push", "-q", "-u", "origin", "topic"});
        // Committed after the push, so origin/topic stops at T2. Against origin/main, topic is 3
        // ahead (T1, T2, T3) and 1 behind; against its upstream it is 1 ahead and 0 behind.
        sandbox.commitFile(clone.path, "t3", "3", "T3", 1'700'000'400);
        // Leaves main checked out: a later commitFile in the clone lands on main unless the test
        // switches branches first.
        sandbox.git(clone.path, {"checkout", "-q", "main"});
    }
};

TEST(GitClientFacts, BranchFactsOnTheInstalledGit) {
    // The version is remembered across clients, so it is dropped here to make the client ask the
    // git that is really installed.
    GitClient::forgetInstalledVersion();
    FactsFixture fixture;
    RecordedClient recorded;
    auto facts = recorded.client.branchFacts(fixture.clone.path, "origin/main");
    ASSERT_EQ(facts.size(), 2u);
    // The clone's main was never pulled: one behind origin's, which is both its base and upstream.
    EXPECT_EQ(facts.at("main").ahead, 0);
    EXPECT_EQ(facts.at("main").behind, 1);
    EXPECT_EQ(facts.at("main").aheadOfUpstream, 0);
    EXPECT_EQ(facts.at("main").behindUpstream, 1);
    // The time is that of T3, the tip, and not that of the last pushed commit.
    EXPECT_EQ(facts.at("topic"), (BranchFacts{3, 1, 1, 0, 1'700'000'400}));

    // Without a base the first two counts are unknown, while the upstream counts and the time are
    // still filled in.
    auto withoutBase = recorded.client.branchFacts(fixture.clone.path, std::nullopt);
    EXPECT_EQ(withoutBase.at("topic"), (BranchFacts{std::nullopt, std::nullopt, 1, 0, 1'700'000'400}));
    // A base that git cannot resolve empties the whole answer instead of leaving the base counts
    // out. The sandbox's own folder, which holds the repositories but is none itself, gives an
    // empty map too, with no exception.
    EXPECT_TRUE(recorded.client.branchFacts(fixture.clone.path, "nosuch").empty());
    EXPECT_TRUE(recorded.client.branchFacts(fixture.sandbox.folder().string(), std::nullopt).empty());
}

// Covers the path where for-each-ref cannot count against a base, so the client works the counts
// out with merge-base and rev-list and keeps them. It is skipped where the installed git has the
// ahead-behind field, because those commands would not run there.
TEST(GitClientFacts, BranchFactsCountAllBranchesInOneWalkOnGitBefore241) {
    GitClient::forgetInstalledVersion();
    FactsFixture fixture;
    auto runner = std::make_shared<RecordingRunner>();
    GitClient client(runner, [] { return true; });
    // This question is what runs "git version". The runner is not cleared afterwards, so that
    // command heads the first list expected below, and the later lists lack it because the version
    // is remembered.
    if (client.knowsAheadBehindField())
        GTEST_SKIP() << "the installed git counts in for-each-ref itself";
    auto facts = client.branchFacts(fixture.clone.path, "origin/main");
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts.at("topic"), (BranchFacts{3, 1, 1, 0, 1'700'000'400}));
    // Returns the first word of every git command run since the last call and then clears the
    // recording, so each expectation sees just its own step.
    auto commands = [&] {
        std::vector<std::string> firstWords;
        for (const auto& words : runner->gitWords())
            firstWords.push_back(words.front());
        runner->clear();
        return firstWords;
    };
    // One merge-base and one rev-list serve both branches; a walk per branch would show up here as
    // repeated commands.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"version", "for-each-ref", "rev-parse", "merge-base", "rev-list"}));

    // Nothing moved: the counts are known.
    EXPECT_EQ(client.branchFacts(fixture.clone.path, "origin/main"), facts);
    // The refs are still listed and resolved, since that is how a moved branch would be noticed.
    // The costly merge-base and rev-list are left out.
    EXPECT_EQ(commands(), (std::vector<std::string>{"for-each-ref", "rev-parse"}));

    // A branch that moves is counted again.
    fixture.sandbox.git(fixture.clone.path, {"checkout", "-q", "topic"});
    // The fixture left main checked out, so the switch above is needed for T4 to land on topic and
    // raise its count from 3 to 4.
    fixture.sandbox.commitFile(fixture.clone.path, "t4", "4", "T4", 1'700'000'500);
    EXPECT_EQ(client.branchFacts(fixture.clone.path, "origin/main").at("topic").ahead, 4);
    EXPECT_EQ(commands(), (std::vector<std::string>{"for-each-ref", "rev-parse", "merge-base", "rev-list"}));
}

// Every branch's counts against the base equal rev-list's own count of that pair, whatever the shape
// of the history: merges both ways, a branch merged into the base, one at the base, one behind only, a
// tip that is the common ancestor of all, and (second round) a branch with no history in common.
TEST(GitClientFacts, BranchCountsMatchRevListForEveryShapeOfHistory) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("shapes");
    const auto& path = repository.path;
    // Creates a branch without checking it out, so the current branch stays as it was.
    auto branch = [&](const std::string& name, const std::string& from) {
        sandbox.git(path, {"branch", name, from});
    };
    int made = 0;
    // Checks the branch out and adds commits, leaving it current; the merges below rely on this to
    // know which branch they merge into. The running number gives each commit its own file name,
    // so no merge can conflict.
    auto onto = [&](const std::string& name, int commits) {
        sandbox.git(path, {"checkout", "-q", name});
        for (int i = 0; i < commits; ++i)
            sandbox.commitFile(path, "file-" + std::to_string(made++), "x", name);
    };
    branch("root-tip", "main");
    onto("main", 2);
    branch("at-base", "main");
    branch("behind", "main");
    branch("diverged", "main");
    branch("merged", "main");
    onto("diverged", 3);
    onto("merged", 2);
    onto("main", 2);
    // Runs on main, which the call above left checked out. --no-ff makes a merge commit, so main
    // gains a second parent line to walk.
    sandbox.git(path, {"merge", "-q", "--no-ff", "-m", "Merge", "merged"});
    onto("diverged", 1);
    // Merges the other way, into diverged. It ends 6 ahead of main (five own commits and this
    // merge) and 1 behind (main's last commit).
    sandbox.git(path, {"merge", "-q", "--no-ff", "-m", "Take main", "main"});
    onto("diverged", 1);
    onto("main", 1);
    sandbox.git(path, {"reset", "-q", "--hard", "HEAD"});
    // main~2 follows first parents past the last commit and the merge. The branch is therefore 0
    // ahead and 4 behind: those two commits and the two that came in from merged.
    sandbox.git(path, {"branch", "-f", "behind", "main~2"});
    sandbox.git(path, {"checkout", "-q", "at-base"});

    // The second round repeats the comparison with a branch that shares no commit with main, so no
    // single ancestor is common to all the branches.
    for (bool withUnrelated : {false, true}) {
        if (withUnrelated) {
            sandbox.git(path, {"checkout", "-q", "--orphan", "unrelated"});
            sandbox.commitFile(path, "other", "o", "Other history");
            // Returns to an ordinary branch; -f lets the checkout throw away whatever the orphan
            // branch left in the index and the folder.
            sandbox.git(path, {"checkout", "-q", "-f", "at-base"});
        }
        GitClient::forgetInstalledVersion();
        GitClient client(std::make_shared<FoundationProcessRunner>(), [] { return true; });
        auto facts = client.branchFacts(path, "main");
        auto names = sandbox.git(path, {"for-each-ref", "--format=%(refname:short)", "refs/heads/"});
        // Equal sizes show that no branch was left out and none was made up; the loop then
        // compares the numbers.
        ASSERT_EQ(facts.size(), GitClient::lines(names).size());
        for (const auto& name : GitClient::lines(names)) {
            // With --left-right --count, rev-list prints main's own commits, a tab, then the
            // branch's own commits. The left number is therefore "behind" and the right one
            // "ahead": for diverged it prints 1 and 6.
            auto counted =
                sandbox.git(path, {"rev-list", "--left-right", "--count", "main...refs/heads/" + name});
            auto tab = counted.find('\t');
            auto behind = std::stoll(counted.substr(0, tab));
            auto ahead = std::stoll(counted.substr(tab + 1));
            EXPECT_EQ(facts.at(name).ahead, ahead) << name << (withUnrelated ? " (with unrelated)" : "");
            EXPECT_EQ(facts.at(name).behind, behind) << name << (withUnrelated ? " (with unrelated)" : "");
        }
    }
}

// No real git runs here: the runner claims version 2.45.1 and answers any other command with a
// ready listing, so /repo need not exist. The counts must come straight from the listing's fourth
// field.
TEST(GitClientFacts, BranchFactsAskForEachRefToCountOnNewerGit) {
    GitClient::forgetInstalledVersion();
    auto runner = std::make_shared<ScriptedRunner>([](const std::vector<std::string>& words) {
        if (words == std::vector<std::string>{"version"})
            return succeeded("git version 2.45.1\n");
        return succeeded("main\trefs/remotes/origin/main\t\t0 2\t1700000000\n"
                         "topic\t\t\t3 1\t1700000400\n");
    });
    GitClient client(runner, [] { return true; });
    auto facts = client.branchFacts("/repo", "origin/main");
    // The fourth field "0 2" gives the base counts, and the empty track text beside a set upstream
    // gives 0 and 0. The topic line has no upstream, so those two counts are unknown.
    EXPECT_EQ(facts.at("main"), (BranchFacts{0, 2, 0, 0, 1'700'000'000}));
    EXPECT_EQ(facts.at("topic"), (BranchFacts{3, 1, std::nullopt, std::nullopt, 1'700'000'400}));
    // This being the last command seen shows that no merge-base or rev-list follows it. The base's
    // name is written into the format itself, so a single call lists and counts.
    EXPECT_EQ(
        runner->seen().back(),
        (std::vector<std::string>{"for-each-ref",
                                  "--format=%(refname:short)\t%(upstream)\t%(upstream:track,nobracket)\t"
                                  "%(ahead-behind:origin/main)\t%(committerdate:unix)",
                                  "refs/heads/"}));
    // Drops the scripted 2.45.1. Otherwise later tests would take it for the version of the
    // installed git.
    GitClient::forgetInstalledVersion();
}

// The fingerprint is text with a "name hash" line per ref, for local and remote branches alike.
// Callers compare it as a whole: equal text means that no listed ref has moved.
TEST(GitClientFacts, RefFingerprintChangesWhenABranchMoves) {
    FactsFixture fixture;
    RecordedClient recorded;
    auto before = recorded.client.refFingerprint(fixture.clone.path);
    EXPECT_NE(before.find("refs/heads/topic " + fixture.sandbox.head(fixture.clone.path, "topic") + "\n"),
              std::string::npos);
    EXPECT_NE(before.find("refs/remotes/origin/main "), std::string::npos);
    EXPECT_EQ(recorded.client.refFingerprint(fixture.clone.path), before);
    // Lands on main, the branch the fixture left checked out, so that ref's line changes.
    fixture.sandbox.commitFile(fixture.clone.path, "m", "m", "M");
    EXPECT_NE(recorded.client.refFingerprint(fixture.clone.path), before);
}

// The .git folders and files are written by hand to show that the answers come from the file
// system. A linked worktree's .git file points into .git/worktrees and shares the main checkout's
// configuration, so it reports that file's date and names that checkout as its owner. A path under
// .git/modules has no owning checkout.
TEST(GitClientFacts, ConfigModifiedAndOwningCheckoutWithoutGit) {
    GitSandbox sandbox;
    auto root = sandbox / "r";
    fs::create_directories(root + "/.git/worktrees/w");
    writeFile(root + "/.git/config", "[core]\n");
    fs::create_directories(sandbox / "w");
    writeFile(sandbox / "w/.git", "gitdir: " + root + "/.git/worktrees/w\n");
    fs::create_directories(sandbox / "sub");
    writeFile(sandbox / "sub/.git", "gitdir: ../r/.git/modules/sub\n");
    // The second number is in microseconds, so this is half a second past 1,600,000,000 and shows
    // that the fraction of the date is kept.
    struct timeval times[2] = {{1'600'000'000, 500'000}, {1'600'000'000, 500'000}};
    ASSERT_EQ(utimes((root + "/.git/config").c_str(), times), 0);

    EXPECT_EQ(GitClient::configModified(root), Date::fromSeconds(1'600'000'000.5));
    EXPECT_EQ(GitClient::configModified(sandbox / "w"), Date::fromSeconds(1'600'000'000.5));
    // The relative gitdir leads to a folder that was never created, so there is no configuration
    // to date and the answer is empty.
    EXPECT_EQ(GitClient::configModified(sandbox / "sub"), std::nullopt);
    EXPECT_EQ(GitClient::configModified(sandbox / "none"), std::nullopt);
    EXPECT_EQ(GitClient::owningCheckout(sandbox / "w"), root);
    EXPECT_EQ(GitClient::owningCheckout(root), std::nullopt);
    EXPECT_EQ(GitClient::owningCheckout(sandbox / "sub"), std::nullopt);
}

TEST(GitClientFacts, DefaultBaseRefIsCachedUntilForgotten) {
    FactsFixture fixture;
    RecordedClient recorded;
    auto& client = recorded.client;
    EXPECT_EQ(client.defaultBaseRef(fixture.clone), "origin/main");
    // A clone gets refs/remotes/origin/HEAD from git, so the first question settles it and no
    // other command runs.
    EXPECT_EQ(recorded.runner->gitWords(), (std::vector<std::vector<std::string>>{
                                               {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}}));

    // Without origin, a local master when there is no main; then from the cache without git.
    auto local = fixture.sandbox.makeRepository("local");
    fixture.sandbox.git(local.path, {"branch", "-m", "main", "master"});
    recorded.runner->clear();
    EXPECT_EQ(client.defaultBaseRef(local), "master");
    // Finding master takes three commands; the repeat below takes none.
    EXPECT_EQ(recorded.runner->gitWords().size(), 3u);
    recorded.runner->clear();
    EXPECT_EQ(client.defaultBaseRef(local), "master");
    EXPECT_TRUE(recorded.runner->commands().empty());

    // A cached none is an answer too.
    fixture.sandbox.git(local.path, {"branch", "-m", "master", "trunk"});
    // The rename happened outside the client, which would go on answering "master" from the shared
    // cache until the path is forgotten.
    RepositoryFacts::shared().forget(local.path);
    EXPECT_EQ(client.defaultBaseRef(local), std::nullopt);
    recorded.runner->clear();
    EXPECT_EQ(client.defaultBaseRef(local), std::nullopt);
    EXPECT_TRUE(recorded.runner->commands().empty());
}

TEST(GitClientFacts, FullNameIsTheRecordedOriginsCachedAgainstTheRecordsDate) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"remote", "add", "origin", "git@github.com:octo/widgets.git"});
    // The record has to be taken before the address is changed below, since it keeps the origin of
    // that moment.
    sandbox.record(repository.path);
    // The agent rewrites the repository's own origin: the name is the record's all the same.
    sandbox.git(repository.path, {"remote", "set-url", "origin", "https://github.com/other-org/private.git"});
    RecordedClient recorded;
    auto& client = recorded.client;
    EXPECT_EQ(client.fullName(repository), "octo/widgets");
    auto reads = recorded.runner->commands().size();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(client.fullName(repository), "octo/widgets");
    // The runner was not cleared, so an unchanged total means that the second answer ran no
    // command.
    EXPECT_EQ(recorded.runner->commands().size(), reads);

    // A change of the record is read again.
    auto mirror = RepositoryMirror::pathFor(MirrorSettings{}, repository.path);
    sandbox.git(mirror, {"config", "remote.origin.url", "git@github.com:octo/gadgets.git"});
    // A date far in the future is sure to differ from the one cached, even if both writes fall
    // within the same tick of the file system's clock.
    struct timeval later[2] = {{4'000'000'000, 0}, {4'000'000'000, 0}};
    ASSERT_EQ(utimes((mirror + "/config").c_str(), later), 0);
    EXPECT_EQ(client.fullName(repository), "octo/gadgets");
    EXPECT_GT(recorded.runner->commands().size(), reads);
}

// The sandbox's own git calls do not go through the recorded runner, so an empty list proves that
// the client ran nothing, neither for a repository with an origin but no record nor for a path
// that does not exist.
TEST(GitClientFacts, FullNameOfARepositoryWithoutARecordRunsNothing) {
    RecordedClient recorded;
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"remote", "add", "origin", "git@github.com:octo/widgets.git"});
    Repository nowhere{"x", sandbox / "nowhere", std::nullopt};
    EXPECT_EQ(recorded.client.fullName(repository), std::nullopt);
    EXPECT_EQ(recorded.client.fullName(nowhere), std::nullopt);
    EXPECT_TRUE(recorded.runner->commands().empty());
}

TEST(GitClientFacts, HashesReflogTipsAndBranchExistence) {
    FactsFixture fixture;
    auto& sandbox = fixture.sandbox;
    RecordedClient recorded;
    auto& client = recorded.client;
    auto topic = sandbox.head(fixture.clone.path, "topic");
    EXPECT_EQ(client.commitHash("topic", fixture.clone.path), topic);
    // Not limited to commits: a tree expression returns the tree's own hash.
    EXPECT_EQ(client.commitHash("topic^{tree}", fixture.clone.path),
              sandbox.head(fixture.clone.path, "topic^{tree}"));
    EXPECT_EQ(client.commitHash("nosuch", fixture.clone.path), std::nullopt);
    // rev-parse has an option of this name that prints a path, so the word must not be answered as
    // if it were a ref.
    EXPECT_EQ(client.commitHash("--git-dir", fixture.clone.path), std::nullopt);
    // rev-parse prints a plain file's name back and succeeds: that is no object name.
    std::ofstream(fixture.clone.path + "/NOTES") << "x";
    EXPECT_EQ(client.commitHash("NOTES", fixture.clone.path), std::nullopt);
    EXPECT_EQ(client.tip("NOTES", fixture.clone.path), std::nullopt);

    // The tip before T3. The branch has moved on, but its reflog still lists this commit.
    auto older = sandbox.head(fixture.clone.path, "topic~1");
    EXPECT_TRUE(client.refWasBranchTip(fixture.clone.path, "topic", older));
    // Created from main, topic once had main's commit as its tip; origin's newer main it never had.
    EXPECT_TRUE(client.refWasBranchTip(fixture.clone.path, "topic", "main"));
    EXPECT_FALSE(client.refWasBranchTip(fixture.clone.path, "topic", "origin/main"));
    // A ref that cannot be resolved and a branch that does not exist both answer no instead of
    // throwing.
    EXPECT_FALSE(client.refWasBranchTip(fixture.clone.path, "topic", "nosuch"));
    EXPECT_FALSE(client.refWasBranchTip(fixture.clone.path, "nobranch", older));

    EXPECT_TRUE(client.branchExists(fixture.clone, "topic"));
    // Only local branches count: origin/main does exist, but as a remote-tracking ref.
    EXPECT_FALSE(client.branchExists(fixture.clone, "origin/main"));
    EXPECT_FALSE(client.branchExists(fixture.clone, "-x"));
}

// A lookup has two layers: an empty result means nothing is remembered for that date, while an
// Answer holding nullopt means "none" was found and remembered. Keeping them apart saves asking
// again for something known to be missing.
TEST(RepositoryFacts, StampedEntriesAnswerOnlyForTheirDate) {
    RepositoryFacts facts;
    auto when = Date::fromSeconds(10);
    // An entry without a date cannot be checked for age, so it never answers.
    facts.rememberName("a/b", "/p", std::nullopt);
    EXPECT_EQ(facts.name("/p", when), std::nullopt);
    facts.rememberName("a/b", "/p", when);
    EXPECT_EQ(facts.name("/p", when), (RepositoryFacts::Answer{"a/b"}));
    // The date must match exactly; a lookup one second later, or without a date, finds nothing.
    EXPECT_EQ(facts.name("/p", Date::fromSeconds(11)), std::nullopt);
    EXPECT_EQ(facts.name("/p", std::nullopt), std::nullopt);
    facts.rememberHeadOwner(std::nullopt, "k", when);
    EXPECT_EQ(facts.headOwner("k", when), (RepositoryFacts::Answer{std::nullopt}));
    facts.rememberBaseRef("origin/main", "/p");
    // Drops the base ref, which carries no date, and leaves the dated name, which a new date makes
    // useless anyway.
    facts.forget("/p");
    EXPECT_EQ(facts.baseRef("/p"), std::nullopt);
    EXPECT_EQ(facts.name("/p", when), (RepositoryFacts::Answer{"a/b"}));
}

} // namespace
