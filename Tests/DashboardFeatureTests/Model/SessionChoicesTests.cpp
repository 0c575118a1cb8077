// The session-defaults and host-directories files the model publishes in the shared workspace, read
// back from disk.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/Launch/SessionDefaults.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Drives a dashboard model with Claude Code and Codex runners and compares the key=value text and
// the directory list it leaves on disk. The fixture owns the rig and the model; a test seeds files
// or model state, calls publishSessionChoices or rememberLaunch, and reads the result through
// published, which lets pending writes finish first. The expectations share one rule: keys come
// out sorted, one to a line, and lines of other writers survive. This helper builds expected value
// lists, with single spaces between the words and none at the ends.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

struct SessionChoices : ::testing::Test {
    // The rig comes first because defaultsFile and hostFile are built from its paths, and because
    // members are destroyed in reverse order, so the model goes before the rig it was made from.
    testing::DashboardRig rig;
    std::unique_ptr<DashboardModel> model;
    std::string defaultsFile = SessionDefaults::filePath(rig.paths);
    std::string hostFile = rig.paths.corvantaDirectory() + "/host-directories";

    void SetUp() override {
        // The runners have to be in the service before the model is made from it; with both of
        // them the file holds choices for two agents.
        auto service = rig.service();
        service.runners = {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()};
        model = rig.model(service);
    }
    // A write may still be pending when the publishing call returns, so finishWrites has to come
    // before the read. The fallback text keeps a file that was not written apart from one that is
    // empty.
    std::string published(const std::string& file) {
        model->finishWrites();
        return fileio::read(file).value_or("<no file>");
    }
};

TEST_F(SessionChoices, TheStartUpPublishesRepositoriesAndModelsAmongOtherWritersLines) {
    rig.makeRepository("alpha");
    rig.makeRepository("beta tools");
    std::filesystem::create_directories(rig.paths.corvantaDirectory());
    // Another writer's key, and the launch keys an earlier run left.
    testing::writeFile(defaultsFile, "zeta-tool=keep me\nagent=claude\n\nrepository=app\nclaude-model=opus\n"
                                     "claude-models=stale\n");
    model->setDiscoveredModels({{AgentKind::codexCLI, {"gpt-x", "gpt-y"}}});

    model->publishSessionChoices();
    auto claude = model->launchChoices(AgentKind::claudeCode);
    // The stale claude-models line is replaced, while agent, claude-model, repository and
    // zeta-tool come through unchanged and the blank line disappears. Sorting by key moves
    // zeta-tool from first to last. Claude's lists are taken from launchChoices rather than
    // spelled out, so the test stays valid when those lists change.
    EXPECT_EQ(published(defaultsFile), "agent=claude\n"
                                       "claude-efforts=" +
                                           joined(claude.efforts) +
                                           "\n"
                                           "claude-model=opus\n"
                                           "claude-models=" +
                                           joined(claude.models) +
                                           "\n"
                                           "codex-efforts=" +
                                           joined(CodexRunner().efforts()) +
                                           "\n"
                                           "codex-models=gpt-x gpt-y\n"
                                           "repositories=alpha beta tools\n"
                                           "repository=app\n"
                                           "zeta-tool=keep me\n");
    // No host-directory rows: an empty list, written all the same.
    EXPECT_EQ(published(hostFile), "\n");
}

