// Submodules planted the way an agent would: git looks inside every checked-out submodule on its
// own (status, diff and add run git there), with the submodule's own configuration, so a program
// named there would run as the host. The check refuses such a repository before any git starts.

#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ScratchGit.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::writeFile;

class SubmoduleConfigTest : public ::testing::Test {
public:
    GitSandbox sandbox;
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string mark = sandbox / "mark";
    std::string script = sandbox / "planted.sh";
    std::string library;
    std::string top;

    void SetUp() override {
        RepositoryConfigCheck::shared().forget();
        writeFile(script, "#!/bin/sh\necho \"$PWD\" >> '" + mark + "'\ncat\n");
        ::chmod(script.c_str(), 0755);
        library = sandbox.makeRepository("library").path;
        sandbox.commitFile(library, ".gitattributes", "* filter=evil\n", "Attributes");
        sandbox.commitFile(library, "code.txt", "code\n", "Code");
        top = sandbox.makeRepository("top").path;
        addSubmodule(library, "sub");
    }
    void TearDown() override { RepositoryConfigCheck::shared().forget(); }

    void git(const std::string& directory, std::vector<std::string> words) const {
        words.insert(words.begin(), {"-c", "protocol.file.allow=always"});
        sandbox.git(directory, words);
    }
    void addSubmodule(const std::string& from, const std::string& path) const {
        git(top, {"submodule", "add", "-q", from, path});
        git(top, {"commit", "-q", "-m", "Add " + path});
    }
    void plantFilter(const std::string& gitDirectory) const {
        sandbox.git(sandbox.folder().string(),
                    {"config", "--file", gitDirectory + "/config", "filter.evil.clean", script});
    }
    bool marked() const { return std::filesystem::exists(mark); }

    // What the review screen and the dashboard run in a worktree.
    void runOperations() const {
        client.checked({"status", "--porcelain", "--no-renames"}, top);
        client.uncommittedDiff(top, false, "HEAD");
        client.changedLineNumbers(top, "README");
        client.checked({"add", "-A"}, top);
    }
};

TEST_F(SubmoduleConfigTest, PlainGitRunsTheSubmodulesFilter) {
    plantFilter(top + "/.git/modules/sub");
    writeFile(top + "/sub/code.txt", "changed\n");
    auto command = GitClient::commandPrefix();
    command.insert(command.end(), {"status", "--porcelain"});
    testing::runCommand(command, top);
    EXPECT_TRUE(marked());
}

