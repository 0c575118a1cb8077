// Model discovery through the real session service with both agent stand-ins: the Claude Code one
// (a version, no listing) and the Codex one (a version and a model cache listed as the sandbox user
// through the sudo stand-in). Each tool can be held at its first `--version` on a FIFO, so the test
// sees both asked at once and the answers applied one at a time.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Agents/FileDates.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;
using Models = std::map<AgentKind, std::vector<std::string>>;

const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";
// What a listing of the fixture's model cache must give; the vectors are compared whole, so the
// order counts too.
const std::vector<std::string> codexModels{"gpt-5.6-sol", "gpt-6-astra", "gpt-5.5"};

// Lets a test watch for the end of a task while it goes on processing events. The flag is held by
// reference and must outlive the returned task; it stays false if the awaited task throws.
QCoro::Task<> noting(QCoro::Task<> task, bool& done) {
    auto running = std::move(task);
    co_await running;
    done = true;
}

struct Discovery : testing::QuoltServerFixture {
    std::optional<testing::DashboardRig> rig{std::in_place};
    std::string tools = root / "tools";
    // Built from the rig's path, so it relies on rig being declared first and has to be set again
    // whenever the rig is replaced.
    std::string cacheFile = rig->paths.sandboxHome + "/.codex/models_cache.json";

    void SetUp() override {
        QuoltServerFixture::SetUp();
        change("SUDO_STANDIN_HOME", rig->paths.sandboxHome);
        std::filesystem::create_directories(tools);
        std::filesystem::create_directories(rig->paths.sandboxHome + "/.codex");
        std::filesystem::copy_file(std::string(CORVANTA_FIXTURES_DIR) + "/Agents/codex-models_cache.json",
                                   cacheFile);
        // Each tool waits on its FIFO, when there is one, at its first call only.
        for (const char* tool : {"claude", "codex"}) {
            std::string path = tools + "/" + tool;
            std::string gate = root / (std::string(tool) + ".gate");
            std::string started = root / (std::string(tool) + ".started");
            testing::writeFile(path, "#!/bin/sh\nif [ -p '" + gate + "' ] && [ ! -e '" + started +
                                         "' ]; then\n  : >'" + started + "'\n  cat '" + gate +
                                         "' >/dev/null\nfi\nexec '" + agents + "/" + tool + "' \"$@\"\n");
            chmod(path.c_str(), 0755);
        }
    }

    SessionService service() {
        auto made = rig->service();
        made.runners = {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()};
        made.hostToolFolders = {tools};
        return made;
    }
    // Has to come before discovery starts, because the wrapper looks for the FIFO when it is
    // called.
    void hold(const char* tool) {
        ASSERT_EQ(mkfifo((root / (std::string(tool) + ".gate")).c_str(), 0600), 0);
    }
    // True as soon as the wrapper has written its marker, which may be shortly before it opens the
    // FIFO; release therefore retries.
    bool started(const char* tool) {
        return std::filesystem::exists(root / (std::string(tool) + ".started"));
    }
    // Lets the held tool go on: its reader sees the FIFO's end once the writer has opened and closed it.
    bool release(const char* tool) {
        std::string gate = root / (std::string(tool) + ".gate");
        return processEventsUntil([&] {
            // With O_NONBLOCK the open fails while the FIFO has no reader, where a plain open
            // would block this thread and its events. O_CLOEXEC keeps the write end out of
            // programs started meanwhile; one holding it would keep cat from seeing the end.
            int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return false; // its reader has not opened it yet
            close(fd);
            return true;
        });
    }
    // The version and the cache file's modification time joined by "#", so a change of either
    // gives another stamp. The file must exist, as its date is dereferenced unchecked; the case
    // that removes it uses a literal stamp.
    std::string codexStamp() const {
        return "0.46.0#" +
               ModelDiscovery::stampSeconds(FileDates::modificationDate(cacheFile)->secondsSince1970);
    }
    std::size_t listings() {
        auto log = fileio::read(root / "sudo.log").value_or("");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }
};

