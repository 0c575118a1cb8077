#include "Intents/IntentEntry.h"
#include "AppTests/Support/AppRig.h"
#include "TerminalUI/Status/ErrorLog.h"
#include "TestSupport/ScratchGit.h"

#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line as a user runs it: the built program, a child process, while this process's
// instance keeps answering on its event loop.
Run runCorvanta(const QStringList& arguments, const std::string& runtimeDirectory) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDirectory));
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(CORVANTA_APP_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Sends raw bytes to the instance and waits for its one-line reply or the end of the connection.
std::string exchange(const std::string& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    EXPECT_TRUE(processEventsUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    QByteArray reply;
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] { reply += socket.readAll(); });
    socket.write(bytes);
    EXPECT_TRUE(processEventsUntil(
        [&] { return reply.contains('\n') || socket.state() == QLocalSocket::UnconnectedState; }));
    return reply.toStdString();
}

WorktreeItem row(const std::string& repository, const std::string& path, const std::string& branch,
                 std::optional<AgentActivity> activity, bool withAgent = true, bool unread = false) {
    WorktreeItem item;
    item.worktree = Worktree{repository, "", branch, path};
    if (withAgent) {
        AgentSession session;
        session.name = "corvanta-" + branch + "-claude";
        session.agent = AgentKind::claudeCode;
        session.activity = activity;
        item.session = session;
    }
    item.hasUnread = unread;
    return item;
}

class IntentCommandLine : public ::testing::Test {
protected:
    AppRig rig;
    std::string runtime = rig.home / "runtime";
    std::string repository = rig.home / "repos/api";
    std::unique_ptr<CorvantaApp> app;
    std::unique_ptr<IntentServer> server;

    void SetUp() override {
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        rig.environment.variables["XDG_RUNTIME_DIR"] = runtime;

        // A real repository with its worktrees, as the sidebar lists them.
        std::filesystem::create_directories(repository);
        git(repository, {"init", "-q"});
        git(repository, {"commit", "-q", "--allow-empty", "-m", "first"});
        std::vector<WorktreeItem> rows{row("api", repository, "main", std::nullopt, false)};
        const std::tuple<const char*, std::optional<AgentActivity>, bool> worktrees[] = {
            {"fix-login", AgentActivity::working, false},
            {"docs", AgentActivity::blocked, false},
            {"release", AgentActivity::done, true},
        };
        for (const auto& [branch, activity, unread] : worktrees) {
            std::string path = rig.home / "worktrees/api/" + branch;
            git(repository, {"worktree", "add", "-q", "-b", branch, path});
            rows.push_back(row("api", path, branch, activity, true, unread));
        }
        rows.push_back(
            row("api", rig.home / "worktrees/.pending/launch-1", "Fix the parser", std::nullopt, false));
        for (auto& item : rows)
            item.worktree.repositoryPath = repository;

        app = std::make_unique<CorvantaApp>(rig.environment);
        app->dependencies().dashboard->setGroups(
            {RepositoryGroup{Repository{"api", repository}, rows},
             RepositoryGroup{Repository{"Web Site", rig.home / "repos/web"}, {}}});
        server = startIntentServer(rig.environment, ErrorLog::shared());
        ASSERT_NE(server, nullptr);
    }

    void TearDown() override {
        server.reset();
        app.reset();
    }
};

TEST_F(IntentCommandLine, ListsRepositoriesAndWorktreesPlainAndAsJson) {
    auto repositories = runCorvanta({"repositories"}, runtime);
    EXPECT_EQ(repositories.status, 0) << repositories.err;
    EXPECT_EQ(repositories.out,
              "api\t" + repository + "\nWeb Site\t" + rig.home / "repos/web" + "\n");

    auto worktrees = runCorvanta({"worktrees"}, runtime);
    EXPECT_EQ(worktrees.status, 0) << worktrees.err;
    const std::string base = rig.home / "worktrees/api/";
    EXPECT_EQ(worktrees.out, "api: main\tno agent\t" + repository + "\n" +            //
                                 "api: fix-login\tworking\t" + base + "fix-login\n" + //
                                 "api: docs\twaiting on input\t" + base + "docs\n" +  //
                                 "api: release\tdone, unread\t" + base + "release\n");

    auto listed = runCorvanta({"worktrees", "--json"}, runtime);
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto entities = json::parse(listed.out);
    ASSERT_EQ(entities.size(), 4u);
    EXPECT_EQ(entities[2]["id"], base + "docs");
    EXPECT_EQ(entities[2]["repository"], "api");
    EXPECT_EQ(entities[2]["branch"], "docs");
    EXPECT_EQ(entities[2]["state"], "waiting on input");
    EXPECT_EQ(entities[2]["display"], "api: docs");

    auto repositoriesJson = runCorvanta({"repositories", "--json"}, runtime);
    ASSERT_EQ(repositoriesJson.status, 0) << repositoriesJson.err;
    EXPECT_EQ(json::parse(repositoriesJson.out)[1]["name"], "Web Site");
}

