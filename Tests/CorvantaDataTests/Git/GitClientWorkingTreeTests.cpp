/*
 * Checks the questions the client answers about a working tree without changing it: whether it is
 * dirty, how far it is ahead or behind, what a tracked file holds, which lines changed and when
 * the last commit was made. Tests with a GitSandbox run real git and, where the exact command
 * matters, compare the last words the recording runner saw. Parsing rules are tested apart from
 * git, through scripted output or the static changedLines. A small test of HostFactsCache closes
 * the file.
 */
#include "CorvantaData/Git/HostFactsCache.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

TEST(GitClientWorkingTree, DirtyState) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    EXPECT_FALSE(recorded.client.isDirty(repository.path));
    // An untracked file alone is enough to count as dirty.
    writeFile(repository.path + "/untracked", "x");
    EXPECT_TRUE(recorded.client.isDirty(repository.path));
    // Outside a repository the answer is false, not an exception.
    EXPECT_FALSE(recorded.client.isDirty(sandbox.folder().string()));
}

TEST(GitClientWorkingTree, AheadBehindAgainstABase) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"checkout", "-q", "-b", "topic"});
    // topic gains A and B while main gains C after the fork, so topic is two ahead and one behind.
    sandbox.commitFile(repository.path, "a", "1", "A");
    sandbox.commitFile(repository.path, "b", "2", "B");
    sandbox.git(repository.path, {"checkout", "-q", "main"});
    sandbox.commitFile(repository.path, "c", "3", "C");
    sandbox.git(repository.path, {"checkout", "-q", "topic"});
    RecordedClient recorded;
    EXPECT_EQ(recorded.client.aheadBehind(repository.path, "main"), (GitClient::AheadBehind{2, 1}));
    // In main...HEAD the left side is main, so git prints the behind count first, here 1 and then
    // 2. The result holds them the other way round.
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (std::vector<std::string>{"rev-list", "--left-right", "--count", "main...HEAD"}));
    EXPECT_EQ(recorded.client.aheadBehind(repository.path, "nosuch"), std::nullopt);
    // A base that looks like an option gives no answer, just like an unknown branch.
    EXPECT_EQ(recorded.client.aheadBehind(repository.path, "--all"), std::nullopt);
}

TEST(GitClientWorkingTree, AheadBehindReadsTheFirstTwoIntegers) {
    // The path is never visited, as the runner replies with fixed text. Left 3 and right 5 become
    // ahead 5 and behind 3; a single number below yields no result.
    GitClient client(std::make_shared<ScriptedRunner>([](const auto&) { return succeeded("3\t5\n"); }),
                     [] { return true; });
    EXPECT_EQ(client.aheadBehind("/", "main"), (GitClient::AheadBehind{5, 3}));
    GitClient single(std::make_shared<ScriptedRunner>([](const auto&) { return succeeded("3\n"); }),
                     [] { return true; });
    EXPECT_EQ(single.aheadBehind("/", "main"), std::nullopt);
}

TEST(GitClientWorkingTree, TrackedFile) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.commitFile(repository.path, "empty", "", "Empty");
    // The length is given because the bytes include a zero, at which a plain C string would end.
    sandbox.commitFile(repository.path, "binary", std::string("\xff\xfe\x00\x01", 4), "Binary");
    writeFile(repository.path + "/README", "changed\n");
    writeFile(repository.path + "/new", "new\n");
    RecordedClient recorded;
    auto& client = recorded.client;
    // The answer is the committed text, not the changed text on disk.
    EXPECT_EQ(client.trackedFile(repository.path, "README"), "hello\n");
    EXPECT_EQ(client.trackedFile(repository.path, "new"), std::nullopt);
    // An empty tracked file gives the same answer as an untracked or binary one, so callers cannot
    // tell these apart by the result.
    EXPECT_EQ(client.trackedFile(repository.path, "empty"), std::nullopt);
    EXPECT_EQ(client.trackedFile(repository.path, "binary"), std::nullopt);
}

