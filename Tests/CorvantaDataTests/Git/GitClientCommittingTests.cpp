#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Diffs/DiffParser.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <utility>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Words = std::vector<std::string>;

std::string changedInHead(const GitSandbox& sandbox, const std::string& directory) {
    return sandbox.git(directory, {"show", "--format=", "--name-only", "HEAD"});
}

std::string staged(const GitSandbox& sandbox, const std::string& directory) {
    return sandbox.git(directory, {"diff", "--cached", "--name-only"});
}

TEST(GitClientCommitting, CommitAllStagesEverything) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    writeFile(repository.path + "/new", "n");
    writeFile(repository.path + "/README", "changed");
    RecordedClient recorded;
    recorded.client.commitAll(repository.path, "All of it");
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<Words>{{"add", "-A"}, {"commit", "-m", "All of it"}}));
    EXPECT_EQ(changedInHead(sandbox, repository.path), "README\nnew\n");
    EXPECT_FALSE(recorded.client.isDirty(repository.path));
}

TEST(GitClientCommitting, CommitOnlyThePathsGiven) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    writeFile(repository.path + "/-dash", "d");
    writeFile(repository.path + "/picked", "p");
    writeFile(repository.path + "/other", "o");
    sandbox.git(repository.path, {"add", "other"});
    RecordedClient recorded;
    auto& client = recorded.client;

    client.commit(repository.path, {}, "Nothing");
    EXPECT_TRUE(recorded.runner->commands().empty());

    client.commit(repository.path, {"-dash", "picked"}, "Picked");
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<Words>{{"add", "--", "-dash", "picked"},
                                  {"commit", "-m", "Picked", "--", "-dash", "picked"}}));
    EXPECT_EQ(changedInHead(sandbox, repository.path), "-dash\npicked\n");
    // The other staged change stays staged and out of the commit.
    EXPECT_EQ(staged(sandbox, repository.path), "other\n");
}

TEST(GitClientCommitting, CommitFailures) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    try {
        recorded.client.commit(repository.path, {"missing"}, "x");
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git add -- missing");
    }
    try {
        recorded.client.commitAll(repository.path, "Nothing to commit");
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git commit -m Nothing to commit");
        EXPECT_EQ(error.result.status, 1);
    }
}

TEST(GitClientCommitting, AmendKeepsOrReplacesTheMessage) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;
    writeFile(repository.path + "/README", "amended");
    sandbox.git(repository.path, {"add", "README"});
    client.amend(repository.path, std::nullopt);
    EXPECT_EQ(recorded.runner->gitWords().back(), (Words{"commit", "--amend", "--no-edit"}));
    EXPECT_EQ(client.commitMessage(repository.path, "HEAD"), "Initial commit");
    EXPECT_EQ(sandbox.git(repository.path, {"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:README"}), "amended");

    client.amend(repository.path, std::optional<std::string>("Renamed"));
    EXPECT_EQ(client.commitMessage(repository.path, "HEAD"), "Renamed");
    // An empty text is a message, and git refuses it.
    try {
        client.amend(repository.path, std::optional<std::string>(""));
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(recorded.runner->gitWords().back(), (Words{"commit", "--amend", "-m", ""}));
    }
}

TEST(GitClientCommitting, AmendWithPaths) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    writeFile(repository.path + "/picked", "p");
    writeFile(repository.path + "/left", "l");
    RecordedClient recorded;
    auto& client = recorded.client;
    client.amend(repository.path, Words{"picked"}, std::nullopt);
    EXPECT_EQ(
        recorded.runner->gitWords(),
        (std::vector<Words>{{"add", "--", "picked"}, {"commit", "--amend", "--no-edit", "--", "picked"}}));
    EXPECT_EQ(changedInHead(sandbox, repository.path), "README\npicked\n");
    EXPECT_TRUE(client.isDirty(repository.path));

    recorded.runner->clear();
    client.amend(repository.path, Words{}, std::optional<std::string>("Everything"));
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<Words>{{"add", "-A"}, {"commit", "--amend", "-m", "Everything"}}));
    EXPECT_EQ(changedInHead(sandbox, repository.path), "README\nleft\npicked\n");
    EXPECT_FALSE(client.isDirty(repository.path));
}

// Names an agent can give a file that git would otherwise read as "every file" or "every file but x".
const std::string magicNames[] = {":!x", "*", ":(top)"};

