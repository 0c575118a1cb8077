/*
 * Runs the branch operations on throwaway repositories and checks which commits count as a
 * branch's own and what text passes to and from the language model. The span tests read tips from
 * the rig before or after moving branches, then compare them with the resolved range, the commit
 * count and the messages. The draft tests put a fake model into the rig's summariser, so the exact
 * instructions and prompt can be compared. A model that is switched off or missing must yield an
 * absent draft, not an error.
 */
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Words = std::vector<std::string>;

// A model that answers one text and remembers what it was asked.
class FakeModel : public LanguageModel {
public:
    explicit FakeModel(std::string answer) : answer_(std::move(answer)) {}
    bool isAvailable() const override { return true; }
    std::string respond(const std::string& instructions, const std::string& prompt) const override {
        asked.emplace_back(instructions, prompt);
        return answer_;
    }
    // Mutable because respond is const in the interface yet has to record each call.
    mutable std::vector<std::pair<std::string, std::string>> asked;

private:
    std::string answer_;
};

// The first `count` code points of UTF-8 text.
std::string firstCodePoints(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        // Bytes of the form 10xxxxxx continue a code point, so they are taken along with its first
        // byte and the cut never splits a character: one code point of "éx" is two bytes. A text
        // shorter than the count comes back whole.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

TEST(CommitSpanTest, TheBranchsOwnCommitsSinceItLeftTheDefaultBranch) {
    BranchRig rig;
    // Read before main moves on, since this tip is the point where the branch leaves and so the
    // start of its span.
    auto left = rig.tip("main");
    rig.branch("feature");
    rig.commit("feature");
    // Origin moves on after the branch left it; its new commit is not the branch's.
    rig.checkout("main");
    rig.commit("main");
    rig.git({"push", "-q", "origin", "main"});
    rig.checkout("feature");

    EXPECT_EQ(rig.ops.resolvedSpan(rig.worktree()), left + "..HEAD");
    // The rig's branch call adds a commit of its own, so this is one from there and one from the
    // commit call. The messages come oldest first.
    EXPECT_EQ(rig.ops.commitCount(rig.worktree()), 2);
    EXPECT_EQ(rig.ops.commitMessages(rig.worktree()), (Words{"Add feature-1.txt", "Add feature-2.txt"}));
    // An explicit range starting at origin/HEAD has that start replaced by the merge base too.
    // Main was just pushed, so the merge base is main's own tip and the span is empty.
    EXPECT_EQ(rig.ops.resolvedSpan(rig.worktree(), "origin/HEAD..main"), rig.tip("main") + "..main");
}

TEST(CommitSpanTest, WithoutOriginsHeadOriginsDefaultBranchIsUsed) {
    BranchRig rig;
    // Without this ref git cannot resolve origin/HEAD, so the first merge-base fails and a second
    // one tries origin/main.
    rig.git({"remote", "set-head", "origin", "--delete"});
    auto published = rig.tip("main");
    rig.commit("unpublished"); // local main is ahead of origin's
    rig.branch("feature");
    rig.forgetCommands();

    EXPECT_EQ(rig.ops.resolvedSpan(rig.worktree()), published + "..HEAD");
    EXPECT_EQ(rig.commands("merge-base"), (std::vector<Words>{{"merge-base", "origin/HEAD", "HEAD"},
                                                              {"merge-base", "origin/main", "HEAD"}}));
    // The commit made on local main counts as well as the branch's own, because the span starts at
    // what origin has, not at local main.
    EXPECT_EQ(rig.ops.commitCount(rig.worktree()), 2);
}

TEST(CommitSpanTest, OtherRangesAndUnrelatedHistory) {
    BranchRig rig;
    rig.forgetCommands();
    // A range that does not start at origin/HEAD passes through untouched, even though neither end
    // exists here.
    EXPECT_EQ(rig.ops.resolvedSpan(rig.worktree(), "abc..def"), "abc..def");
    EXPECT_TRUE(rig.commands("merge-base").empty());

    // An orphan branch shares no commit with origin, so there is no merge base. The span is
    // absent, and the count and messages come back empty instead of failing.
    rig.git({"checkout", "-q", "--orphan", "lonely"});
    rig.commit("lonely");
    EXPECT_EQ(rig.ops.resolvedSpan(rig.worktree()), std::nullopt);
    EXPECT_EQ(rig.ops.commitCount(rig.worktree()), 0);
    EXPECT_EQ(rig.ops.commitMessages(rig.worktree()), Words{});
}

class DraftedTextTest : public ::testing::Test {
protected:
    BranchRig rig;
    // The blanks around the answer must be trimmed from the draft, while the blank line between
    // subject and body has to stay.
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>("  Explain the change\n\nBecause.\n\n");

    void SetUp() override { rig.ops.summariser.model = model; }
};

TEST_F(DraftedTextTest, CommitMessageFromTheFirst8000CharactersOfTheDiff) {
    EXPECT_EQ(rig.ops.draftCommitMessage(rig.path), std::nullopt);
    EXPECT_TRUE(model->asked.empty()); // nothing to describe

    std::string line(99, 'x');
    std::string content;
    for (int i = 0; i < 100; ++i)
        content += "é" + line + "\n"; // 10100 characters in 10200 bytes
    testing::writeFile(rig.path + "/README", content);
    testing::writeFile(rig.path + "/NEW.txt", content);
    // Taken through the same client, so the expected prompt can be cut from the very text the
    // draft is made from.
    auto diff = rig.ops.git.uncommittedDiff(rig.path, false, "HEAD");
    ASSERT_LT(firstCodePoints(diff, 20000).size(), diff.size()) << "a diff of over 20000 characters";

    EXPECT_EQ(rig.ops.draftCommitMessage(rig.path), "Explain the change\n\nBecause.");
    ASSERT_EQ(model->asked.size(), 1u);
    EXPECT_EQ(
        model->asked[0].first,
        "Summarise this git diff as a commit message: a sentence-case imperative subject under fifty "
        "characters, then a blank line, then one short paragraph on why. No conventional-commit prefix, "
        "no quotes, no code fences. Answer with the message alone.");
    EXPECT_EQ(model->asked[0].second, firstCodePoints(diff, 8000));
    // README's new lines alone exceed 8000 characters, so the untracked file has to be named ahead
    // of their end to survive the cut.
    EXPECT_NE(model->asked[0].second.find("NEW.txt"), std::string::npos) << "untracked files count";
}

TEST_F(DraftedTextTest, PullRequestDescriptionAndTemplate) {
    // The heading marks must not reach the title, and neither the empty second line nor the final
    // newline may reach the body.
    auto described = std::make_shared<FakeModel>("## Add the widget\n\n- Draw it\n- Test it\n");
    rig.ops.summariser.model = described;
    Words commits{"Add widget\n\nIt draws.", "Test widget"};
    auto description = rig.ops.draftPullRequestDescription(commits, "widget");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->title, "Add the widget");
    EXPECT_EQ(description->body, "- Draw it\n- Test it");
    ASSERT_EQ(described->asked.size(), 1u);
    EXPECT_EQ(described->asked[0].first,
              "Draft a pull request description from the git branch name and commits given: every subject is "
              "listed first, then each commit's full message while space allows. Synthesise from all of it "
              "rather than copying: never repeat commit lines verbatim and never write one dash per commit. "
              "Answer with the title on the first line: one imperative, sentence case summary of the whole "
              "branch, under 51 characters, no trailing full stop. Leave the second line empty, then "
              "summarise what changed and why across the whole branch as a dash list, grouping related work, "
              "with every line under 73 characters. Answer with the title and body alone.");
    // The expected prompt comes from the same digest function, so this pins the branch name and
    // the limit passed to it, not the digest's layout.
    EXPECT_EQ(described->asked[0].second, FoundationModelClient::commitDigest(commits, "widget", 8000));

    EXPECT_TRUE(rig.ops.fillPullRequestTemplate(commits, "## Why\n"));
    EXPECT_EQ(described->asked.size(), 2u);
}

