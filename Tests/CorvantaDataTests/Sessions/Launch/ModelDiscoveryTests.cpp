/*
 * Checks how an agent's models are found, stamped and turned into launch defaults. Tests that need
 * a machine build a rig with a throwaway home, installed versions and a recording process runner,
 * and ask it for a discovery object. The listing command runs through the rig's sandbox function,
 * which notes its arguments and points HOME at that home. The runner and the store then show
 * whether a process ran and what was remembered.
 */
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/Launch/ModelDiscovery.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Sessions/ClaudeModelNames.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;
using Words = std::vector<std::string>;

// The members are built top to bottom, so home and store can use folder. The functions given to
// the discovery object capture the rig by pointer, so the rig has to outlive that object and stay
// where it is.
struct DiscoveryRig {
    TemporaryDirectory folder;
    std::string home = folder / "sandbox-home";
    std::map<AgentKind, std::optional<std::string>> installed{{AgentKind::claudeCode, "2.0.1"},
                                                              {AgentKind::codexCLI, "0.41.2"}};
    std::vector<Words> sandboxed; // payload, directory, session id, session name
    std::shared_ptr<testing::RecordingRunner> processes = std::make_shared<testing::RecordingRunner>();
    MetadataStore store{folder / "metadata.json"};

    DiscoveryRig() { std::filesystem::create_directories(home + "/.codex"); }

    // Changes a test makes to installed after this call still reach the discovery object, because
    // the version is looked up in the rig whenever it is asked for.
    ModelDiscovery discovery() {
        return ModelDiscovery{[](AgentKind agent) -> std::shared_ptr<const AgentRunner> {
                                  if (agent == AgentKind::codexCLI)
                                      return std::make_shared<CodexRunner>();
                                  return std::make_shared<ClaudeCodeRunner>();
                              },
                              [this](AgentKind agent) { return installed[agent]; },
                              // The payload runs here as this user, with the sandbox home as its home.
                              [this](const std::string& payload, const std::string& directory,
                                     const std::string& id, const std::string& name) {
                                  sandboxed.push_back({payload, directory, id, name});
                                  return Words{"env", "HOME=" + home, "sh", "-c", payload};
                              },
                              "/home/Shared/sv-ann", home, processes, store};
    }
    void cache(const std::string& text) const { writeFile(home + "/.codex/models_cache.json", text); }
    // The cache must exist first, as utimensat creates nothing. A failed ASSERT ends only this
    // helper, and the test goes on with the failure recorded.
    void touchCache(std::int64_t seconds, long nanoseconds) const {
        timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, (home + "/.codex/models_cache.json").c_str(), times, 0), 0);
    }
};

// A whole number still gets a point, so 0 becomes 0.0, and a large value is written out in full:
// 1e21 gives 1 followed by 21 zeros and .0, not an exponent.
TEST(ModelDiscoveryTests, theStampTimeIsTheShortestRoundTripDecimalWithAPoint) {
    struct Case {
        double seconds;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{1700000000, "1700000000.0"},
                                           {1700000000.25, "1700000000.25"},
                                           {1700000000.123456, "1700000000.123456"},
                                           {0.1, "0.1"},
                                           {0, "0.0"},
                                           {-1.5, "-1.5"},
                                           {1e21, "1000000000000000000000.0"}}) {
        EXPECT_EQ(ModelDiscovery::stampSeconds(c.seconds), c.text);
        EXPECT_EQ(std::stod(c.text), c.seconds) << c.text;
    }
}

TEST(ModelDiscoveryTests, theListingStampIsTheVersionAndTheCachesTime) {
    DiscoveryRig rig;
    rig.cache(R"({"client_version":"0.41.2"})");
    rig.touchCache(1700000000, 250000000);
    auto discovery = rig.discovery();

    EXPECT_EQ(discovery.modelListingStamp(AgentKind::codexCLI), "0.41.2#1700000000.25");
    rig.touchCache(1700000000, 0);
    EXPECT_EQ(discovery.modelListingStamp(AgentKind::codexCLI), "0.41.2#1700000000.0");
    // A missing part leaves its side of the # empty, so the stamp is still text: without a version
    // it is #1700000000.0, and without the file as well it is a bare #.
    rig.installed[AgentKind::codexCLI] = std::nullopt;
    EXPECT_EQ(discovery.modelListingStamp(AgentKind::codexCLI), "#1700000000.0");
    std::filesystem::remove(rig.home + "/.codex/models_cache.json");
    EXPECT_EQ(discovery.modelListingStamp(AgentKind::codexCLI), "#");

    // Without a model cache the stamp is the version alone.
    EXPECT_EQ(discovery.modelListingStamp(AgentKind::claudeCode), "2.0.1");
    rig.installed[AgentKind::claudeCode] = std::nullopt;
    EXPECT_EQ(discovery.modelListingStamp(AgentKind::claudeCode), std::nullopt);
}