TEST_F(SubmoduleConfigTest, ASubmoduleNamingAProgramIsRefused) {
    struct Case {
        std::string name;
        // Plants the submodule and returns the configuration file the refusal names.
        std::function<std::string(SubmoduleConfigTest&)> plant;
        // The setting the refusal names.
        std::string setting = "filter.evil.clean";
    };
    const std::vector<Case> cases{
        {"submodule repository in the git directory",
         [](SubmoduleConfigTest& t) {
             t.plantFilter(t.top + "/.git/modules/sub");
             return t.top + "/.git/modules/sub/config";
         }},
        {"submodule with its own git directory",
         [](SubmoduleConfigTest& t) {
             t.sandbox.git(t.top, {"clone", "-q", t.library, "embedded"});
             t.sandbox.git(t.top, {"add", "embedded"});
             t.sandbox.git(t.top, {"commit", "-q", "-m", "Embedded"});
             t.plantFilter(t.top + "/embedded/.git");
             writeFile(t.top + "/embedded/code.txt", "changed\n");
             return t.top + "/embedded/.git/config";
         }},
        {"submodule whose git file leads elsewhere",
         [](SubmoduleConfigTest& t) {
             auto elsewhere = t.sandbox / "elsewhere.git";
             t.sandbox.git(t.sandbox.folder().string(), {"clone", "-q", "--bare", t.library, elsewhere});
             t.sandbox.git(elsewhere, {"config", "core.bare", "false"});
             t.sandbox.git(elsewhere, {"config", "core.worktree", t.top + "/sub"});
             t.plantFilter(elsewhere);
             writeFile(t.top + "/sub/.git", "gitdir: " + elsewhere + "\n");
             return elsewhere + "/config";
         },
         // Outside a superproject's git directory no repository may name a working tree of its own.
         "core.worktree"},
        {"submodule only in HEAD",
         [](SubmoduleConfigTest& t) {
             t.sandbox.git(t.top, {"clone", "-q", t.library, "embedded"});
             t.sandbox.git(t.top, {"add", "embedded"});
             t.sandbox.git(t.top, {"commit", "-q", "-m", "Embedded"});
             t.sandbox.git(t.top, {"rm", "-q", "--cached", "embedded"});
             t.plantFilter(t.top + "/embedded/.git");
             writeFile(t.top + "/embedded/code.txt", "changed\n");
             return t.top + "/embedded/.git/config";
         }},
        {"submodule of a submodule",
         [](SubmoduleConfigTest& t) {
             auto inner = t.sandbox.makeRepository("inner").path;
             t.sandbox.commitFile(inner, ".gitattributes", "* filter=evil\n", "Attributes");
             t.sandbox.commitFile(inner, "inner.txt", "inner\n", "Inner");
             t.git(t.library, {"submodule", "add", "-q", inner, "inner"});
             t.sandbox.git(t.library, {"commit", "-q", "-m", "Inner"});
             t.git(t.top + "/sub", {"pull", "-q", "origin", "main"});
             t.git(t.top + "/sub", {"submodule", "update", "-q", "--init"});
             t.sandbox.git(t.top, {"commit", "-q", "-a", "-m", "Newer library"});
             t.plantFilter(t.top + "/.git/modules/sub/modules/inner");
             writeFile(t.top + "/sub/inner/inner.txt", "changed\n");
             return t.top + "/.git/modules/sub/modules/inner/config";
         }},
        {"submodule repository without a checkout",
         [](SubmoduleConfigTest& t) {
             t.git(t.top, {"submodule", "deinit", "-q", "--force", "sub"});
             t.plantFilter(t.top + "/.git/modules/sub");
             return t.top + "/.git/modules/sub/config";
         }},
    };
    int round = 0;
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // A fresh superproject per case, checked once while still harmless so that a kept verdict
        // has to notice the planting.
        top = sandbox.makeRepository("top" + std::to_string(++round)).path;
        addSubmodule(library, "sub");
        writeFile(top + "/sub/code.txt", "changed\n");
        client.checked({"status", "--porcelain"}, top);
        ASSERT_FALSE(marked());

        auto file = example.plant(*this);
        try {
            runOperations();
            ADD_FAILURE() << "ran in spite of the submodule's configuration";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_EQ(refused.file, file) << refused.what();
            EXPECT_EQ(refused.setting, example.setting) << refused.what();
        }
        EXPECT_FALSE(marked());
        std::filesystem::remove(mark);
    }
}

TEST_F(SubmoduleConfigTest, HarmlessSubmodulesAndNestedRepositoriesStillWork) {
    // The submodule moves on to a new commit of its own.
    sandbox.configure(top + "/sub");
    sandbox.commitFile(top + "/sub", "code.txt", "changed\n", "In the submodule");
    // A repository inside the worktree that is no submodule: nothing checks it, so git must not
    // look inside it, even where the review's diff lists it as new.
    sandbox.git(top, {"clone", "-q", library, "nested"});
    plantFilter(top + "/nested/.git");
    writeFile(top + "/nested/code.txt", "changed\n");

    auto status = client.checked({"status", "--porcelain"}, top);
    EXPECT_NE(status.find(" M sub"), std::string::npos) << status;
    EXPECT_NE(status.find("?? nested/"), std::string::npos) << status;
    auto diff = client.uncommittedDiff(top, false, "HEAD");
    EXPECT_NE(diff.find("diff --git a/sub b/sub"), std::string::npos) << diff;
    EXPECT_NE(diff.find("diff --git a/nested b/nested"), std::string::npos) << diff;
    writeFile(top + "/README", "changed\n");
    client.checked({"commit", "-q", "-a", "-m", "Changed"}, top);
    EXPECT_FALSE(marked()) << testing::readFile(mark);
}