TEST_F(DraftedTextTest, WithoutAModelEveryDraftIsAbsent) {
    // Gives the commit message something to describe, so its absence comes from the missing model
    // and not from a clean worktree.
    testing::writeFile(rig.path + "/README", "changed\n");
    const Words commits{"Add widget"};
    // Captures by reference, so the second call sees the summariser that was replaced in between.
    auto expectNothing = [&](const char* why) {
        EXPECT_EQ(rig.ops.draftCommitMessage(rig.path), std::nullopt) << why;
        EXPECT_EQ(rig.ops.draftPullRequestDescription(commits, "widget"), std::nullopt) << why;
        EXPECT_EQ(rig.ops.fillPullRequestTemplate(commits, "## Why\n"), std::nullopt) << why;
    };
    rig.ops.summariser.isEnabled = false;
    expectNothing("switched off");
    EXPECT_TRUE(model->asked.empty());

    // On this platform there is no on-device model.
    rig.ops.summariser = FoundationModelClient{};
    expectNothing("unavailable");
}

TEST(DefaultEffortTest, EachAgentsOwn) {
    EXPECT_EQ(BranchOperations::defaultEffort(AgentKind::claudeCode), "high");
    EXPECT_EQ(BranchOperations::defaultEffort(AgentKind::codexCLI), "medium");
}

} // namespace
} // namespace corvanta
