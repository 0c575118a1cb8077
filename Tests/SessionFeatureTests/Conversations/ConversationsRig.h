/*
 * Builds the world the conversation tests run in: a sandbox with a real git repository, agent
 * transcripts on disk, and services reading them. Constructing the rig writes everything;
 * service() and model() then give fresh objects over that same sandbox, so a test can alter files
 * first and load afterwards. Models made by model() report into the rig's shared error log and
 * launch progress, where tests look for the outcome. Loading is asynchronous, so loaded() must run
 * before a model's list or selection is read.
 */
#pragma once

// A repository "shop" with one live worktree and one whose folder is gone, conversations of both in a
// sandbox home, and a session service over it all.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Sessions/TranscriptRig.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "SessionFeature/Conversations/RepositorySessionsModel.h"
#include "TestSupport/TestApplication.h"

#include <QTest>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace corvanta::testing {

struct ConversationsRig {
    TranscriptRig transcripts;
    Repository repository;
    std::string live;
    std::string gone;
    ErrorLog errors;
    std::shared_ptr<LaunchProgress> progress = LaunchProgress::make();

    // Conversations a few days old, spread by the fixture's seconds (a hundred seconds a day).
    static std::int64_t daysAgo(std::int64_t seconds) {
        // A larger argument means a newer conversation, since 100 * 864 = 86400 seconds. So 100 is
        // four days ago, 300 is two days ago and 500 is the present moment.
        return static_cast<std::int64_t>(std::time(nullptr)) - 5 * 86400 + seconds * 864;
    }

    // Dates 400, 300, 200 and 100 give the newest-first order c-gone, c-live, x-live, c-main. The
    // gone folder is just a path and is not created here. The main checkout's conversation has an
    // empty title, which exercises the fallback to the folder name.
    ConversationsRig() {
        testApplication();
        repository = transcripts.fixture.sandbox.makeRepository("shop");
        live = transcripts.worktrees + "/shop/fix-cart";
        gone = transcripts.worktrees + "/shop/old-idea";
        transcripts.fixture.sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "fix-cart", live});
        transcripts.claude(live, "c-live", daysAgo(300), "Fix the cart");
        transcripts.codex(live, "x-live", daysAgo(200));
        transcripts.claude(gone, "c-gone", daysAgo(400), "Try the old idea");
        transcripts.claude(repository.path, "c-main", daysAgo(100), "");
    }

    SessionService service() const {
        auto processes = std::make_shared<FoundationProcessRunner>(transcripts.fixture.sandbox / "output");
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        return SessionService(
            transcripts.fixture.paths, transcripts.fixture.git, quolt,
            GitHubClient(processes, [] { return true; }), TranscriptReader{},
            EventSpool{transcripts.fixture.paths.eventsDirectory()}, transcripts.fixture.store,
            {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()}, processes, std::nullopt,
            FoundationModelClient{}, [](const std::string&) {}, transcripts.defaults);
    }

    std::shared_ptr<RepositorySessionsModel> model(std::optional<std::string> worktree = std::nullopt) {
        return RepositorySessionsModel::make(repository, service(), std::move(worktree), progress, errors);
    }

    // Replaces the live worktree's Claude conversation by one with user, assistant and tool entries,
    // markup in the user's text and a broken line; its date and title stay.
    std::string writeRichTranscript() const {
        auto folder = *ClaudeCodeRunner().transcriptDirectory(live, transcripts.home);
        auto path = folder + "/c-live.jsonl";
        auto line = [](const std::string& role, const std::string& parts) {
            return R"({"type":")" + role + R"(","message":{"role":")" + role + R"(","content":[)" + parts +
                   "]}}\n";
        };
        // Dumping the body as JSON escapes its quotes, newlines and control characters, so an
        // entry stays on one line of the file, as the line-based format needs.
        auto text = [](const std::string& body) {
            return R"({"type":"text","text":)" + Json(body).dump() + "}";
        };
        TranscriptRig::write(
            path,
            line("user", text("Fix the cart <b>now</b>")) +
                line(
                    "assistant",
                    text("Looking at **cart.js** first:\n\n```js\nlet total = 0;\n```") + "," +
                        R"({"type":"tool_use","name":"Bash","input":{"command":"npm test\nnpm run lint"}})") +
                "{not json at all\n" + line("user", text("Thanks\u0007, and the <img src=x> tag?")) +
                line("assistant", text("All tests pass. See [the notes](https://example.com/notes).")),
            daysAgo(300));
        return path;
    }

    static void loaded(RepositorySessionsModel& model) {
        // QTest::qWaitFor runs the event loop, which lets the load continue while this waits. A
        // failed ASSERT leaves just this helper, not the calling test.
        auto loading = model.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loading.isReady(); }, 15000));
    }
};

} // namespace corvanta::testing