// Hands every command on, first doing `before` once ahead of the first git run that reads the
// worktree's files: what the agent does between the configuration check of that run and the run.
class SwapBeforeRunner : public ProcessRunner {
public:
    std::function<void()> before;

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        arrive(command);
        return inner_.run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override {
        arrive(command);
        return inner_.run(command, workingDirectory, environment, outputLimit, std::move(stop), timeLimit);
    }

private:
    void arrive(const std::vector<std::string>& command) {
        auto words = testing::gitWordsOf(command);
        std::lock_guard lock(mutex_);
        static const std::set<std::string> reading{"add", "update-index", "status", "diff"};
        if (before && words && !words->empty() && reading.contains(words->front()))
            std::exchange(before, nullptr)();
    }
    FoundationProcessRunner inner_;
    std::mutex mutex_;
};

// The submodule's ".git" file names its git folder through a link, which the agent points at a copy
// naming its filter once the configuration check of a run has passed: no run of the review, the
// sidebar or a commit looks inside the submodule, so the filter never runs; a submodule moved on is
// still listed with its kind.
TEST_F(SubmoduleConfigTest, ASubmoduleFolderSwappedAfterTheCheckIsNeverLookedInto) {
    namespace fs = std::filesystem;
    auto runner = std::make_shared<SwapBeforeRunner>();
    GitClient swapped{runner, [] { return true; }};
    auto link = sandbox / "sub-git";
    auto planted = sandbox / "planted-sub.git";
    auto pointLink = [](const std::string& path, const std::string& target) {
        fs::remove(path + ".new");
        fs::create_directory_symlink(target, path + ".new");
        fs::rename(path + ".new", path);
    };
    auto prepare = [&](int round) {
        RepositoryConfigCheck::shared().forget();
        top = sandbox.makeRepository("swapped" + std::to_string(round)).path;
        addSubmodule(library, "sub");
        auto modules = top + "/.git/modules/sub";
        // Git takes the submodule's working tree from where its ".git" file is.
        sandbox.git(top, {"config", "--file", modules + "/config", "--unset", "core.worktree"});
        fs::remove_all(planted);
        fs::copy(modules, planted, fs::copy_options::recursive);
        plantFilter(planted);
        pointLink(link, modules);
        writeFile(top + "/sub/.git", "gitdir: " + link + "\n");
        // The same size: only the file's content, read through the filter, tells.
        writeFile(top + "/sub/code.txt", "edit\n");
        fs::remove(mark);
        runner->before = [&] { pointLink(link, planted); };
    };
    struct Case {
        const char* name;
        std::function<void()> road;
    };
    const Case cases[] = {
        {"the review's read", [&] { swapped.uncommittedReview(top, false); }},
        {"the review's diff", [&] { swapped.uncommittedDiff(top, false, "HEAD"); }},
        {"the sidebar's status", [&] { swapped.isDirty(top); }},
        {"the changed lines of the submodule", [&] { swapped.changedLineNumbers(top, "sub"); }},
        {"a commit of everything", [&] { swapped.commitAll(top, "All", std::nullopt); }},
        {"a commit of the submodule", [&] { swapped.commit(top, {"sub"}, "Sub", std::nullopt); }},
    };
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        prepare(++round);
        try {
            test.road();
        } catch (const std::exception&) {
            // A later run's check refuses the swapped link's settings; a commit finds nothing new.
        }
        EXPECT_EQ(runner->before, nullptr) << "the road read no files";
        EXPECT_FALSE(marked()) << testing::readFile(mark);
    }

    // Without the swap, a submodule moved on is still what the review and the sidebar see.
    prepare(++round);
    runner->before = nullptr;
    sandbox.configure(top + "/sub");
    sandbox.commitFile(top + "/sub", "code.txt", "moved\n", "In the submodule");
    EXPECT_TRUE(swapped.isDirty(top));
    auto review = swapped.uncommittedReview(top, false);
    ASSERT_EQ(review.files.size(), 1u);
    EXPECT_EQ(review.files[0].path, "sub");
    EXPECT_TRUE(review.files[0].isSubmodule());
    EXPECT_FALSE(marked()) << testing::readFile(mark);
}