TEST_F(Discovery, BothToolsAreAskedAtOnceAndTheStateIsWrittenOnceAfterTheLast) {
    auto model = rig->model(service());
    hold("claude");
    hold("codex");
    // Declared before the task that refers to it, so it is destroyed after that task.
    bool done = false;
    auto discovering = noting(model->discoverModels(), done);

    // Both tools run at the same time: each is held while the other starts.
    ASSERT_TRUE(processEventsUntil([&] { return started("claude") && started("codex"); }));

    // Codex is let go while Claude Code is still held, so its answer must show in the model
    // without waiting for the other.
    ASSERT_TRUE(release("codex"));
    ASSERT_TRUE(processEventsUntil([&] { return model->discoveredModels().contains(AgentKind::codexCLI); }));
    EXPECT_EQ(model->discoveredModels(), (Models{{AgentKind::codexCLI, codexModels}}));
    EXPECT_EQ(model->installedVersions(),
              (std::map<AgentKind, std::string>{{AgentKind::codexCLI, "0.46.0"}}));
    EXPECT_EQ(model->launchChoices(AgentKind::codexCLI).models, codexModels);
    EXPECT_FALSE(done);
    // Any write already queued would reach the disk here; without this, the empty file could
    // merely mean a write that is still on its way.
    model->finishWrites();
    EXPECT_TRUE(rig->store.loadFromDisk().discoveredModels.empty()) << "no write before the last answer";

    ASSERT_TRUE(release("claude"));
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(model->installedVersions(),
              (std::map<AgentKind, std::string>{{AgentKind::claudeCode, "2.1.3"},
                                                {AgentKind::codexCLI, "0.46.0"}}));
    EXPECT_EQ(model->discoveredModels(), (Models{{AgentKind::codexCLI, codexModels}}))
        << "Claude Code lists no models";
    model->finishWrites();
    auto stored = rig->store.loadFromDisk();
    EXPECT_EQ(stored.discoveredModels,
              (std::map<std::string, std::vector<std::string>>{{"codex", codexModels}}));
    // The store keys its entries by the tool's text name, while the model's own maps use
    // AgentKind.
    EXPECT_EQ(stored.discoveredModelsVersion, (std::map<std::string, std::string>{{"codex", codexStamp()}}));
    EXPECT_EQ(listings(), 1u);

    // The next start offers the stored list at once, without asking any tool.
    auto next = rig->model(service());
    EXPECT_EQ(next->discoveredModels(), (Models{{AgentKind::codexCLI, codexModels}}));
    // The stored state brings back lists only; versions appear once a discovery has asked the
    // tools.
    EXPECT_TRUE(next->installedVersions().empty());
}