TEST(GitClientWorkingTree, TrackedFileHoldingTheReplacementCharacterIsText) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    struct Case {
        std::string name, content;
        std::optional<std::string> expected;
    } cases[] = {
        {"replacement", "caf\xEF\xBF\xBD\n", "caf\xEF\xBF\xBD\n"}, // valid UTF-8 that names U+FFFD
        {"latin1", "caf\xE9\n", std::nullopt},                     // not UTF-8
        {"both", "\xEF\xBF\xBD \xE9\n", std::nullopt},
    };
    for (const auto& c : cases)
        sandbox.commitFile(repository.path, c.name, c.content, c.name);
    // A decoder that replaces bad bytes also produces U+FFFD, so finding that character in decoded
    // text does not prove the file was binary. The cases need a decision on the raw bytes.
    GitClient client(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    for (const auto& c : cases)
        EXPECT_EQ(client.trackedFile(repository.path, c.name), c.expected) << c.name;
}

TEST(GitClientWorkingTree, ChangedLinesOfHunkHeaders) {
    struct Case {
        const char* diff;
        LineNumberSet lines;
    };
    const Case cases[] = {
        {"@@ -10,0 +11,2 @@", {11, 12}},
        {"@@ -5,3 +4,0 @@", {4}},
        {"@@ -1,2 +0,0 @@", {1}},
        {"@@ -7 +7 @@", {7}},
        {"@@ -7,2 +7,x @@", {7}},
        {"@@ -7,2 @@", {}},
        {"@@ -1 +a,2 @@", {}},
        {"@@ -1 +3,-2 @@", {}},
        {"text with @@ -1 +1 @@ inside", {}},
        {"diff --git a/f b/f\n@@ -1 +1 @@ ctx\n-old\n+new\n@@ -9,0 +20,3 @@\n+x", {1, 20, 21, 22}},
        // Ranges past the largest line number, or longer than the diff could show, are made up.
        {"@@ -1 +9223372036854775807,2 @@\n+a\n+b\n", {}},
        {"@@ -1 +9223372036854775806,2 @@\n+a\n+b\n", {9223372036854775806, 9223372036854775807}},
        {"@@ -1 +1,50000000 @@\n+a\n", {}},
        {"@@ -1 +1,9223372036854775807 @@", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitClient::changedLines(c.diff), c.lines) << c.diff;
}

TEST(GitClientWorkingTree, ALongHunkIsOneRange) {
    const std::int64_t count = 200'000;
    std::string diff = "@@ -0,0 +1," + std::to_string(count) + " @@\n";
    // The body has to be really this long, because a count larger than the diff could show is
    // rejected.
    for (std::int64_t i = 0; i < count; ++i)
        diff += "+\n";
    auto lines = GitClient::changedLines(diff);
    EXPECT_EQ(lines.size(), static_cast<std::uint64_t>(count));
    // The lines are held as one range with both ends included, not as 200,000 entries.
    EXPECT_EQ(lines.ranges(), (std::vector<LineNumberSet::Range>{{1, count}}));
    EXPECT_TRUE(lines.contains(count));
    EXPECT_FALSE(lines.contains(count + 1));
}

TEST(GitClientWorkingTree, ChangedLineNumbersOfAWorkingFile) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.commitFile(repository.path, "f.txt", "1\n2\n3\n4\n5\n", "Lines");
    RecordedClient recorded;
    auto& client = recorded.client;
    EXPECT_TRUE(client.changedLineNumbers(repository.path, "f.txt").empty());
    writeFile(repository.path + "/f.txt", "1\nTWO\n3\n4\n5\n6\n7\n");
    EXPECT_EQ(client.changedLineNumbers(repository.path, "f.txt"), (LineNumberSet{2, 6, 7}));
    // With --unified=0 the hunk headers cover changed lines without context, which the line
    // numbers rely on. --no-ext-diff and --no-textconv keep a user's configuration from replacing
    // the output format.
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (std::vector<std::string>{"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty",
                                        "HEAD", "--unified=0", "--", "f.txt"}));
    EXPECT_TRUE(client.changedLineNumbers(sandbox.folder().string(), "f.txt").empty());
}

