// Find in the diff through the review model: the query assignment rebuilds the targets, the current
// target follows the growing query, steps wrap, and the summary and ranges follow the query.

#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::ReviewRig;

namespace {

// Every hunk holds one line, so a target such as "src/a.c#2" stands for exactly one text. The
// texts cover context, deletion and addition, and "ALP" is there for matching without regard to
// case.
std::vector<DiffFile> files() {
    auto hunk = [](std::vector<DiffLine> lines) { return DiffHunk{1, 1, std::move(lines)}; };
    using K = DiffLine::Kind;
    return {DiffFile("src/a.c", {hunk({{K::context, "alpha beta"}}), hunk({{K::deletion, "gamma"}}),
                                 hunk({{K::addition, "alphabet"}})}),
            DiffFile("b.txt", {hunk({{K::addition, "ALP"}})})};
}

TEST(ReviewFind, TheQueryFindsHunksAndTheCurrentOneStepsWithWrapAround) {
    ReviewRig rig;
    auto model = rig.model("/tmp/corvanta-review/find");
    model->setFiles(files());
    // Without a query the summary is empty; "No matches" is kept for a query that finds nothing.
    EXPECT_EQ(model->findSummary(), "");
    EXPECT_EQ(model->currentFindTarget(), std::nullopt);

    model->setFindQuery("alp");
    // "alp" is in hunks 0 and 2 of src/a.c and in b.txt, the context line and the capitals
    // included; "gamma" is passed over.
    EXPECT_EQ(model->findTargets().size(), 3u);
    EXPECT_EQ(model->findSummary(), "1 of 3");
    EXPECT_EQ(model->currentFindTarget(), "src/a.c#0");
    struct Step {
        std::int64_t by;
        const char* target;
        const char* summary;
    };
    for (auto step : {Step{1, "src/a.c#2", "2 of 3"}, Step{1, "b.txt#0", "3 of 3"},
                      Step{1, "src/a.c#0", "1 of 3"}, Step{-1, "b.txt#0", "3 of 3"}}) {
        model->moveFind(step.by);
        EXPECT_EQ(model->currentFindTarget(), step.target) << step.by;
        EXPECT_EQ(model->findSummary(), step.summary) << step.by;
    }

    // Typing on keeps the current hunk while it still holds the query.
    model->moveFind(-1);
    ASSERT_EQ(model->currentFindTarget(), "src/a.c#2");
    // Only "alphabet" holds the longer query, so the same hunk goes from 2 of 3 to 1 of 1.
    model->setFindQuery("alphab");
    EXPECT_EQ(model->currentFindTarget(), "src/a.c#2");
    EXPECT_EQ(model->findSummary(), "1 of 1");

    // Each range is a start and a length: "Alphabet " takes nine characters, so the second match
    // starts at 9.
    EXPECT_EQ(model->findRanges("Alphabet alphab"), (std::vector<TextRange>{{0, 6}, {9, 6}}));
    model->setFindQuery("zzz");
    EXPECT_EQ(model->findSummary(), "No matches");
    model->setFindQuery("");
    EXPECT_TRUE(model->findTargets().empty());
    EXPECT_TRUE(model->findRanges("alpha").empty());
}

TEST(ReviewFind, AssigningTheSameQueryAgainRebuildsTheTargetsForNewFiles) {
    ReviewRig rig;
    auto model = rig.model("/tmp/corvanta-review/find-again");
    model->setFindQuery("gamma");
    EXPECT_EQ(model->findSummary(), "No matches");
    model->setFiles(files());
    // The text is unchanged but the files are not, so assigning an equal query must not be skipped
    // as a no-op.
    model->setFindQuery("gamma");
    EXPECT_EQ(model->currentFindTarget(), "src/a.c#1");
}

} // namespace
