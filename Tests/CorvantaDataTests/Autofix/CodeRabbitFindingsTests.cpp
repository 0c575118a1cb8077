/*
 * Checks how CodeRabbitFeedback::findings cuts the findings section out of a review body and which
 * reviews it refuses. Each row builds one comment with the review helper and expects either the
 * exact text of the section or nothing. The bodies are put together from shared pieces, so the
 * expected text is the same constant that went in.
 */
#include "CorvantaData/Automation/CodeRabbitFeedback.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

const std::string head = "abc123";
const std::string reviewInfo =
    "<details>\n<summary>\xE2\x84\xB9\xEF\xB8\x8F Review info</summary>\nconfig</details>";
// The findings start at the section's summary line, not at its enclosing <details>.
const std::string section = "<summary>\xF0\x9F\xA7\xB9 Nitpick comments (2)</summary>\n"
                            "<blockquote>a.cpp: rename x\nb.cpp: typo</blockquote></details>";
const std::string nitpicks = "<details>\n" + section;

// The defaults describe a review whose findings are accepted, so each row names only what it
// changes.
ReviewComment review(std::string body, std::string kind = "COMMENTED", std::string commit = head,
                     std::string author = "coderabbitai[bot]", std::string authorType = "Bot") {
    ReviewComment comment;
    comment.author = std::move(author);
    comment.authorType = std::move(authorType);
    comment.body = std::move(body);
    comment.kind = std::move(kind);
    comment.nodeID = "PRR_1";
    comment.commit = std::move(commit);
    return comment;
}

} // namespace

TEST(CodeRabbitFindings, Table) {
    struct Case {
        const char* name;
        ReviewComment comment;
        std::optional<std::string> expected;
    };
    // The headline says 0 although two nitpicks follow, so the count in the section's own summary
    // line has to decide.
    const std::string body = "**Actionable comments posted: 0**\n\n" + nitpicks + "\n\n" + reviewInfo;
    // A count of (0) or (01) does not open a section. The login without its suffix is accepted
    // from a Bot and refused from a User, so the name alone is not enough. Stray bytes that are
    // not valid UTF-8 must pass through unchanged.
    const std::vector<Case> cases = {
        {"nitpicks up to the review info", review(body), section},
        {"changes requested", review(body, "CHANGES_REQUESTED"), section},
        {"approved, login without [bot]", review(body, "APPROVED", head, "coderabbitai"), section},
        {"outside diff range section",
         review(
             "x <summary>\xE2\x9A\xA0\xEF\xB8\x8F Outside diff range comments (1)</summary>\nc.cpp: leak\n" +
             reviewInfo),
         "<summary>\xE2\x9A\xA0\xEF\xB8\x8F Outside diff range comments (1)</summary>\nc.cpp: leak"},
        {"no review info: to the end, trimmed", review("intro\n" + nitpicks + "\n  \n"), section},
        {"review info before the section is not its end", review(reviewInfo + "\n" + nitpicks + "\n"),
         section},
        {"older head", review(body, "COMMENTED", "0ld"), std::nullopt},
        {"no commit",
         [&] {
             // The helper takes the commit as a plain string and cannot leave it out, so it is
             // removed afterwards.
             auto c = review(body);
             c.commit.reset();
             return c;
         }(),
         std::nullopt},
        {"zero count", review("<summary>\xF0\x9F\xA7\xB9 Nitpick comments (0)</summary>\nnothing"),
         std::nullopt},
        {"count with leading zero", review("<summary>Nitpick comments (01)</summary>\nx"), std::nullopt},
        {"no findings section", review("**Actionable comments posted: 3**\n" + reviewInfo), std::nullopt},
        {"user named coderabbitai", review(body, "COMMENTED", head, "coderabbitai", "User"), std::nullopt},
        {"other bot", review(body, "COMMENTED", head, "copilot-pull-request-reviewer[bot]"), std::nullopt},
        {"pending review", review(body, "PENDING"), std::nullopt},
        {"plain comment", review(body, ""), std::nullopt},
        {"invalid UTF-8 around the section", review("\xff\xfe " + nitpicks + " \xc3"), section + " \xc3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeRabbitFeedback::findings(c.comment, head), c.expected);
    }
}