TEST(GitClientWorkingTree, ChangedLineNumbersTakeTheFileNameLiterally) {
    for (std::string name : {":!x", "*", ":(top)"}) {
        SCOPED_TRACE(name);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        sandbox.commitFile(repository.path, name, "a\nb\n", "Picked");
        sandbox.commitFile(repository.path, "other.txt", "1\n2\n3\n4\n5\n", "Other");
        writeFile(repository.path + "/" + name, "a\nB\n");
        writeFile(repository.path + "/other.txt", "1\n2\n3\nfour\nfive\n");
        GitClient client(std::make_shared<FoundationProcessRunner>(), [] { return true; });
        EXPECT_EQ(client.changedLineNumbers(repository.path, name), (LineNumberSet{2}));
    }
}

TEST(GitClientWorkingTree, LastCommitDate) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.commitFile(repository.path, "x", "x", "Dated", 1'700'000'123);
    auto empty = sandbox / "empty";
    std::filesystem::create_directories(empty);
    sandbox.git(empty, {"init", "-q"});
    RecordedClient recorded;
    EXPECT_EQ(recorded.client.lastCommitDate(repository.path), 1'700'000'123);
    // A repository without commits has no date to report, and the answer is 0 instead of an error.
    EXPECT_EQ(recorded.client.lastCommitDate(empty), 0);
}

TEST(GitClientWorkingTree, UpstreamCounts) {
    GitSandbox sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    auto seed = sandbox.makeRepository("seed");
    sandbox.git(seed.path, {"remote", "add", "origin", remote});
    sandbox.git(seed.path, {"push", "-q", "origin", "main"});
    auto clone = sandbox.cloneRepository(remote, "clone");
    RecordedClient recorded;
    auto& client = recorded.client;
    EXPECT_EQ(client.aheadOfUpstream(clone.path), 0);
    EXPECT_EQ(client.behindUpstream(clone.path), 0);
    sandbox.commitFile(clone.path, "a", "a", "A");
    sandbox.commitFile(clone.path, "b", "b", "B");
    sandbox.commitFile(seed.path, "c", "c", "C");
    sandbox.git(seed.path, {"push", "-q", "origin", "main"});
    // The counts compare with the clone's remote-tracking branch, so the commit pushed from seed
    // becomes visible only after this fetch.
    sandbox.git(clone.path, {"fetch", "-q"});
    EXPECT_EQ(client.aheadOfUpstream(clone.path), 2);
    EXPECT_EQ(client.behindUpstream(clone.path), 1);
    // seed pushed without setting an upstream, so there is no number, which differs from a count
    // of 0.
    EXPECT_EQ(client.aheadOfUpstream(seed.path), std::nullopt);
    auto words = recorded.runner->gitWords();
    // The last three calls belong to the last three questions; the failed one for seed is the
    // final entry, so the clone's two stand before it.
    EXPECT_EQ(words[words.size() - 3],
              (std::vector<std::string>{"rev-list", "--count", "@{upstream}..HEAD"}));
    EXPECT_EQ(words[words.size() - 2],
              (std::vector<std::string>{"rev-list", "--count", "HEAD..@{upstream}"}));
}

TEST(HostFactsCache, StoresAndReplacesByPath) {
    HostFactsCache cache;
    EXPECT_EQ(cache.facts("/h"), std::nullopt);
    cache.store("/h", HostFacts{true, "main", true, 2});
    // The second store replaces the whole record. Nothing of the first, such as "main" or 2, is
    // merged into it.
    cache.store("/h", HostFacts{false, "", false, std::nullopt});
    EXPECT_EQ(cache.facts("/h"), (HostFacts{false, "", false, std::nullopt}));
}

} // namespace