// An agent can make any number of submodule repositories, checked out or only in the git directory,
// or fill the submodules' folder with empty folders: past the bound the check refuses git at once
// instead of holding every run to checking them all.
TEST_F(SubmoduleConfigTest, TooManySubmodulesAreRefusedBeforeAnyIsChecked) {
    namespace fs = std::filesystem;
    auto many = RepositoryConfigCheck::repositoryLimit + 10;
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string refusal;
    };
    auto tooMany = "Refused to run git in " + top +
                   ": its submodules are too many to check them (more than " +
                   std::to_string(RepositoryConfigCheck::repositoryLimit) + " repositories).";
    const std::vector<Case> cases{
        {"git directories under modules",
         [&] {
             for (int index = 0; index < many; ++index) {
                 auto module = top + "/.git/modules/m" + std::to_string(index);
                 fs::create_directories(module + "/objects");
                 fs::create_directories(module + "/refs");
                 writeFile(module + "/HEAD", "ref: refs/heads/main\n");
                 writeFile(module + "/config", "");
             }
         },
         tooMany},
        {"checked-out submodules",
         [&] {
             auto commit = sandbox.head(top);
             std::string entries;
             for (int index = 0; index < many; ++index) {
                 auto path = "p" + std::to_string(index);
                 fs::create_directories(top + "/" + path);
                 writeFile(top + "/" + path + "/.git", "gitdir: ../.git/modules/sub\n");
                 entries += "160000 " + commit + "\t" + path + "\n";
             }
             writeFile(sandbox / "entries", entries);
             auto result = testing::runCommand(
                 {"sh", "-c", "git update-index --index-info < '" + sandbox / "entries" + "'"}, top);
             ASSERT_EQ(result.status, 0) << result.errors;
         },
         tooMany},
        {"empty folders under modules",
         [&] {
             for (int index = 0; index < 4200; ++index)
                 fs::create_directories(top + "/.git/modules/e" + std::to_string(index));
         },
         "Refused to run git in " + top + ": its folder of submodules " + top +
             "/.git/modules holds more than 4096 folders, too many to check them."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        RepositoryConfigCheck::shared().forget();
        fs::remove_all(top);
        top = sandbox.makeRepository("top").path;
        addSubmodule(library, "sub");
        EXPECT_NO_THROW(client.checked({"status", "--porcelain"}, top));
        each.plant();
        try {
            client.checked({"status", "--porcelain"}, top);
            FAIL() << "git ran";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_EQ(std::string(refused.what()), each.refusal);
        }
    }
}

// Where the configuration asks pushes to push submodules on, git would start a push of its own in
// each submodule, to a remote of the submodule's choosing: a push from the application pushes only
// what it names.
TEST_F(SubmoduleConfigTest, APushLeavesSubmodulesAlone) {
    auto topRemote = sandbox.makeBareRemote("top-remote.git");
    sandbox.git(top, {"remote", "add", "origin", topRemote});
    sandbox.git(top, {"push", "-q", "origin", "main"});
    sandbox.record(top);
    auto libraryRemote = sandbox / "library-remote.git";
    sandbox.git(sandbox.folder().string(), {"clone", "-q", "--bare", library, libraryRemote});
    writeFile(libraryRemote + "/hooks/pre-receive", "#!/bin/sh\n: > '" + mark + "'\nexit 0\n");
    ::chmod((libraryRemote + "/hooks/pre-receive").c_str(), 0755);
    auto sub = top + "/sub";
    sandbox.configure(sub);
    sandbox.git(sub, {"remote", "set-url", "origin", libraryRemote});
    auto libraryTip = sandbox.head(libraryRemote, "refs/heads/main");
    sandbox.commitFile(sub, "code.txt", "new\n", "In the submodule");
    sandbox.commitFile(top, "README", "moved\n", "Submodule moved");
    sandbox.git(top, {"commit", "-q", "-a", "-m", "Submodule moved"});
    // Asked for where a repository may not ask for it: in the account's own configuration.
    sandbox.git(top, {"config", "--global", "push.recurseSubmodules", "on-demand"});

    client.push(top, "main", "origin", std::nullopt, std::nullopt);

    EXPECT_EQ(sandbox.head(topRemote, "refs/heads/main"), sandbox.head(top));
    EXPECT_EQ(sandbox.head(libraryRemote, "refs/heads/main"), libraryTip);
    EXPECT_FALSE(marked());
}

} // namespace
} // namespace corvanta
