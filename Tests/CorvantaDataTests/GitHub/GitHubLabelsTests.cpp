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

// The filter prints one name per line, so names that contain spaces stay whole.
const Words labelWords{"label", "list", "--json", "name", "--limit", "200", "--jq", ".[].name"};

// Sorting goes by character code: a leading space comes before capitals, and capitals before small
// letters. The space is kept as part of the name. Empty output is an empty list, which differs
// from the nullopt of a failed run.
TEST(GitHubLabelsTests, readsTheRepositorysLabelNamesSorted) {
    struct Case {
        std::string output;
        int status;
        std::optional<Words> labels;
    };
    const std::vector<Case> cases{
        {"docs\nAlpha\n good first issue\nchore\n", 0, Words{" good first issue", "Alpha", "chore", "docs"}},
        {"", 0, Words{}},
        {"docs\n", 1, std::nullopt},
    };
    for (const auto& [output, status, labels] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(labelWords, output, status);
        EXPECT_EQ(standIn.client().labels(repository), labels) << output;
    }
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    EXPECT_EQ(offline.client(false).labels(offlineRepository), std::nullopt);
}

TEST(GitHubLabelsTests, changesLabelsInOneRun) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // Each "*" matches one word, so four of them cover two pairs of flag and label.
    standIn.answer({"pr", "edit", "12", "*", "*", "*", "*"}, "");
    standIn.answer({"pr", "edit", "13", "*", "*", "*", "*"}, "");

    standIn.client().editLabels(repository, 12, {"docs"}, {"wontfix"});
    standIn.client().editLabels(repository, 13, {"docs", "good first issue"}, {});

    // The flag is repeated for each label, and additions come before removals.
    EXPECT_EQ(standIn.arguments(),
              (std::vector<Words>{
                  {"pr", "edit", "12", "--add-label", "docs", "--remove-label", "wontfix"},
                  {"pr", "edit", "13", "--add-label", "docs", "--add-label", "good first issue"},
              }));
    EXPECT_THROW(standIn.client(false).editLabels(repository, 12, {"docs"}, {}), OfflineError);
}

TEST(GitHubLabelsTests, editsALongBodyThroughAPrivateFileThatIsThenGone) {
    testing::TemporaryDirectory temporary;
    // The optional keeps an unset TMPDIR apart from a set one, so the last line can restore either
    // state.
    auto saved = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    setenv("TMPDIR", temporary.string().c_str(), 1);
    auto bodyFiles = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            count += entry.path().filename().string().starts_with("corvanta-pr-body-");
        return count;
    };

    GhStandIn standIn;
    auto repository = standIn.repository();
    // The file's path is not known beforehand, hence the wildcard.
    standIn.answer({"pr", "edit", "12", "--title", "Cache the listing", "--body-file", "*"}, "");
    standIn.answer({"pr", "edit", "13", "--title", "", "--body-file", "*"}, "", 1,
                   "GraphQL: Body is too long");
    std::string body;
    // At least 204,800 bytes, more than Linux accepts as a single argument. The quotes, $() and
    // backquotes would come out changed if a shell ever expanded the text.
    while (body.size() < 200 * 1024)
        body += "A line of the description, with \"quotes\", $(no expansion) and `code`.\n";

    standIn.client().editPullRequest(repository, 12, "Cache the listing", body);
    EXPECT_THROW(standIn.client().editPullRequest(repository, 13, "", "x\ny"), CommandError);

    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].body, body);
    EXPECT_EQ(runs[0].mode, "600");
    EXPECT_EQ(runs[1].body, "x\ny");
    // The second edit threw, so this also covers removal of the file after a failure.
    EXPECT_EQ(bodyFiles(), 0u);
    saved ? setenv("TMPDIR", saved->c_str(), 1) : unsetenv("TMPDIR");
}

} // namespace
} // namespace corvanta
