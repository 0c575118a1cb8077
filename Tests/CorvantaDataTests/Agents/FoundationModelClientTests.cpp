/*
 * Checks how a client turns tasks into prompts for a language model and cleans up what comes back.
 * The static helpers are tested first on plain strings: branch names, the digest of commits, code
 * fences, list markers and descriptions. The later tests send whole tasks through a scripted
 * model, which records each instruction and prompt, so both the text sent and the cleaned answer
 * can be compared. A model that is absent, switched off, failing or without usable text has to
 * give an empty optional, not an exception.
 */
#include "CorvantaData/Agents/FoundationModelClient.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvanta;
using Description = FoundationModelClient::PullRequestDescription;

namespace {

// A model that answers from a script and remembers what it was asked.
class ScriptedModel : public LanguageModel {
public:
    // An empty optional as the answer stands for a model whose generation fails: respond() then
    // throws.
    explicit ScriptedModel(std::optional<std::string> answer, bool available = true)
        : answer_(std::move(answer)), available_(available) {}
    bool isAvailable() const override { return available_; }
    std::string respond(const std::string& instructions, const std::string& prompt) const override {
        // Recorded before the possible throw, so a failed request counts as asked too.
        asked.emplace_back(instructions, prompt);
        if (!answer_)
            throw std::runtime_error("generation failed");
        return *answer_;
    }
    // Mutable because respond() is const in the interface and still has to record.
    mutable std::vector<std::pair<std::string, std::string>> asked;

private:
    std::optional<std::string> answer_;
    bool available_;
};

// The model is shared with the client, so a test that keeps its own pointer can read the recorded
// prompts after the temporary client is gone.
FoundationModelClient client(std::shared_ptr<ScriptedModel> model, bool enabled = true) {
    return FoundationModelClient{enabled, model};
}

TEST(FoundationModelClientTest, BranchNameFromModelAnswer) {
    // Words are lowercased, beyond ASCII too, and joined by underscores; punctuation separates or
    // disappears. Whole words are kept while the name stays within 40: the long example reaches
    // exactly 40 with "for", and "_the" would make it 44. Digits alone give no name.
    struct Case {
        std::string answer;
        std::optional<std::string> expected;
    } cases[] = {
        {"Add login page.", "add_login_page"},
        {"123 456", std::nullopt},
        {"implement the very long feature name for the dashboard",
         "implement_the_very_long_feature_name_for"},
        {"`feature/Fix-Crash` on Start", "feature_fix_crash_on_start"},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmno short",
         std::nullopt}, // a first word over 40 leaves nothing
        {"Übersicht verbessern", "übersicht_verbessern"},
        {"  ", std::nullopt},
        {"v2 api", "v2_api"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoundationModelClient::branchNameFromModelAnswer(c.answer), c.expected) << c.answer;
    EXPECT_EQ(FoundationModelClient::branchNameFromModelAnswer(
                  "implement the very long feature name for the dashboard")
                  ->size(),
              40u);
}

TEST(FoundationModelClientTest, CommitDigest) {
    std::vector<std::string> commits{"Fix a", "Add b\n\nBecause c"};
    // A commit without a body has no block under the details, but the numbering still counts it,
    // so the second commit stays "Commit 2".
    EXPECT_EQ(FoundationModelClient::commitDigest(commits, "feat/x", 8000),
              "Branch: feat/x\n\nSubjects:\nFix a\nAdd b\n\nDetails:\n\nCommit 2:\nAdd b\n\nBecause c");
    EXPECT_EQ(FoundationModelClient::commitDigest(commits, std::nullopt, 8000),
              "Subjects:\nFix a\nAdd b\n\nDetails:\n\nCommit 2:\nAdd b\n\nBecause c");
    // The first block that does not fit ends the details; later, shorter ones are not tried.
    std::vector<std::string> long_{"\n\nEmpty subject", "Big\n" + std::string(100, 'x'), "Small\nok"};
    // The head has 33 characters and the first block 25, which with two line feeds between them
    // makes exactly 60. The blank line and the "Details:" heading are ten more that the limit does
    // not count, so the whole answer is 70 long. The subject is the first line with text, while
    // the block keeps the message's leading blank lines.
    EXPECT_EQ(FoundationModelClient::commitDigest(long_, std::nullopt, 60),
              "Subjects:\nEmpty subject\nBig\nSmall\n\nDetails:\n\nCommit 1:\n\n\nEmpty subject");
    // A head alone over the limit is answered whole, without details.
    EXPECT_EQ(FoundationModelClient::commitDigest({"A long subject\nbody"}, "b", 5),
              "Branch: b\n\nSubjects:\nA long subject");
    // Characters, not bytes, are counted.
    EXPECT_EQ(FoundationModelClient::commitDigest({"é\né"}, std::nullopt, 26),
              "Subjects:\né\n\nDetails:\n\nCommit 1:\né\né");
}

TEST(FoundationModelClientTest, TextCleanUp) {
    // The fence lines go, indented or with a language name, and the text between and after them
    // stays.
    EXPECT_EQ(FoundationModelClient::strippedCodeFences("```markdown\nTitle\n\n  ```\nend"), "Title\n\nend");
    // Of several markers in a row one is kept, with the indentation of the first. A line with a
    // single marker is unchanged.
    struct Marker {
        std::string line, expected;
    } markers[] = {
        {"- - - word", "- word"}, {"  -   - nested", "  - nested"}, {"-- not a marker", "-- not a marker"},
        {"plain", "plain"},       {"\t- tab", "\t- tab"},           {"- ", "- "},
    };
    for (const auto& m : markers)
        EXPECT_EQ(FoundationModelClient::collapsedListMarker(m.line), m.expected) << m.line;

    // The first line with text becomes the title, with its first letter in upper case, and the
    // rest becomes the body. Upper case can lengthen the title, as ß turns into SS. A fence and a
    // bare heading mark leave no title, and so no description.
    struct Case {
        std::string answer;
        std::optional<Description> expected;
    } cases[] = {
        {"# add login\n\n- - wire the form", Description{"Add login", "- wire the form"}},
        {"## **add login**", Description{"**add login", ""}},
        {"```\n\"émettre l'avis\"\n- one\n  - - two\n```\n", Description{"Émettre l'avis", "- one\n  - two"}},
        {"ßtraße", Description{"SStraße", ""}},
        {"  \n```\n# \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoundationModelClient::pullRequestDescriptionFromModelAnswer(c.answer), c.expected)
            << c.answer;
}

TEST(FoundationModelClientTest, TasksAskTheModelAndCleanItsAnswers) {
    auto model = std::make_shared<ScriptedModel>("\n  Add the login form\n\nUsers asked for it.\n\n");
    EXPECT_EQ(client(model).commitMessage("diff --git a/x b/x\n"),
              "Add the login form\n\nUsers asked for it.");
    // back() is the latest request, so these checks have to follow the call they belong to, before
    // the model is asked again.
    EXPECT_EQ(model->asked.back().first, FoundationModelClient::commitMessageInstructions);
    EXPECT_EQ(model->asked.back().second, "diff --git a/x b/x\n");

    std::string task(600, 'x');
    EXPECT_EQ(client(std::make_shared<ScriptedModel>("Fix login")).branchName(task), "fix_login");
    // The cut falls after a character of two code points, not inside it.
    std::string longTask(499, 'y');
    // The 499 letters and the accented character make 500, the length at which the task is cut, so
    // the trailing "zzz" is not sent. The returned name is of no interest here, just the recorded
    // prompt.
    client(model).branchName(longTask + "\u00e9\u0301zzz");
    EXPECT_EQ(model->asked.back().second, longTask.append("\u00e9\u0301"));
    EXPECT_EQ(model->asked.back().first, FoundationModelClient::branchNameInstructions);

    auto description = std::make_shared<ScriptedModel>("add login\n\n- wire the form");
    EXPECT_EQ(client(description).pullRequestDescription({"Fix a"}, "feat/x"),
              (Description{"Add login", "- wire the form"}));
    // The prompt is the commit digest; the only commit has no body, so there are no details.
    EXPECT_EQ(description->asked.back().second, "Branch: feat/x\n\nSubjects:\nFix a");
    EXPECT_EQ(description->asked.back().first, FoundationModelClient::pullRequestInstructions);

    auto filled = std::make_shared<ScriptedModel>("```md\n## Summary\nDone\n```");
    // The template is one character over its limit of 8000, and the last one is cut. The answer
    // loses its fences but keeps its heading, unlike a pull request title.
    EXPECT_EQ(client(filled).filledTemplate({"Fix a"}, std::string(8001, 't')), "## Summary\nDone");
    EXPECT_EQ(filled->asked.back().second, "Subjects:\nFix a\n\nTemplate:\n\n" + std::string(8000, 't'));
    EXPECT_EQ(filled->asked.back().first, FoundationModelClient::templateInstructions);
}

TEST(FoundationModelClientTest, NothingWithoutAModelOrAnAnswer) {
    FoundationModelClient platform; // this platform has no on-device model
    EXPECT_FALSE(platform.isAvailable());
    EXPECT_EQ(platform.branchName("Add a login page"), std::nullopt);
    EXPECT_EQ(platform.commitMessage("diff"), std::nullopt);
    EXPECT_EQ(platform.pullRequestDescription({"Fix a"}, "b"), std::nullopt);
    EXPECT_EQ(platform.filledTemplate({"Fix a"}, "## Summary"), std::nullopt);

    auto working = std::make_shared<ScriptedModel>("Fix login");
    EXPECT_TRUE(client(working).isAvailable());
    // The setting and the model must both allow it: either one alone being off makes the client
    // unavailable.
    EXPECT_FALSE(client(working, false).isAvailable());
    EXPECT_FALSE(client(std::make_shared<ScriptedModel>("Fix login", false)).isAvailable());
    EXPECT_EQ(client(working, false).branchName("task"), std::nullopt);
    EXPECT_EQ(client(std::make_shared<ScriptedModel>("Fix login", false)).branchName("task"), std::nullopt);
    EXPECT_TRUE(working->asked.empty()); // switched off: the model is not touched
    // The scripted model throws here, and the client answers nothing instead of passing the
    // exception on.
    EXPECT_EQ(client(std::make_shared<ScriptedModel>(std::nullopt)).commitMessage("diff"), std::nullopt);
    EXPECT_EQ(client(std::make_shared<ScriptedModel>(" \n\n ")).commitMessage("diff"), std::nullopt);
    // The answer is not empty as it arrives, but nothing is left of it once the fences are
    // stripped.
    EXPECT_EQ(client(std::make_shared<ScriptedModel>("```\n```")).filledTemplate({}, "t"), std::nullopt);
}

} // namespace