TEST(ModelDiscoveryTests, runsTheToolsListingAsTheSandboxUser) {
    DiscoveryRig rig;
    rig.cache(testing::readFile(std::string(CORVANTA_FIXTURES_DIR) + "/Agents/codex-models_cache.json"));
    rig.installed[AgentKind::codexCLI] = "0.46.0";

    EXPECT_EQ(rig.discovery().discoverModels(AgentKind::codexCLI),
              (Words{"gpt-5.6-sol", "gpt-6-astra", "gpt-5.5"}));
    ASSERT_EQ(rig.sandboxed.size(), 1u);
    // The braces make the redirection cover the whole command, even one of several parts, so
    // nothing in it can wait for input.
    EXPECT_EQ(rig.sandboxed[0][0], "{ " + CodexRunner().modelListingCommand()[0] + "; } </dev/null");
    EXPECT_EQ(rig.sandboxed[0][1], "/home/Shared/sv-ann");
    EXPECT_EQ(rig.sandboxed[0][3], "corvanta-model-listing");
}

// The cache is refused when both versions are known and the cache's is the older: 0.40.0 against
// 0.41.2 is refused, while an unknown installed version or a cache without client_version is still
// listed.
TEST(ModelDiscoveryTests, aCacheAnOlderClientWroteIsNotListed) {
    struct Case {
        std::string cache;
        std::optional<std::string> installed;
        bool lists;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"client_version":"0.40.0","models":[{"slug": "gpt-5.5"}]})", "0.41.2", false},
             {R"({"client_version":"0.41.2","models":[{"slug": "gpt-5.5"}]})", "0.41.2", true},
             {R"({"client_version":"0.40.0","models":[{"slug": "gpt-5.5"}]})", std::nullopt, true},
             {R"({"models":[{"slug": "gpt-5.5"}]})", "0.41.2", true},
         }) {
        DiscoveryRig rig;
        rig.cache(c.cache);
        rig.installed[AgentKind::codexCLI] = c.installed;
        auto models = rig.discovery().discoverModels(AgentKind::codexCLI);
        EXPECT_EQ(models.has_value(), c.lists) << c.cache;
        // No command for the refused cache shows that the versions are compared before a process
        // is started.
        EXPECT_EQ(rig.processes->commands().size(), c.lists ? 1u : 0u) << c.cache;
    }
}

// An empty result would say that the tool offers nothing, so an empty models list gives nullopt,
// and so does one whose sole entry, codex-auto-review, is left out.
TEST(ModelDiscoveryTests, aListingWithoutModelsIsUnknownRatherThanEmpty) {
    for (const auto& cache : std::vector<std::string>{
             R"({"client_version":"0.41.2","models":[{"slug": "codex-auto-review"}]})",
             R"({"client_version":"0.41.2","models":[]})",
         }) {
        DiscoveryRig rig;
        rig.cache(cache);
        EXPECT_EQ(rig.discovery().discoverModels(AgentKind::codexCLI), std::nullopt) << cache;
    }
    DiscoveryRig failing; // no cache file: grep fails
    EXPECT_EQ(failing.discovery().discoverModels(AgentKind::codexCLI), std::nullopt);
}

// The model cache lies in the sandbox home, which agents write: a named pipe there holds the
// listing's read until the time limit stops it, and the models are then unknown.
TEST(ModelDiscoveryTests, aListingPastItsTimeLimitIsStoppedAndTheModelsAreUnknown) {
    using namespace std::chrono_literals;
    DiscoveryRig rig;
    ASSERT_EQ(mkfifo((rig.home + "/.codex/models_cache.json").c_str(), 0600), 0);
    auto discovery = rig.discovery();
    discovery.listingTimeLimit = 300ms;

    EXPECT_EQ(discovery.discoverModels(AgentKind::codexCLI), std::nullopt);
    // One command shows that the version check got past the pipe without blocking and that it was
    // the listing that was stopped.
    EXPECT_EQ(rig.processes->commands().size(), 1u);
}

// Asking for the models of a tool that cannot list them removes its stored models and their
// version together, so neither is left without the other. The other tool's entries stay as they
// were, and no process is started.
TEST(ModelDiscoveryTests, aToolWithoutListingForgetsWhatWasStored) {
    DiscoveryRig rig;
    rig.store.updatePersisting([](AppMetadata& record) {
        record.discoveredModels = {{"claude", {"opus"}}, {"codex", {"gpt-5.5"}}};
        record.discoveredModelsVersion = {{"claude", "2.0.0"}, {"codex", "0.41.2#1.0"}};
    });
    auto discovery = rig.discovery();

    EXPECT_FALSE(discovery.reportsModels(AgentKind::claudeCode));
    EXPECT_TRUE(discovery.reportsModels(AgentKind::codexCLI));
    EXPECT_EQ(discovery.discoverModels(AgentKind::claudeCode), std::nullopt);
    auto record = rig.store.load();
    EXPECT_EQ(record.discoveredModels, (AppMetadata::Map<AppMetadata::Texts>{{"codex", {"gpt-5.5"}}}));
    EXPECT_EQ(record.discoveredModelsVersion, (AppMetadata::Map<std::string>{{"codex", "0.41.2#1.0"}}));
    EXPECT_TRUE(rig.processes->commands().empty());
}