TEST(GitClientCommitting, PickedNamesAreNeverPathspecs) {
    for (const auto& name : magicNames) {
        SCOPED_TRACE(name);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        sandbox.commitFile(repository.path, "other.txt", "1\n", "Other");
        RecordedClient recorded;
        auto& client = recorded.client;

        writeFile(repository.path + "/" + name, "picked\n");
        writeFile(repository.path + "/other.txt", "changed\n");
        client.commit(repository.path, {name}, "Picked");
        EXPECT_EQ(changedInHead(sandbox, repository.path), name + "\n");

        writeFile(repository.path + "/" + name, "picked again\n");
        client.amend(repository.path, Words{name}, std::nullopt);
        EXPECT_EQ(changedInHead(sandbox, repository.path), name + "\n");
        EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:./" + name}), "picked again\n");
        // The other file's change stays where it was: in the working tree, out of every commit.
        EXPECT_EQ(sandbox.git(repository.path, {"status", "--porcelain"}), " M other.txt\n");
        // The command words stay as they were.
        EXPECT_EQ(recorded.runner->gitWords().back(), (Words{"commit", "--amend", "--no-edit", "--", name}));
    }
}

TEST(GitClientCommitting, CommitsTheFilesTheDiffNamesWhateverTheirNames) {
    // Git quotes most of these names in its diff; the paths read from it must be the names on disk.
    const std::vector<std::string> picked = {"say \"hi\".txt", "back\\slash.txt", "tab\there.txt",
                                             "new\nline.txt",  "caf\xC3\xA9.txt", ":!magic.txt"};
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    for (const auto& name : picked)
        writeFile(repository.path + "/" + name, "x\n");
    writeFile(repository.path + "/left out.txt", "y\n");
    RecordedClient recorded;
    auto& client = recorded.client;

    std::vector<std::string> paths;
    auto review = client.uncommittedReview(repository.path, false);
    for (const auto& file : DiffParser::parse(review.diff))
        if (file.path != "left out.txt")
            paths.push_back(file.path);
    ASSERT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              std::set<std::string>(picked.begin(), picked.end()));

    // The names reach the check of the reviewed files as names too.
    client.commit(repository.path, paths, "Unusual names", review.reviewed);
    auto committed = sandbox.git(repository.path, {"show", "--format=", "--name-only", "-z", "HEAD"});
    std::set<std::string> names;
    for (std::size_t start = 0, end; (end = committed.find('\0', start)) != std::string::npos;
         start = end + 1)
        names.insert(committed.substr(start, end - start));
    EXPECT_EQ(names, std::set<std::string>(picked.begin(), picked.end()));
    EXPECT_EQ(sandbox.git(repository.path, {"status", "--porcelain"}), "?? \"left out.txt\"\n");
}

