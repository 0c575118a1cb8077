// Which repositories the schedules page offers, in which order, and how it orders a repository's
// prompts.

#include "DashboardFeature/Schedules/ScheduledPromptListing.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

namespace Listing = ScheduledPromptListing;

// Prompts whose names are equal can be told apart in a result only by the `prompt` text, which is
// why it can be passed in.
ScheduledPrompt named(const std::string& name, const std::string& repository = "/repo",
                      const std::string& prompt = "") {
    ScheduledPrompt made(repository);
    made.name = name;
    made.prompt = prompt;
    return made;
}

// Only the path is filled in; it is what the listing of repositories is tested on.
RepositoryGroup group(const std::string& path) {
    return RepositoryGroup{Repository{"", path, std::nullopt}, {}, std::nullopt};
}

TEST(ScheduledPromptListing, NamesSortAsAFileBrowserSortsThemAndTiesKeepTheStoredOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> stored;
        std::vector<std::string> listed;
    };
    // "task 2" precedes "Task 10" because 2 is less than 10 and case is ignored; a byte comparison
    // would reverse them. It would also put the accented name after "Zeta", as its first byte is
    // C3.
    const std::vector<Case> cases{
        {"numbers by value, case ignored", {"Task 10", "task 2", "Alpha"}, {"Alpha", "task 2", "Task 10"}},
        {"longer numbers", {"run 100", "run 20", "run 3"}, {"run 3", "run 20", "run 100"}},
        {"accents beside their letters",
         {"\xC3\x89t\xC3\xA9", "Zeta", "Echo"},
         {"Echo", "\xC3\x89t\xC3\xA9", "Zeta"}},
        {"empty name first", {"b", "", "a"}, {"", "a", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<ScheduledPrompt> prompts;
        for (const auto& name : c.stored)
            prompts.push_back(named(name));
        std::vector<std::string> listed;
        for (const auto& prompt : Listing::repositoryPrompts(prompts, "/repo", QLocale("en_US")))
            listed.push_back(prompt.name);
        EXPECT_EQ(listed, c.listed) << c.name;
    }
}

// The C locale usually means plain code-point order, which would put "Task 10" before "task 2".
// The result must be the same as for en_US.
TEST(ScheduledPromptListing, TheCLocaleSortsNamesAsAFileBrowserToo) {
    std::vector<ScheduledPrompt> prompts{named("Task 10"), named("task 2"), named("Alpha")};
    std::vector<std::string> listed;
    for (const auto& prompt : Listing::repositoryPrompts(prompts, "/repo", QLocale::c()))
        listed.push_back(prompt.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "task 2", "Task 10"}));
}

// "nightly" and "Nightly" count as equal, so the sort has to be stable. The texts show it: "Alpha"
// comes first with its empty text, then the three ties as stored.
TEST(ScheduledPromptListing, EqualNamesKeepTheStoredOrder) {
    std::vector<ScheduledPrompt> prompts{named("nightly", "/repo", "first"), named("Alpha"),
                                         named("Nightly", "/repo", "second"),
                                         named("nightly", "/repo", "third")};
    std::vector<std::string> texts;
    for (const auto& prompt : Listing::repositoryPrompts(prompts, "/repo", QLocale("en_US")))
        texts.push_back(prompt.prompt);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "first", "second", "third"}));
}

// Paths are compared as they are: a trailing slash or a different case makes another repository.
TEST(ScheduledPromptListing, OnlyThePromptsOfExactlyThatPathAreListed) {
    std::vector<ScheduledPrompt> prompts{named("a", "/repo"), named("b", "/repo/"), named("c", "/Repo"),
                                         named("d", "/repo")};
    std::vector<std::string> listed;
    for (const auto& prompt : Listing::repositoryPrompts(prompts, "/repo", QLocale("en_US")))
        listed.push_back(prompt.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "d"}));
}

TEST(ScheduledPromptListing, PathsAreEveryKnownRepositoryOnceInUnicodeScalarOrder) {
    // U+FF21 (fullwidth A) comes before U+1F600 in scalar order; UTF-16 order puts the emoji's
    // surrogates first.
    std::string fullwidth = "/r/\xEF\xBC\xA1";
    std::string emoji = "/r/\xF0\x9F\x98\x80";
    std::vector<RepositoryGroup> groups{group("/r/b"), group(emoji), group("/r/B")};
    std::vector<ScheduledPrompt> prompts{named("x", fullwidth), named("y", "/r/b"), named("z", "/r/b/")};
    // Three sources are merged: the groups, the prompts' repositories and the chosen path, which
    // here is known from nowhere else. "/r/b" comes from two of them and appears once, while
    // "/r/b/" stays an entry of its own.
    auto paths = Listing::repositoryPaths(groups, prompts, "/gone/repo");
    EXPECT_EQ(paths, (std::vector<std::string>{"/gone/repo", "/r/B", "/r/b", "/r/b/", fullwidth, emoji}));
}

// An empty choice means that nothing is chosen and must not become an empty path in the list. A
// choice that is already known adds no second entry.
TEST(ScheduledPromptListing, AnEmptyChoiceAddsNoEntry) {
    EXPECT_TRUE(Listing::repositoryPaths({}, {}, "").empty());
    EXPECT_EQ(Listing::repositoryPaths({group("/a")}, {}, "/a"), (std::vector<std::string>{"/a"}));
}

} // namespace
} // namespace corvanta
