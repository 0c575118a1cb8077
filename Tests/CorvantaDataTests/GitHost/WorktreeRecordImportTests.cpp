// Worktrees an earlier version made without a record get one from the state document's list of the
// sessions' worktrees, once, and only where the host places worktrees: nothing else the workspace
// holds (a worktree the agent made, a link) is recorded.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHost/WorktreeRecordImport.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;

struct ImportRig {
    GitSandbox sandbox;
    GitClient git{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string repositories = sandbox / "shared/repositories";
    std::string worktrees = sandbox / "shared/worktrees";
    std::string app = cloned("app");
    std::string tool = cloned("tool");
    WorktreeRecordImport import{MirrorSettings{}, worktrees, repositories};

    // A recorded clone in the repositories folder.
    std::string cloned(const std::string& name) {
        auto remote = sandbox.makeBareRemote(name + "-origin.git");
        auto seed = sandbox.makeRepository(name + "-seed").path;
        sandbox.git(seed, {"push", "-q", remote, "main"});
        std::filesystem::create_directories(repositories);
        auto checkout = sandbox.cloneRepository(remote, "shared/repositories/" + name).path;
        sandbox.record(checkout);
        return checkout;
    }
    // A worktree made with plain git, as an earlier version made them, or as the agent makes one.
    std::string unrecorded(const std::string& checkout, const std::string& where, const std::string& branch) {
        std::filesystem::create_directories(std::filesystem::path(where).parent_path());
        sandbox.git(checkout, {"worktree", "add", "-q", "-b", branch, where});
        return where;
    }
    std::optional<std::string> mirrorCheckout(const std::string& path) const {
        try {
            auto mirror = RepositoryMirror::of(git, path);
            return mirror ? std::optional(mirror->checkout()) : std::nullopt;
        } catch (const RepositoryMirror::Unrecorded&) {
            return std::nullopt;
        }
    }
};

TEST(WorktreeRecordImportTest, RecordsTheSessionsWorktreesWhereTheHostPlacesThemOnce) {
    ImportRig rig;
    auto session = rig.unrecorded(rig.app, rig.worktrees + "/app/session", "session");
    auto toolSession = rig.unrecorded(rig.tool, rig.worktrees + "/tool/fix", "fix");
    auto agents = rig.unrecorded(rig.app, rig.worktrees + "/app/agents-own", "agents-own");
    auto outside = rig.unrecorded(rig.app, rig.sandbox / "elsewhere/session", "outside");
    // A link where a session's worktree was, to the tool's worktree.
    std::filesystem::create_symlink(toolSession, rig.worktrees + "/app/linked");
    // A session's worktree under another repository's name: git's answer for it then disagrees.
    auto misplaced = rig.unrecorded(rig.tool, rig.worktrees + "/app/misplaced", "misplaced");
    // Before the import, none of them gets a credentialed run.
    for (const auto& path : {session, toolSession})
        EXPECT_THROW(RepositoryMirror::required(rig.git, path), RepositoryMirror::Unrecorded);

    auto recorded = rig.import.run({session, toolSession, outside, rig.worktrees + "/app/linked", misplaced,
                                    rig.worktrees + "/app/gone", rig.worktrees + "/app/../tool/fix",
                                    rig.worktrees + "/app"});

    EXPECT_EQ(recorded, 3);
    EXPECT_EQ(rig.mirrorCheckout(session), rig.app);
    EXPECT_EQ(rig.mirrorCheckout(toolSession), rig.tool);
    struct Case {
        std::string name;
        std::string path;
    };
    const std::vector<Case> unrecorded{
        {"not in the state document", agents},
        {"outside the worktrees folder", outside},
        {"a link", rig.worktrees + "/app/linked"},
    };
    for (const auto& each : unrecorded) {
        SCOPED_TRACE(each.name);
        EXPECT_FALSE(RepositoryMirror::isRecordedWorktree(MirrorSettings{}, each.path));
        EXPECT_EQ(rig.mirrorCheckout(each.path), std::nullopt);
    }
    // Recorded as the app's, by where the host placed it; git names the tool, so it is refused.
    EXPECT_THROW(RepositoryMirror::of(rig.git, misplaced), RepositoryMirror::Disagreement);

    // Once only: a worktree the agent lists later is not recorded by another start.
    EXPECT_TRUE(rig.import.hasRun());
    EXPECT_EQ(rig.import.run({agents}), 0);
    EXPECT_EQ(rig.mirrorCheckout(agents), std::nullopt);
}

} // namespace
} // namespace corvanta
