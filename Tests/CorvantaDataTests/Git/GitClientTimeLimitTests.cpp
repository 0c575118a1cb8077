#include "CorvantaData/GitChecks/RuleFileCheck.h"
#include "CorvantaData/GitHost/HostGitSettings.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Long enough that the runs before the stalled one finish on a busy machine, so that the stalled one
// is the run the limit ends.
constexpr auto stallLimit = 2s;

// A named pipe at a rule file deeper than the look before each run goes holds git in open() until
// someone writes to it, which nobody does: the run's time limit ends it, with an error naming the
// command. The look reads a bounded number of folders nearest the top first, so enough folders beside
// "sub" keep "sub/deeper" out of it.
class StalledRepository : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t index = 1; index < rulefiles::folderLimit; ++index)
            fs::create_directory(repository.path + "/folder" + std::to_string(index));
        fs::create_directories(repository.path + "/sub/deeper");
        writeFile(repository.path + "/sub/deeper/file", "changed\n");
        auto pipe = repository.path + "/sub/deeper/.gitignore";
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        ASSERT_EQ(rulefiles::firstBlocking(repository.path), std::nullopt);
        client.timeLimits.local = stallLimit;
    }

    GitSandbox sandbox;
    Repository repository = sandbox.makeRepository("repo");
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
};

TEST_F(StalledRepository, AStatusEndsAtItsTimeLimitWithAClearError) {
    try {
        client.checked({"status", "--porcelain"}, repository.path);
        FAIL() << "git status returned";
    } catch (const TimeLimitError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "git status --porcelain did not finish within 2 seconds and was stopped.");
        EXPECT_EQ(error.limit(), stallLimit);
    }
    // A query answers its empty value instead of waiting.
    EXPECT_FALSE(client.isDirty(repository.path));
}

TEST_F(StalledRepository, TheReviewDiffEndsAtItsTimeLimit) {
    EXPECT_THROW(client.uncommittedDiff(repository.path, false, "HEAD"), TimeLimitError);
}

// The configuration check runs git of its own before every command: a named pipe where those reads
// open a file (HEAD while git finds the repository, the index while the check lists submodules)
// holds them, and the client's local limit ends them too.
TEST(GitClientTimeLimits, TheConfigurationChecksOwnReadsEndAtTheLocalLimit) {
    struct Case {
        std::string file;
        std::string command;
    };
    const std::vector<Case> cases{
        {"HEAD", "git rev-parse --path-format=absolute --git-dir --git-common-dir"},
        {"index", "git ls-files -s -z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        auto pipe = repository.path + "/.git/" + c.file;
        fs::remove(pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
        client.timeLimits.local = stallLimit;

        try {
            client.checked({"log", "-1"}, repository.path);
            ADD_FAILURE() << "git log returned";
        } catch (const TimeLimitError& error) {
            EXPECT_EQ(std::string(error.what()),
                      c.command + " did not finish within 2 seconds and was stopped.");
        }
        // A query answers its empty value instead of waiting.
        EXPECT_FALSE(client.isDirty(repository.path));
    }
}

TEST(GitClientTimeLimits, ReadingTheHostsOwnSettingsEndsAtItsLimit) {
    GitSandbox sandbox;
    // The account's global configuration includes a named pipe nobody writes: git waits in open().
    auto pipe = sandbox.folder().string() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(std::getenv("GIT_CONFIG_GLOBAL"), std::ios::app) << "[include]\n\tpath = " << pipe << "\n";

    try {
        HostGitSettings::current(GitClient::basePrefix(), 300ms);
        ADD_FAILURE() << "the settings were read";
    } catch (const TimeLimitError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "git config --list -z --show-scope did not finish within 300 milliseconds and was stopped.");
    }
}

TEST(GitClientTimeLimits, NetworkCommandsGetTheLongerLimit) {
    // The limit each git run is given, as the runner sees it.
    class LimitRecorder : public ProcessRunner {
    public:
        using ProcessRunner::run;
        ProcessResult run(const std::vector<std::string>&, const std::optional<std::string>&,
                          const Environment&, std::optional<std::int64_t>, std::stop_token) override {
            limits.push_back(std::nullopt);
            return {};
        }
        ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>&,
                          const Environment&, std::optional<std::int64_t>, std::stop_token,
                          std::chrono::milliseconds timeLimit) override {
            if (gitWordsOf(command))
                limits.push_back(timeLimit);
            return {};
        }
        std::vector<std::optional<std::chrono::milliseconds>> limits;
    };
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    auto recorder = std::make_shared<LimitRecorder>();
    GitClient client(recorder, [] { return true; });
    client.timeLimits = {7s, 70s};

    client.checked({"status"}, repository.path);
    client.checked({"fetch", "--prune", "origin"}, repository.path);
    EXPECT_EQ(recorder->limits, (std::vector<std::optional<std::chrono::milliseconds>>{7s, 70s}));
}

} // namespace