// Each case stores lists and stamps, makes a model, runs one discovery and then checks the model,
// the number of listings and the state on disk. The stamp decides the course: an equal one saves
// the listing, a different one causes it, and only a listing that answers replaces what is stored.
TEST_F(Discovery, StoredAnswersAsATable) {
    struct Case {
        const char* name;
        // May be null when the fixture's files are used as they are.
        std::function<void(Discovery&)> arrange;
        std::map<std::string, std::vector<std::string>> storedModels;
        // A function and not a value, because the real stamp depends on a cache file that is
        // copied anew for each case, after this table is built.
        std::function<std::map<std::string, std::string>(Discovery&)> storedStamps;
        Models restored;   // the model's lists right after it was made
        Models discovered; // after discovery
        std::size_t listings;
        std::map<std::string, std::vector<std::string>> modelsAfter;
        std::function<std::map<std::string, std::string>(Discovery&)> stampsAfter;
    };
    auto none = [](Discovery&) { return std::map<std::string, std::string>{}; };
    std::vector<Case> cases{
        {"an unchanged stamp skips the listing and keeps the stored list",
         nullptr,
         {{"codex", {"stored-model"}}},
         [](Discovery& d) {
             return std::map<std::string, std::string>{{"codex", d.codexStamp()}};
         },
         {{AgentKind::codexCLI, {"stored-model"}}},
         {{AgentKind::codexCLI, {"stored-model"}}},
         0,
         {{"codex", {"stored-model"}}},
         [](Discovery& d) {
             return std::map<std::string, std::string>{{"codex", d.codexStamp()}};
         }},
        {"a tool that answers nothing leaves the stored list and stamp",
         [](Discovery& d) { std::filesystem::remove(d.cacheFile); },
         {{"codex", {"stored-model"}}},
         [](Discovery&) {
             return std::map<std::string, std::string>{{"codex", "0.41.0#1.0"}};
         },
         {{AgentKind::codexCLI, {"stored-model"}}},
         {{AgentKind::codexCLI, {"stored-model"}}},
         1,
         {{"codex", {"stored-model"}}},
         [](Discovery&) {
             return std::map<std::string, std::string>{{"codex", "0.41.0#1.0"}};
         }},
        {"a changed stamp lists again and replaces list and stamp",
         nullptr,
         {{"codex", {"stored-model"}}},
         [](Discovery&) {
             return std::map<std::string, std::string>{{"codex", "0.41.0#1.0"}};
         },
         {{AgentKind::codexCLI, {"stored-model"}}},
         {{AgentKind::codexCLI, codexModels}},
         1,
         {{"codex", codexModels}},
         [](Discovery& d) {
             return std::map<std::string, std::string>{{"codex", d.codexStamp()}};
         }},
        {"stored lists of a tool without a listing, or of no tool, are not offered",
         nullptr,
         {{"claude", {"opus"}}, {"gemini", {"pro"}}},
         none,
         {},
         {{AgentKind::codexCLI, codexModels}},
         1,
         // Claude Code's entry goes with the service's discovery, which forgets a tool without a listing.
         {{"codex", codexModels}, {"gemini", {"pro"}}},
         [](Discovery& d) {
             return std::map<std::string, std::string>{{"codex", d.codexStamp()}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.emplace();
        cacheFile = rig->paths.sandboxHome + "/.codex/models_cache.json";
        change("SUDO_STANDIN_HOME", rig->paths.sandboxHome);
        std::filesystem::create_directories(rig->paths.sandboxHome + "/.codex");
        std::filesystem::copy_file(std::string(CORVANTA_FIXTURES_DIR) + "/Agents/codex-models_cache.json",
                                   cacheFile);
        // The log lies under root, which outlasts the rig. Without this the counts would add up:
        // the third case would see 2 lines, one of them from the second, where it expects 1.
        std::filesystem::remove(root / "sudo.log");
        if (c.arrange)
            c.arrange(*this);
        // Taken after arrange and before the model is made, so a computed stamp matches the file
        // that discovery will find.
        auto stamps = c.storedStamps(*this);
        // Must come before the model is made, because the restored lists are checked before any
        // discovery runs.
        rig->store.update([&](AppMetadata& record) {
            record.discoveredModels = c.storedModels;
            record.discoveredModelsVersion = stamps;
        });

        auto model = rig->model(service());
        EXPECT_EQ(model->discoveredModels(), c.restored);
        await(model->discoverModels());
        EXPECT_EQ(model->discoveredModels(), c.discovered);
        EXPECT_EQ(model->installedVersions().at(AgentKind::codexCLI), "0.46.0")
            << "the version comes from the stamp, listed or not";
        EXPECT_EQ(listings(), c.listings);
        // The state is read back from disk below, so pending writes have to be finished first.
        model->finishWrites();
        auto stored = rig->store.loadFromDisk();
        EXPECT_EQ(stored.discoveredModels, c.modelsAfter);
        EXPECT_EQ(stored.discoveredModelsVersion, c.stampsAfter(*this));
    }
}

} // namespace
} // namespace corvanta
