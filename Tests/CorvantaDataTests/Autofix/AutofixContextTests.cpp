/*
 * Exercises ready() against a scripted driver and a real state document, then the scripted driver
 * by itself. A reason returned by waitReason makes ready() false and becomes the pending text of
 * the record stored under the context's key; std::nullopt makes it true. The last test pins down
 * how the fake picks its answers and logs its calls, which the other tests rely on.
 */
#include "CorvantaData/Autofix/AutofixContext.h"
#include "TestSupport/ScriptedAutofixDriver.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::ScriptedAutofixDriver;
using corvanta::testing::TemporaryDirectory;

namespace {

const std::string key = "https://github.com/acme/app/pull/7";

AutofixDriver::Target target() {
    AutofixDriver::Target target;
    target.worktree.path = "/work/acme/app-fix";
    target.session.name = "app-fix-claude";
    target.session.paneID = "%3";
    return target;
}

void storeRecord(const MetadataStore& store, std::string pending) {
    store.updatePersisting([&](AppMetadata& metadata) {
        PullRequestAutomation record;
        record.repositoryPath = "/work/acme/app";
        record.number = 7;
        record.url = key;
        record.pending = std::move(pending);
        // The map key equals the record's url, and the tests put the same key in the
        // AutofixContext, so ready() can find this record.
        metadata.pullRequestAutomation[key] = record;
    });
}

} // namespace

TEST(AutofixReady, WaitReasonBecomesThePendingText) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    storeRecord(store, "Collecting feedback");
    ScriptedAutofixDriver fake;
    fake.script.waitReason.then("Waiting for the agent to become idle");
    fake.script.waitReason.then(std::nullopt);
    AutofixContext context{key, store, fake.driver()};

    EXPECT_FALSE(ready(target(), "h0", context));
    // Reading from disk shows that the new text reached the document itself.
    EXPECT_EQ(store.loadFromDisk().pullRequestAutomation.at(key).pending,
              "Waiting for the agent to become idle");

    EXPECT_TRUE(ready(target(), "h1", context));
    // A true result does not clear the text left by the earlier wait.
    EXPECT_EQ(store.load().pullRequestAutomation.at(key).pending, "Waiting for the agent to become idle");
    EXPECT_EQ(fake.calls("waitReason"),
              (ScriptedAutofixDriver::Calls{{"/work/acme/app-fix", "h0"}, {"/work/acme/app-fix", "h1"}}));
    EXPECT_EQ(fake.operations(), (std::vector<std::string>{"waitReason", "waitReason"}));
}

TEST(AutofixReady, RecordThatIsGoneIsLeftAlone) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    ScriptedAutofixDriver fake;
    fake.script.waitReason.always("Waiting for an agent session on this branch to apply fixes");
    AutofixContext context{key, store, fake.driver()};
    EXPECT_FALSE(ready(target(), "h0", context));
    // With no record under the key, ready() still answers false but must not create an entry just
    // to hold the reason.
    EXPECT_TRUE(store.load().pullRequestAutomation.empty());
}

TEST(AutofixReady, FailedPendingWriteIsIgnored) {
    TemporaryDirectory folder;
    // The document's folder is a file: every write fails.
    { std::ofstream(folder / "blocked") << "x"; }
    MetadataStore store(folder / "blocked/state.json");
    ScriptedAutofixDriver fake;
    fake.script.waitReason.then("Waiting for CI");
    AutofixContext context{key, store, fake.driver()};
    // The reason decides the result even when it cannot be stored, and the write error must not
    // escape to the caller.
    EXPECT_FALSE(ready(target(), "h0", context));
}

TEST(ScriptedAutofixDriver, AnswersFromScriptThenStandingThenEmpty) {
    ScriptedAutofixDriver fake;
    // The two queued answers serve calls c1 and c2. Call c3 finds the queue used up and no
    // standing answer, so it gets an empty string; isDirty repeats its standing true.
    fake.script.push.then("pushed");
    fake.script.push.thenFail("rejected");
    fake.script.isDirty.always(true);
    auto driver = fake.driver();
    PullRequestSummary summary;
    summary.url = key;
    summary.headCommit = "h0";

    EXPECT_EQ(driver.push(target(), summary, "c1"), "pushed");
    EXPECT_THROW(driver.push(target(), summary, "c2"), std::runtime_error);
    EXPECT_EQ(driver.push(target(), summary, "c3"), "");
    EXPECT_TRUE(driver.isDirty(target()));
    EXPECT_TRUE(driver.isDirty(target()));
    EXPECT_EQ(driver.head(target()), std::nullopt);
    AutofixAttempt attempt;
    attempt.id = "A1";
    driver.deliver(attempt, "prompt text");

    // The failed call c2 is logged too, and the summary appears as its url, an @ and its head
    // commit.
    EXPECT_EQ(fake.calls("push"), (ScriptedAutofixDriver::Calls{{"/work/acme/app-fix", key + "@h0", "c1"},
                                                                {"/work/acme/app-fix", key + "@h0", "c2"},
                                                                {"/work/acme/app-fix", key + "@h0", "c3"}}));
    EXPECT_EQ(fake.calls("deliver"), (ScriptedAutofixDriver::Calls{{"A1", "prompt text"}}));
    EXPECT_EQ(fake.operations(),
              (std::vector<std::string>{"push", "push", "push", "isDirty", "isDirty", "head", "deliver"}));
}
