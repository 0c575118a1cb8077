/*
 * Compares the answers read straight from a repository's ref files with those of git itself. Each
 * case takes a fresh repository, brings its files into a certain state and names the folder to
 * read. The folder is then located, and HEAD and one ref are looked up from the result. An answer
 * must equal git's, while a missing answer is correct where the files use a form that the reader
 * leaves to git. For states that git cannot read either, the expected HEAD is the one recorded
 * before the change.
 */
#include "CorvantaData/GitChecks/RefFiles.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;

namespace {

// HEAD as git answers it, or none where git finds no commit there.
std::optional<reffiles::Head> headByGit(const GitSandbox& sandbox, const std::string& path) {
    // The "^{commit}" makes git fail on an unborn branch, where HEAD names no commit. The sandbox
    // reports that failure as an exception, which becomes an empty result.
    try {
        auto id = GitClient::trimmed(sandbox.git(path, {"rev-parse", "HEAD^{commit}"}));
        // For a detached HEAD git prints "HEAD" itself here, which is turned into no branch name;
        // on a branch it prints the full name, such as refs/heads/main.
        auto name = GitClient::trimmed(sandbox.git(path, {"rev-parse", "--symbolic-full-name", "HEAD"}));
        return reffiles::Head{id, name == "HEAD" ? std::nullopt : std::optional<std::string>(name)};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// With "--verify" git exits with an error when the name does not resolve, so the exception stands
// for a missing ref.
bool existsByGit(const GitSandbox& sandbox, const std::string& path, const std::string& ref) {
    try {
        sandbox.git(path, {"rev-parse", "--verify", "--quiet", ref});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The agent writes these files. Wherever they are read, the answer is git's; wherever they say
// nothing plainly, there is no answer and git is asked.
TEST(RefFiles, WhatTheFilesSayPlainlyIsWhatGitSaysAndTheRestIsLeftToGit) {
    GitSandbox sandbox;
    struct Case {
        std::string name;
        std::function<std::string(const std::string& repository)> arrange; // the folder to read
        // False means that the reader must give no answer for HEAD, even if git could find one.
        bool headRead;
        std::string ref;
        // Three outcomes are kept apart: true and false are firm answers, while none means that
        // the files do not settle the question.
        std::optional<bool> refExists;
        // Git itself would wait on a FIFO or stop at a broken list.
        bool gitReads = true;
    };
    const std::string remote = "refs/remotes/origin/main";
    const std::vector<Case> cases = {
        {"a loose branch", [](const std::string& r) { return r; }, true, remote, false},
        {"a detached HEAD",
         [&](const std::string& r) {
             sandbox.git(r, {"checkout", "-q", "--detach"});
             return r;
         },
         true, "refs/heads/main", true},
        {"a linked worktree",
         [&](const std::string& r) {
             sandbox.git(r, {"worktree", "add", "-q", "-b", "side", r + "-side"});
             // The ref is written from the main checkout and looked up from the worktree.
             // Worktrees share refs/remotes but have a HEAD each, so the reader has to use both
             // the common folder and the worktree's own.
             sandbox.git(r, {"update-ref", remote, "HEAD"});
             return r + "-side";
         },
         true, remote, true},
        {"packed refs",
         [&](const std::string& r) {
             sandbox.git(r, {"update-ref", remote, "HEAD"});
             // Packing removes the loose file of the current branch, and HEAD is then left to git.
             // The lookup of a single ref does search the packed list and still answers.
             sandbox.git(r, {"pack-refs", "--all"});
             return r;
         },
         false, remote, true},
        {"packed refs without the asked one",
         [&](const std::string& r) {
             // The list can be read to its end without finding the ref, so the answer is a firm
             // false and not none.
             sandbox.git(r, {"pack-refs", "--all"});
             return r;
         },
         false, "refs/remotes/origin/other", false},
        {"an unborn branch",
         [&](const std::string& r) {
             sandbox.git(r, {"checkout", "-q", "--orphan", "fresh"});
             return r;
         },
         false, "refs/heads/fresh", false},
        {"a branch that is a symbolic ref",
         [&](const std::string& r) {
             sandbox.git(r, {"branch", "-q", "other"});
             // The branch file now points to another ref instead of holding a commit id. Git
             // follows it, the reader does not.
             sandbox.git(r, {"symbolic-ref", "refs/heads/main", "refs/heads/other"});
             return r;
         },
         false, "refs/heads/main", std::nullopt},
        {"a branch file that is a link",
         [&](const std::string& r) {
             auto file = r + "/.git/refs/heads/main";
             auto id = readFile(file);
             // The link's target holds the same valid id, so only the link itself can be the
             // reason for giving no answer.
             writeFile(r + "/elsewhere", id);
             fs::remove(file);
             fs::create_symlink(r + "/elsewhere", file);
             return r;
         },
         false, "refs/heads/main", std::nullopt},
        {"a folder on the way that is a link",
         [&](const std::string& r) {
             sandbox.git(r, {"update-ref", remote, "HEAD"});
             // Only the remotes folder is moved, so HEAD is still readable through refs/heads
             // while the remote ref is not.
             fs::rename(r + "/.git/refs/remotes", r + "/remotes-elsewhere");
             fs::create_directory_symlink(r + "/remotes-elsewhere", r + "/.git/refs/remotes");
             return r;
         },
         true, remote, std::nullopt},
        {"a packed list that is a FIFO",
         [&](const std::string& r) {
             // The asked ref has no loose file, so the packed list would decide, and an ordinary
             // open of a FIFO waits for a writer. HEAD needs only the loose branch file and is
             // still answered.
             EXPECT_EQ(mkfifo((r + "/.git/packed-refs").c_str(), 0600), 0);
             return r;
         },
         true, remote, std::nullopt, false},
        {"a packed list in another form",
         [&](const std::string& r) {
             writeFile(r + "/.git/packed-refs", "# pack-refs with: peeled\nnot a ref line\n");
             return r;
         },
         true, remote, std::nullopt, false},
        {"a ref name that is no ref name", [](const std::string& r) { return r; }, true, "refs/../HEAD",
         std::nullopt},
    };
    int made = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto repository = sandbox.makeRepository("r" + std::to_string(made++)).path;
        // Asked before the files are changed, because git is not run on the states marked as
        // unreadable for it. Those cases leave HEAD alone, so this earlier answer still holds.
        auto expectedHead = headByGit(sandbox, repository);
        auto folder = test.arrange(repository);
        if (test.gitReads)
            expectedHead = headByGit(sandbox, folder);
        auto located = reffiles::repository(folder);
        ASSERT_TRUE(located);
        auto head = reffiles::head(*located);
        EXPECT_EQ(head.has_value(), test.headRead);
        if (head) {
            EXPECT_EQ(head, expectedHead);
        }
        auto exists = reffiles::exists(*located, test.ref);
        EXPECT_EQ(exists, test.refExists);
        if (exists && test.gitReads) {
            EXPECT_EQ(*exists, existsByGit(sandbox, folder, test.ref));
        }
    }
    // A folder inside the git directory is not the top of a checkout, so no repository is located.
    // This uses r0, the first case's repository, which that case left unchanged.
    EXPECT_EQ(reffiles::repository(sandbox / "r0/.git/refs"), std::nullopt);
}

} // namespace