TEST_F(IntentCommandLine, MatchesNamesAndBranchesIgnoringCase) {
    const std::tuple<QStringList, std::string> cases[] = {
        {{"worktrees", "--match", "LOGIN"}, "api: fix-login\n"},
        {{"worktrees", "--match", "Rel"}, "api: release\n"},
        {{"worktrees", "--match", "parser"}, ""}, // the launch placeholder is never listed
        {{"repositories", "--match", "site"}, "Web Site\n"},
        {{"repositories", "--match", "repos"}, ""}, // names only, never paths
        {{"repositories", "--match", ""}, ""},
    };
    for (const auto& [arguments, expected] : cases) {
        auto run = runCorvanta(arguments, runtime);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string titles;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            titles += line.substr(0, line.find('\t')) + "\n";
        EXPECT_EQ(titles, expected) << arguments.join(' ').toStdString();
    }
}

TEST_F(IntentCommandLine, BadRequestsGetAnErrorAndTheInstanceKeepsAnswering) {
    const std::pair<QByteArray, std::string> cases[] = {
        {"{not json\n", "The request is not a JSON object."},
        {"[1,2]\n", "The request is not a JSON object."},
        {"{\"intent\":\"launchMissiles\"}\n", "Corvanta does not know the request \"launchMissiles\"."},
        {QByteArray(IntentServer::maxRequestBytes + 10, 'x'), "The request is larger than 1 MiB."},
    };
    for (const auto& [bytes, message] : cases) {
        auto reply = exchange(server->socketPath(), bytes);
        auto parsed = json::tryParse(reply);
        ASSERT_TRUE(parsed) << reply.substr(0, 200);
        EXPECT_EQ((*parsed)["error"], message);
    }
    // A client that says nothing is cut off rather than held open.
    server->requestTimeout = std::chrono::milliseconds(50);
    EXPECT_EQ(exchange(server->socketPath(), ""), "");

    auto run = runCorvanta({"repositories"}, runtime);
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(IntentCommandLineWithoutInstance, SaysSoAndFails) {
    TemporaryDirectory home;
    std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    auto run = runCorvanta({"worktrees"}, runtime);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Corvanta is not running.\n");
    EXPECT_EQ(run.out, "");

    auto wrong = runCorvanta({"worktrees", "--frobnicate"}, runtime);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "usage: corvanta repositories|worktrees [--match TEXT] [--json]\n");
}

TEST(IntentSocketFolder, IsRefusedUnlessAPrivateFolderOfOurOwn) {
    TemporaryDirectory home;
    const std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    const std::string folder = runtime + "/corvanta";
    const std::function<void()> plantings[] = {
        [&] { std::filesystem::create_directory(folder), ::chmod(folder.c_str(), 0755); },
        [&] { std::filesystem::create_directory(folder), ::chmod(folder.c_str(), 0711); },
        [&] {
            std::filesystem::create_directory(home / "elsewhere"),
                std::filesystem::create_directory_symlink(home / "elsewhere", folder);
        },
        [&] { std::ofstream(folder) << "not a folder"; },
    };
    for (const auto& plant : plantings) {
        std::filesystem::remove_all(folder);
        plant();
        IntentServer server(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", runtime}}),
                            [](const Json&) { return Json(); });
        EXPECT_THROW(server.start(), IntentTransportError);
        EXPECT_FALSE(std::filesystem::exists(folder + "/intents.sock"));
        auto run = runCorvanta({"repositories"}, runtime);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is not private"), std::string::npos) << run.err;
    }
    // Made fresh, it is ours and 0700 whatever the umask.
    std::filesystem::remove_all(folder);
    auto mask = ::umask(0);
    IntentServer server(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", runtime}}),
                        [](const Json&) { return Json(); });
    server.start();
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(IntentSocketFolder, FallsBackToAPerUserFolderInTheTemporaryFolder) {
    EXPECT_EQ(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", "/run/user/7/"}}).socketPath(),
              "/run/user/7/corvanta/intents.sock");
    EXPECT_EQ(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", "/var/tmp"}}).path,
              "/var/tmp/corvanta-" + std::to_string(geteuid()));
    EXPECT_EQ(IntentSocketFolder::from({}).path, "/tmp/corvanta-" + std::to_string(geteuid()));
}

} // namespace
} // namespace corvanta::testing