// The review read the files; between that reading and the click the agent changes them, adds one or
// commits: the commit, or the amend, holds exactly what was read, or nothing happens.
TEST(GitClientCommitting, AReviewedCommitHoldsTheFilesTheReviewReadOrNothing) {
    using Commit = std::function<void(const GitClient&, const std::string&, const GitClient::ReviewedFiles&)>;
    struct Road {
        const char* name;
        bool picked;
        Commit commit;
    };
    const std::vector<Road> roads{
        {"commit everything", false,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commitAll(path, "Reviewed", reviewed);
         }},
        {"commit the picked file", true,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commit(path, {"feature.txt"}, "Reviewed", reviewed);
         }},
        {"amend with everything", false,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{}, std::nullopt, reviewed);
         }},
        {"amend with the picked file", true,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{"feature.txt"}, std::nullopt, reviewed);
         }},
    };
    struct Change {
        const char* name;
        std::function<void(const GitSandbox&, const std::string&)> make;
        // Whether a commit of everything, and of the picked file, is refused.
        bool refusesEverything;
        bool refusesPicked;
    };
    const std::vector<Change> changes{
        {"none", [](const GitSandbox&, const std::string&) {}, false, false},
        {"the reviewed file rewritten",
         [](const GitSandbox&, const std::string& path) {
             writeFile(path + "/feature.txt", "the agent's\n");
         },
         true, true},
        {"the reviewed file made executable",
         [](const GitSandbox&, const std::string& path) {
             std::filesystem::permissions(path + "/feature.txt", std::filesystem::perms::owner_exec,
                                          std::filesystem::perm_options::add);
         },
         true, true},
        {"the reviewed file removed",
         [](const GitSandbox&, const std::string& path) { std::filesystem::remove(path + "/feature.txt"); },
         true, true},
        {"another file added",
         [](const GitSandbox&, const std::string& path) { writeFile(path + "/extra.txt", "extra\n"); }, true,
         false},
        {"a commit of the agent's",
         [](const GitSandbox& sandbox, const std::string& path) {
             sandbox.commitFile(path, "other.txt", "other\n", "The agent's");
         },
         true, true},
    };
    for (const auto& road : roads) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(road.name) + ", change: " + change.name);
            GitSandbox sandbox;
            auto repository = sandbox.makeRepository("repo");
            sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
            writeFile(repository.path + "/feature.txt", "reviewed\n");
            RecordedClient recorded;
            auto reviewed = recorded.client.uncommittedReview(repository.path, false).reviewed;

            change.make(sandbox, repository.path);
            auto before = sandbox.head(repository.path);
            bool refused = road.picked ? change.refusesPicked : change.refusesEverything;
            if (refused) {
                EXPECT_THROW(road.commit(recorded.client, repository.path, reviewed),
                             GitClient::ReviewedFilesChanged);
                EXPECT_EQ(sandbox.head(repository.path), before);
            } else {
                road.commit(recorded.client, repository.path, reviewed);
                EXPECT_NE(sandbox.head(repository.path), before);
                EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:feature.txt"}), "reviewed\n");
                if (!road.picked) {
                    EXPECT_EQ(sandbox.git(repository.path, {"rev-parse", "HEAD^{tree}"}),
                              reviewed.tree + "\n");
                }
            }
        }
    }
}

// Runs git, and right after the first `write-tree` (the tree a commit is checked by) makes the
// agent's move, once.
class MoveAfterTheCheck : public RecordingRunner {
public:
    std::function<void()> move;

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        auto result = RecordingRunner::run(command, workingDirectory, environment, outputLimit, stop);
        after(command);
        return result;
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override {
        auto result =
            RecordingRunner::run(command, workingDirectory, environment, outputLimit, stop, timeLimit);
        after(command);
        return result;
    }

private:
    void after(const std::vector<std::string>& command) {
        auto words = gitWordsOf(command);
        if (move && words && std::find(words->begin(), words->end(), "write-tree") != words->end())
            std::exchange(move, nullptr)();
    }
};

// The agent rewrites the reviewed file, and stages it, right after the check passed: git, which makes
// an unsigned commit itself, is given the checked tree, never the worktree's files or index again.
TEST(GitClientCommitting, AReviewedCommitIsOfTheCheckedTreeWhateverChangesAfterTheCheck) {
    using Commit = std::function<void(const GitClient&, const std::string&, const GitClient::ReviewedFiles&)>;
    const std::vector<std::pair<const char*, Commit>> roads{
        {"commit everything",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commitAll(path, "Reviewed", reviewed);
         }},
        {"commit the picked file",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commit(path, {"feature.txt"}, "Reviewed", reviewed);
         }},
        {"amend with everything",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{}, std::nullopt, reviewed);
         }},
        {"amend with the picked file",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{"feature.txt"}, std::nullopt, reviewed);
         }},
    };
    for (const auto& [name, commit] : roads) {
        SCOPED_TRACE(name);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
        writeFile(repository.path + "/feature.txt", "reviewed\n");
        auto runner = std::make_shared<MoveAfterTheCheck>();
        GitClient client{runner, [] { return true; }};
        auto reviewed = client.uncommittedReview(repository.path, false).reviewed;
        runner->move = [&] {
            writeFile(repository.path + "/feature.txt", "the agent's\n");
            sandbox.git(repository.path, {"add", "feature.txt"});
        };

        commit(client, repository.path, reviewed);

        EXPECT_FALSE(runner->move) << "the check never ran";
        EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:feature.txt"}), "reviewed\n");
    }
}

TEST(GitClientCommitting, AmendWithoutACommitFails) {
    GitSandbox sandbox;
    auto empty = sandbox / "empty";
    std::filesystem::create_directories(empty);
    sandbox.git(empty, {"init", "-q"});
    sandbox.configure(empty);
    RecordedClient recorded;
    EXPECT_THROW(recorded.client.amend(empty, std::nullopt), CommandError);
}

} // namespace
