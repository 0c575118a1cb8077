#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/StackSelection.h"
#include "CorvantaDomain/Repositories/StackStanding.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(BranchStack, Parent) {
    BranchStack five{"main", {"a", "b", "c", "d", "e"}, "c", std::nullopt};
    BranchStack twice{"main", {"a", "b", "a", "c"}, "c", std::nullopt};
    BranchStack single{"main", {"a"}, "a", std::nullopt};
    BranchStack noBase{std::nullopt, {"a", "b"}, "b", std::nullopt};
    struct Case {
        const BranchStack* stack;
        const char* branch;
        std::optional<std::string> parent;
    } cases[] = {
        {&five, "c", "b"},          {&five, "a", "main"},         {&five, "main", std::nullopt},
        {&five, "x", std::nullopt}, {&twice, "a", "main"},        {&twice, "c", "a"},
        {&single, "a", "main"},     {&noBase, "a", std::nullopt}, {&noBase, "b", "a"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.stack->parent(c.branch), c.parent) << c.branch;
    EXPECT_TRUE(five.isStacked());
    EXPECT_FALSE(single.isStacked());
}

TEST(BranchStack, Json) {
    BranchStack stack{"main", {"a", "feature/b"}, "a", "The stack crosses forks."};
    EXPECT_EQ(branchStackFromJson(json::parse(json::dump(toJson(stack)))), stack);
    EXPECT_EQ(json::dump(toJson(BranchStack{std::nullopt, {"a"}, "a", std::nullopt})),
              R"({"branches":["a"],"checkedOut":"a"})");
    auto read = branchStackFromJson(json::parse(R"({"branches":[],"checkedOut":"x","base":null})"));
    EXPECT_EQ(read, (BranchStack{std::nullopt, {}, "x", std::nullopt}));
    const char* bad[] = {R"({"checkedOut":"x"})", R"({"branches":[]})",
                         R"({"branches":[1],"checkedOut":"x"})",
                         R"({"branches":[],"checkedOut":"x","base":3})"};
    for (const char* text : bad)
        EXPECT_THROW(branchStackFromJson(json::parse(text)), JsonError) << text;
}

TEST(StackStanding, Above) {
    struct Case {
        std::int64_t position, height;
        bool stacked;
        std::int64_t above;
    } cases[] = {{1, 3, true, 2}, {3, 3, true, 0}, {5, 3, true, 0}, {1, 1, false, 0}, {0, 0, false, 0}};
    for (auto& c : cases) {
        StackStanding standing{c.position, c.height, std::nullopt};
        EXPECT_EQ(standing.isStacked(), c.stacked) << c.position << "/" << c.height;
        EXPECT_EQ(standing.above(), c.above) << c.position << "/" << c.height;
    }
}

TEST(StackStanding, Json) {
    StackStanding standing{2, 3, "a"};
    EXPECT_EQ(json::dump(toJson(standing)), R"({"base":"a","height":3,"position":2})");
    EXPECT_EQ(stackStandingFromJson(toJson(standing)), standing);
    EXPECT_EQ(stackStandingFromJson(json::parse(R"({"position":1,"height":1,"base":null})")),
              (StackStanding{1, 1, std::nullopt}));
    EXPECT_THROW(stackStandingFromJson(json::parse(R"({"position":1})")), JsonError);
    EXPECT_THROW(stackStandingFromJson(json::parse(R"({"position":true,"height":1})")), JsonError);
}

TEST(StackSelection, RemembersPerWorktree) {
    InMemoryUserDefaults defaults;
    StackSelection::remember(defaults, std::string("feature/b"), "/repos/app");
    StackSelection::remember(defaults, std::string("other"), "/repos/app-2");
    EXPECT_EQ(defaults.string("stackSelection#/repos/app"), "feature/b");
    EXPECT_EQ(StackSelection::branch(defaults, "/repos/app"), "feature/b");
    EXPECT_EQ(StackSelection::branch(defaults, "/repos/app-2"), "other");
    EXPECT_EQ(StackSelection::branch(defaults, "/repos"), std::nullopt);
    StackSelection::remember(defaults, std::nullopt, "/repos/app");
    EXPECT_EQ(StackSelection::branch(defaults, "/repos/app"), std::nullopt);
    EXPECT_FALSE(defaults.contains("stackSelection#/repos/app"));
    EXPECT_EQ(StackSelection::branch(defaults, "/repos/app-2"), "other");
}

} // namespace