// A value that carried its line break into the file would add a line that reads as a key of its
// own, such as agent=codex from the model name below.
TEST_F(SessionChoices, NamesWithLineBreaksStayOnTheirLine) {
    rig.makeRepository("alpha");
    // A repository folder, a discovered model and a host folder whose names hold line breaks.
    rig.makeRepository("evil\nrepository=x");
    model->setDiscoveredModels({{AgentKind::codexCLI, {"gpt-x\nagent=codex", "gpt-y\r"}}});
    Worktree host{"alpha", rig.repositories + "/alpha", "", "/home/ann/notes", true};
    Worktree evilHost{"alpha", rig.repositories + "/alpha", "", "/home/ann/odd\n/etc", true};
    // evilHost stands before host, so the last check also shows that leaving out one row does not
    // end the list early.
    model->setGroups({RepositoryGroup{Repository{"alpha", rig.repositories + "/alpha"},
                                      {WorktreeItem{evilHost}, WorktreeItem{host}}}});

    model->publishSessionChoices();
    auto text = published(defaultsFile);
    std::vector<std::string> keys;
    // Collects what stands before the first = of each line, so an injected line would show up as
    // an extra entry in keys.
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end - start);
        keys.push_back(line.substr(0, line.find('=')));
        start = end + 1;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"claude-efforts", "claude-models", "codex-efforts",
                                              "codex-models", "repositories"}))
        << text;
    // Each break becomes one space: the one inside the first name parts it from agent=codex, and
    // the one after gpt-y leaves the space at the end of the line.
    EXPECT_NE(text.find("codex-models=gpt-x agent=codex gpt-y \n"), std::string::npos) << text;
    EXPECT_NE(text.find("repositories=alpha evil repository=x\n"), std::string::npos) << text;
    // A path is treated differently from a name: with its break replaced by a space it would point
    // to another folder, so that row is left out whole.
    EXPECT_EQ(published(hostFile), "/home/ann/notes\n");
}

// The four keys are agent, repository, and the model and effort of the launched agent. A Codex
// launch therefore leaves the claude- lines as they were, and a Claude Code launch adds no codex-
// lines.
TEST_F(SessionChoices, ALaunchRewritesOnlyItsFourKeys) {
    std::filesystem::create_directories(rig.paths.corvantaDirectory());
    const std::string before = "claude-effort=high\nclaude-model=opus\nother=kept\nrepositories=alpha\n";
    struct Case {
        const char* name;
        std::string sessionName;
        // An empty optional removes the setting before the launch. The key is then written with
        // nothing after the =, as in codex-effort=, rather than left out.
        std::optional<std::string> model, effort;
        std::string after;
    };
    // The agent comes from the last part of the session name and the repository from the part
    // after corvanta: corvanta--my-app--feature-login--codex gives agent=codex and
    // repository=my-app. scratch--codex still names an agent, so it is recorded with an empty
    // repository.
    std::vector<Case> cases{
        {"a Codex launch", "corvanta--my-app--feature-login--codex", "gpt-5.5", std::nullopt,
         "agent=codex\nclaude-effort=high\nclaude-model=opus\ncodex-effort=\ncodex-model=gpt-5.5\nother="
         "kept\n"
         "repositories=alpha\nrepository=my-app\n"},
        {"a Claude Code launch replaces its own model lines", "corvanta--web--fix--claude", "sonnet", "low",
         "agent=claude\nclaude-effort=low\nclaude-model=sonnet\nother=kept\nrepositories=alpha\nrepository="
         "web\n"},
        {"a name without a repository slug", "scratch--codex", std::nullopt, std::nullopt,
         "agent=codex\nclaude-effort=high\nclaude-model=opus\ncodex-effort=\ncodex-model=\nother=kept\n"
         "repositories=alpha\nrepository=\n"},
        {"a settings value with a line break", "corvanta--web--fix--codex", "gpt\nrepository=evil",
         std::nullopt,
         "agent=codex\nclaude-effort=high\nclaude-model=opus\ncodex-effort=\ncodex-model=gpt "
         "repository=evil\n"
         "other=kept\nrepositories=alpha\nrepository=web\n"},
        {"a name this system did not make", "my-own-session", "gpt-5.5", "high", before},
        {"a name ending in another word", "corvanta--web--fix--gemini", "gpt-5.5", "high", before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model, one file and one set of settings, so the file and both
        // settings are set anew each time; otherwise "changed later" would reach the next case.
        testing::writeFile(defaultsFile, before);
        c.model ? rig.defaults->set(DashboardModel::agentModelKey, UserDefaults::Value(*c.model))
                : rig.defaults->remove(DashboardModel::agentModelKey);
        c.effort ? rig.defaults->set(DashboardModel::agentEffortKey, UserDefaults::Value(*c.effort))
                 : rig.defaults->remove(DashboardModel::agentEffortKey);
        model->rememberLaunch(c.sessionName);
        // The settings of the moment of the call count, not later ones.
        rig.defaults->set(DashboardModel::agentModelKey, UserDefaults::Value("changed later"));
        EXPECT_EQ(published(defaultsFile), c.after);
    }
}

} // namespace
} // namespace corvanta