// A member of another type, a top level that is not an object, broken JSON and a missing member
// all give nullopt instead of an exception.
TEST(ModelDiscoveryTests, clientVersionIsTheCachesTextMember) {
    struct Case {
        std::string data;
        std::optional<std::string> version;
    };
    for (const auto& c : std::vector<Case>{{R"({"client_version":"0.41.2"})", "0.41.2"},
                                           {R"({"client_version":41})", std::nullopt},
                                           {R"(["client_version"])", std::nullopt},
                                           {"{", std::nullopt},
                                           {"{}", std::nullopt}})
        EXPECT_EQ(ModelDiscovery::clientVersion(c.data), c.version) << c.data;
}

// The options come first, then each project's usage keys, and repeats stay: in the first case the
// option claude-opus-4-1 is followed by the two models of /z and by claude-opus-4-1 again from /a.
// Options with a number or no value are skipped, as is /m without usage. An entry that is not an
// object costs more: 3 under /b drops /a's model too, and the string x drops the valid option
// beside it.
TEST(ModelDiscoveryTests, claudeStateIdentifiersComeInTheFilesOwnOrder) {
    struct Case {
        std::string state;
        Words identifiers;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"additionalModelOptionsCache":[{"value":"claude-opus-4-1"},{"value":7},{"label":"x"}],
                  "projects":{"/z":{"lastModelUsage":{"claude-sonnet-4-5":{},"claude-haiku-4-5":{}}},
                              "/a":{"lastModelUsage":{"claude-opus-4-1":{}}},
                              "/m":{"other":1}}})",
              {"claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5", "claude-opus-4-1"}},
             // A "projects" that is not an object of objects still leaves the options.
             {R"({"additionalModelOptionsCache":[{"value":"claude-opus-4-1"}],"projects":[1]})",
              {"claude-opus-4-1"}},
             {R"({"additionalModelOptionsCache":[{"value":"claude-opus-4-1"}],
                  "projects":{"/a":{"lastModelUsage":{"claude-haiku-4-5":{}}},"/b":3}})",
              {"claude-opus-4-1"}},
             {R"({"additionalModelOptionsCache":[{"value":"claude-opus-4-1"}, "x"]})", {}},
         }) {
        // The ordered parse keeps members as written; a sorted one would put /a before /z and fail
        // the first case.
        auto state = json::tryParseOrdered(c.state);
        ASSERT_TRUE(state) << c.state;
        EXPECT_EQ(ModelDiscovery::modelIdentifiers(*state), c.identifiers) << c.state;
    }
}

// One discovery object serves the whole test, so the changing results also show that the state
// file is read anew on each call. A missing file and a top level that is not an object both give
// an empty list.
TEST(ModelDiscoveryTests, modelNamesComeFromTheToolsStateFile) {
    DiscoveryRig rig;
    auto discovery = rig.discovery();
    EXPECT_TRUE(discovery.modelNames(AgentKind::claudeCode).empty());
    writeFile(rig.home + "/.claude.json",
              R"({"projects":{"/w":{"lastModelUsage":{"claude-opus-4-1-20250805":{}}}}})");
    EXPECT_EQ(discovery.modelNames(AgentKind::claudeCode),
              ClaudeModelNames::names({"claude-opus-4-1-20250805"}));
    // Guards the comparison above, which two empty lists would also pass.
    EXPECT_FALSE(discovery.modelNames(AgentKind::claudeCode).empty());
    writeFile(rig.home + "/.claude.json", "[]");
    EXPECT_TRUE(discovery.modelNames(AgentKind::claudeCode).empty());
    EXPECT_TRUE(discovery.modelNames(AgentKind::codexCLI).empty());
    // The agent writes the file: past the bound it is not read, even when it would decode.
    writeFile(rig.home + "/.claude.json",
              R"({"projects":{"/w":{"lastModelUsage":{"claude-opus-4-1-20250805":{}}}}})" +
                  std::string(ModelDiscovery::agentFileByteLimit, ' '));
    EXPECT_TRUE(discovery.modelNames(AgentKind::claudeCode).empty());
}

// The first offered model wins, and with none offered the first entry of the runner's own list is
// used. The effort follows the agent: medium for Codex, high for Claude Code.
TEST(ModelDiscoveryTests, launchDefaultsPreferTheOfferedModelAndTheDefaultEffort) {
    DiscoveryRig rig;
    auto discovery = rig.discovery();
    EXPECT_EQ(discovery.launchDefaults(AgentKind::codexCLI, {"gpt-x", "gpt-y"}),
              (ModelDiscovery::LaunchDefaults{"gpt-x", "medium"}));
    EXPECT_EQ(discovery.launchDefaults(AgentKind::codexCLI, {}),
              (ModelDiscovery::LaunchDefaults{CodexRunner().models().front(), "medium"}));
    EXPECT_EQ(discovery.launchDefaults(AgentKind::claudeCode, {}),
              (ModelDiscovery::LaunchDefaults{ClaudeCodeRunner().models().front(), "high"}));
}

} // namespace
} // namespace corvanta
