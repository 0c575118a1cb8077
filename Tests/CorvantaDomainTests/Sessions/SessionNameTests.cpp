/*
 * Session names carry their repository, branch and agent as text, and these tests cover building
 * such a name and taking it apart again. SessionName::make slugs the repository and branch and
 * joins the pieces with double hyphens; isCorvanta, repositorySlug and branchSlug split them
 * again. An AgentSession uses this name as its identity, while its status and activity may change.
 */
#include "CorvantaDomain/Sessions/AgentSession.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Text is lower-cased, each run of other characters becomes one hyphen, and hyphens at the ends
// are dropped. So "café" gives "caf", and text with nothing left gives "unnamed".
TEST(SessionName, Slugs) {
    struct Case {
        const char* text;
        std::string slug;
    } cases[] = {
        {"My App (Beta)", "my-app-beta"},
        {"feature/Login_Form", "feature-login-form"},
        {"--already--hyphenated--", "already-hyphenated"},
        {"v1.2.3", "v1-2-3"},
        {"", "unnamed"},
        {"   ", "unnamed"},
        {"/._!?", "unnamed"},
        {"café", "caf"},
        {"cafe\u0301", "caf"},              // decomposed é is canonically é, above "z"
        {"q\u0301x", "q\u0301x"},           // no precomposed form: stays between "q" and "r"
        {"z\u0330", "unnamed"},             // above "z" itself
        {"1\uFE0F\u20E3", "1\uFE0F\u20E3"}, // keycap one lies between "1" and "2"
        {"ÉCOLE", "cole"},
        {"\u0130stanbul", "i\u0307stanbul"}, // İ lower-cases to i with a combining dot
        {"日本語 repo", "repo"},
        {"ｆｕｌｌ", "unnamed"}, // full-width letters are not ASCII
        {"a\r\nb", "a-b"},
    };
    for (auto& c : cases)
        EXPECT_EQ(SessionName::slug(c.text), c.slug) << c.text;

    // Slugs have no length limit: this one has 500 + 1 + 500 characters.
    std::string longName(500, 'x');
    EXPECT_EQ(SessionName::slug(longName + "/" + longName), longName + "-" + longName);
}

// Slugging collapses doubled hyphens, which keeps "--" free to act as the separator. Slugs can't
// be turned back into the original text: "feature/Login" comes back as "feature-login".
TEST(SessionName, MakeAndTakeApart) {
    auto name = SessionName::make("My App", "feature/Login", AgentKind::codexCLI);
    EXPECT_EQ(name, "corvanta--my-app--feature-login--codex");
    EXPECT_TRUE(SessionName::isCorvanta(name));
    EXPECT_EQ(SessionName::repositorySlug(name), "my-app");
    EXPECT_EQ(SessionName::branchSlug(name), "feature-login");
    EXPECT_EQ(SessionName::make("", "***", AgentKind::claudeCode), "corvanta--unnamed--unnamed--claude");
}

// A name needs exactly four non-empty pieces, the first being "corvanta" and the last an agent's
// raw word, with case respected.
TEST(SessionName, Recognition) {
    struct Case {
        const char* name;
        bool corvanta;
    } cases[] = {
        {"corvanta--app--main--claude", true},
        {"corvanta--app--main--codex", true},
        {"corvanta--app---main--codex", true}, // "---" is one separator and a piece "-main"
        {"corvanta--app--claude", false},
        {"corvanta--app--main--x--claude", false},
        {"Corvanta--app--main--claude", false},
        {"other--app--main--claude", false},
        {"corvanta----x--claude", false},
        {"corvanta--app----claude", false},
        {"corvanta--app--main--Claude", false},
        {"corvanta--app--main--", false},
        {"", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(SessionName::isCorvanta(c.name), c.corvanta) << c.name;
        // The slug readers apply the same test, so a foreign name gives nothing instead of a
        // misleading piece.
        if (!c.corvanta) {
            EXPECT_EQ(SessionName::repositorySlug(c.name), std::nullopt) << c.name;
            EXPECT_EQ(SessionName::branchSlug(c.name), std::nullopt) << c.name;
        }
    }
    EXPECT_EQ(SessionName::branchSlug("corvanta--app---main--codex"), "-main");
}

// A missing word and an unknown one both give no activity, so callers need no separate check for
// either.
TEST(AgentActivity, FromQuoltStatus) {
    struct Case {
        std::optional<std::string_view> word;
        std::optional<AgentActivity> activity;
    } cases[] = {
        {"working", AgentActivity::working}, {"idle", AgentActivity::idle}, {"done", AgentActivity::done},
        {"blocked", AgentActivity::blocked}, {"Working", std::nullopt},     {"", std::nullopt},
        {std::nullopt, std::nullopt},        {"waiting", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(agentActivityFromQuoltStatus(c.word), c.activity) << c.word.value_or("(none)");
}

// Lookups by id keep working while a session's activity changes, whereas equality notices the
// change.
TEST(AgentSession, IdentityIsTheName) {
    AgentSession a{"corvanta--a--b--claude", AgentKind::claudeCode,
                   SessionStatus::running,   "%1",
                   AgentActivity::idle,      "1.0"};
    AgentSession b = a;
    b.activity = AgentActivity::working;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

} // namespace
