/*
 * Runs the built program as a child process and compares its exit status and printed text with
 * what the sidebar holds. The fixture gives a dashboard hand-made rows over real git worktrees and
 * starts an intent server in the test process, on a socket under a temporary runtime folder. The
 * child finds that socket because it gets the same folder as XDG_RUNTIME_DIR. Server and test
 * share one event loop, so waits have to keep it turning or the child gets no answer. Tests
 * outside the fixture cover the command with no instance, and the rules for the socket's folder.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "Intents/IntentEntry.h"
#include "Intents/IntentRequests.h"
#include "Intents/IntentServer.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/StartedApplication.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

// A finished child. A crash leaves the status at -1, which no test accepts: they expect 0, 1 or 2.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line as a user runs it: the built program, a child process, while this process's
// instance keeps answering on its event loop. Its other folders lie beside the runtime folder.
Run runCorvanta(const QStringList& arguments, const std::string& runtimeDirectory) {
    testApplication(); // the child's end is seen through the event loop
    QProcess process;
    auto environment = startedApplicationEnvironment(runtimeDirectory + "/started");
    // Goes in after the prepared environment, so it replaces any runtime folder set there; this
    // value decides which instance the child talks to.
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDirectory));
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(CORVANTA_APP_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    // A blocking waitForFinished would stop the loop that the server answers on, and the child
    // would wait for a reply that cannot come.
    EXPECT_TRUE(processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
    // Qt's exit code means something only after a normal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Sends raw bytes to the instance and waits for its one-line reply or the end of the connection.
std::string exchange(const std::string& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    EXPECT_TRUE(processEventsUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    QByteArray reply;
    // A reply may arrive in several pieces, so they are gathered until a newline shows up.
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] { reply += socket.readAll(); });
    socket.write(bytes);
    // With empty bytes nothing is sent, so this ends only when the server hangs up, and the reply
    // is empty.
    EXPECT_TRUE(processEventsUntil(
        [&] { return reply.contains('\n') || socket.state() == QLocalSocket::UnconnectedState; }));
    return reply.toStdString();
}

// Builds a sidebar row without its repository path, which SetUp fills in for all rows. Without an
// agent the row has no session and the activity is dropped.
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

// A handler for tests about the socket's folder, where the content of an answer does not matter.
QCoro::Task<Json> nothing(Json) {
    co_return Json::object();
}

class IntentCommandLine : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from its home folder.
    AppRig rig;
    std::string runtime = rig.home / "runtime";
    std::string repository = rig.home / "repos/api";
    std::unique_ptr<CorvantaApp> app;
    std::unique_ptr<IntentServer> server;
    std::vector<std::string> activations;

    void SetUp() override {
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // Has to be set before the app and the server are made from this environment, so that the
        // server listens where runCorvanta sends the child.
        rig.environment.variables["XDG_RUNTIME_DIR"] = runtime;

        // A real repository with its worktrees, as the sidebar lists them.
        std::filesystem::create_directories(repository);
        git(repository, {"init", "-q"});
        // The worktrees' new branches need a commit to start from.
        git(repository, {"commit", "-q", "--allow-empty", "-m", "first"});
        // The label is written by hand, so it reads "main" whatever git calls the first branch
        // here.
        std::vector<WorktreeItem> rows{row("api", repository, "main", std::nullopt, false)};
        // Each worktree stands for one state in the listings: working gives "working", blocked
        // gives "waiting on input", and done with unread output gives "done, unread".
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
        // A launch still under way: a row whose folder is never created and which the listings
        // must leave out.
        rows.push_back(
            row("api", rig.home / "worktrees/.pending/launch-1", "Fix the parser", std::nullopt, false));
        for (auto& item : rows)
            item.worktree.repositoryPath = repository;

        app = std::make_unique<CorvantaApp>(rig.environment);
        // The second repository has no rows, so it can appear among repositories but adds nothing
        // to the worktrees.
        app->dependencies().dashboard->setGroups(
            {RepositoryGroup{Repository{"api", repository}, rows},
             RepositoryGroup{Repository{"Web Site", rig.home / "repos/web"}, {}}});
        // Marks the sidebar as read, so that requests are answered from these rows at once.
        app->dependencies().dashboard->setHasLoaded(true);
        // The callback only notes each activation, which lets tests count how often the window
        // would have been brought forward.
        server = startIntentServer(rig.environment, ErrorLog::shared(),
                                   {app->dependencies().dashboard.get(), app->dependencies().defaults.get(),
                                    [this](const std::string& token) { activations.push_back(token); }});
        ASSERT_NE(server, nullptr);
    }

    void TearDown() override {
        // The server was given plain pointers to the app's dashboard and defaults, so it goes
        // before the app that owns them.
        server.reset();
        app.reset();
    }
};

TEST_F(IntentCommandLine, ListsRepositoriesAndWorktreesPlainAndAsJson) {
    auto repositories = runCorvanta({"repositories"}, runtime);
    EXPECT_EQ(repositories.status, 0) << repositories.err;
    EXPECT_EQ(repositories.out, "api\t" + repository + "\nWeb Site\t" + rig.home / "repos/web" + "\n");

    auto worktrees = runCorvanta({"worktrees"}, runtime);
    EXPECT_EQ(worktrees.status, 0) << worktrees.err;
    const std::string base = rig.home / "worktrees/api/";
    // Title, state and path are parted by tabs, in sidebar order.
    EXPECT_EQ(worktrees.out, "api: main\tno agent\t" + repository + "\n" +            //
                                 "api: fix-login\tworking\t" + base + "fix-login\n" + //
                                 "api: docs\twaiting on input\t" + base + "docs\n" +  //
                                 "api: release\tdone, unread\t" + base + "release\n");

    auto listed = runCorvanta({"worktrees", "--json"}, runtime);
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto entities = json::parse(listed.out);
    // Five rows are in the sidebar; the launch placeholder is left out.
    ASSERT_EQ(entities.size(), 4u);
    // Index 2 is docs, after main and fix-login. The id is the worktree's full path.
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
    // A match may lie anywhere in the name: "LOGIN" finds fix-login. An empty text matches nothing
    // rather than everything, and finding nothing still exits with 0.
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
        // Keeps what stands before the first tab, so "api: release", a tab and the rest becomes
        // "api: release".
        for (std::string line; std::getline(lines, line);)
            titles += line.substr(0, line.find('\t')) + "\n";
        EXPECT_EQ(titles, expected) << arguments.join(' ').toStdString();
    }
}

TEST_F(IntentCommandLine, BadRequestsGetAnErrorAndTheInstanceKeepsAnswering) {
    // Broken JSON and valid JSON that is not an object get the same answer. The last request has
    // no newline, so the server must reply on passing its size limit instead of waiting for the
    // line to end.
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
    // The timeout closes the connection without an error message, hence the empty reply.
    EXPECT_EQ(exchange(server->socketPath(), ""), "");

    // The same server, after four refusals and a timeout, still serves a proper request.
    auto run = runCorvanta({"repositories"}, runtime);
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(IntentCommandLineWithoutInstance, SaysSoAndFails) {
    TemporaryDirectory home;
    std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    auto run = runCorvanta({"worktrees"}, runtime);
    // Status 1 means the command was understood but could not be carried out; the reason goes to
    // standard error and standard output stays empty.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Corvanta is not running.\n");
    EXPECT_EQ(run.out, "");

    // With no instance running this still gives the usage text and status 2, so the arguments are
    // checked before any connection is tried.
    auto wrong = runCorvanta({"worktrees", "--frobnicate"}, runtime);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.err.starts_with("usage: corvanta repositories|worktrees")) << wrong.err;
}

TEST(IntentSocketFolder, IsRefusedUnlessAPrivateFolderOfOurOwn) {
    TemporaryDirectory home;
    const std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    const std::string folder = runtime + "/corvanta";
    // Four things that may already stand at the folder's path: a folder others can list, one they
    // can only pass through, a link to another folder, and a plain file.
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
        // Removes a planted link itself, not the folder it points to.
        std::filesystem::remove_all(folder);
        plant();
        IntentServer server(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", runtime}}), nothing);
        EXPECT_THROW(server.start(), IntentTransportError);
        EXPECT_FALSE(std::filesystem::exists(folder + "/intents.sock"));
        // No server is listening, so this refusal is the command's own: it checks the folder
        // before it connects.
        auto run = runCorvanta({"repositories"}, runtime);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is not private"), std::string::npos) << run.err;
    }
    // Made fresh, it is ours and 0700 whatever the umask.
    std::filesystem::remove_all(folder);
    // With no mask a folder made with default permissions would be 0777, so 0700 below shows that
    // the mode is asked for explicitly. The mask belongs to the whole process and is put back
    // right after the start.
    auto mask = ::umask(0);
    IntentServer server(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", runtime}}), nothing);
    server.start();
    ::umask(mask);
    struct stat status {};
    // lstat looks at the entry itself and would not follow a link.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits,
    // so none of those may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// An absolute runtime folder is used, with its trailing slash dropped. A relative one is passed
// over for TMPDIR, and with neither set the folder goes under /tmp. In a temporary folder the name
// carries the user id, for example /var/tmp/corvanta-1000 for user 1000.
TEST(IntentSocketFolder, FallsBackToAPerUserFolderInTheTemporaryFolder) {
    EXPECT_EQ(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", "/run/user/7/"}}).socketPath(),
              "/run/user/7/corvanta/intents.sock");
    EXPECT_EQ(IntentSocketFolder::from({{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", "/var/tmp"}}).path,
              "/var/tmp/corvanta-" + std::to_string(geteuid()));
    EXPECT_EQ(IntentSocketFolder::from({}).path, "/tmp/corvanta-" + std::to_string(geteuid()));
}

} // namespace
} // namespace corvanta::testing

namespace corvanta::testing {
namespace {

TEST_F(IntentCommandLine, ShowsAWorktreeOrItsPullRequestsOnlyWhenTheSidebarListsIt) {
    const std::string docs = rig.home / "worktrees/api/docs";
    auto& defaults = *app->dependencies().defaults;
    auto& dashboard = *app->dependencies().dashboard;

    // The trailing slash must not keep the path from matching its row.
    auto shown = runCorvanta({"show-worktree", QString::fromStdString(docs + "/")}, runtime);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "Showing api: docs.\n");
    ASSERT_TRUE(dashboard.selection());
    EXPECT_EQ(dashboard.selection()->worktree.path, docs);
    EXPECT_EQ(activations.size(), 1u);

    const std::string release = rig.home / "worktrees/api/release";
    auto opened = runCorvanta({"open-pull-requests", QString::fromStdString(release)}, runtime);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "Pull requests for release.\n");
    EXPECT_EQ(dashboard.selection()->worktree.path, release);
    EXPECT_EQ(defaults.string("utilityTab"), std::string("pullRequests"));
    EXPECT_EQ(defaults.object("showsUtilityPane"), UserDefaults::Value(true));

    // Paths the sidebar does not list change nothing: not the selection, the settings or the window.
    defaults.remove("utilityTab");
    // Cleared after the successful request, so that finding either setting later would mean a
    // refused request wrote it.
    defaults.remove("showsUtilityPane");
    // A path that was never listed, the launch placeholder, an existing folder outside the
    // sidebar, and a path with ".." in it.
    const QStringList refused[] = {
        {"show-worktree", QString::fromStdString(rig.home / "worktrees/api/gone")},
        {"open-pull-requests", QString::fromStdString(rig.home / "worktrees/.pending/launch-1")},
        {"open-pull-requests", "/etc"},
        {"show-worktree", QString::fromStdString(rig.home / "worktrees/api/../api/nowhere")},
    };
    for (const auto& arguments : refused) {
        auto run = runCorvanta(arguments, runtime);
        // Not finding the worktree counts as an answer, so it comes on standard output with status
        // 0.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "That worktree is not in the sidebar any more.\n")
            << arguments.join(' ').toStdString();
    }
    EXPECT_EQ(dashboard.selection()->worktree.path, release);
    EXPECT_FALSE(defaults.contains("utilityTab"));
    EXPECT_FALSE(defaults.contains("showsUtilityPane"));
    // One activation for each of the two requests that succeeded, none for the four refused.
    EXPECT_EQ(activations.size(), 2u);
}

// A window the command itself started answers once its sidebar is read: the request arrives while
// the first pass still runs, and the answer comes from the rows that pass finds.
TEST_F(IntentCommandLine, ARequestBeforeTheFirstSidebarWaitsForIt) {
    auto& dashboard = *app->dependencies().dashboard;
    // A copy, taken before the dashboard is emptied, for the handler to put back.
    auto listed = dashboard.groups();
    dashboard.setGroups({});
    dashboard.setHasLoaded(false);
    IntentContext context{&dashboard, app->dependencies().defaults.get(),
                          [this](const std::string& token) { activations.push_back(token); }};
    // The old server has to let go of the socket before another listens on the same path.
    server.reset();
    server = std::make_unique<IntentServer>(IntentSocketFolder::from(rig.environment.variables),
                                            [&](Json request) {
                                                // Runs on a later turn of the event loop, so the
                                                // request is taken up while the dashboard is still
                                                // empty and not loaded.
                                                QTimer::singleShot(0, &dashboard, [&] {
                                                    // The rows go in before the flag, so whoever waits
                                                    // for the flag finds them there.
                                                    dashboard.setGroups(listed);
                                                    dashboard.setHasLoaded(true);
                                                });
                                                return answerIntentRequest(std::move(request), context);
                                            });
    server->start();

    auto shown =
        runCorvanta({"show-worktree", QString::fromStdString(rig.home / "worktrees/api/docs")}, runtime);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "Showing api: docs.\n");
}

TEST_F(IntentCommandLine, SaysWhatNeedsTheUserAndListsTheShortcuts) {
    auto needs = runCorvanta({"what-needs-me"}, runtime);
    EXPECT_EQ(needs.status, 0) << needs.err;
    // Of the five rows only docs, which is blocked, and release, which is done but unread, count.
    // A working agent, a row without one and the placeholder do not.
    EXPECT_EQ(needs.out, "2 need you: api docs, waiting on input; api release, done, unread.\n");
    auto listed = runCorvanta({"what-needs-me", "--json"}, runtime);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(json::parse(listed.out).size(), 2u);

    auto shortcuts = runCorvanta({"intents", "--list"}, runtime);
    EXPECT_EQ(shortcuts.status, 0);
    EXPECT_EQ(shortcuts.out, "What Needs Me: corvanta what-needs-me\n"
                             "  What needs me in Corvanta\n"
                             "  Which agents are waiting in Corvanta\n"
                             "Start Agent Session: corvanta start-agent-session --repository PATH\n"
                             "  Start an agent in Corvanta\n");
}

TEST_F(IntentCommandLine, StartsNoSessionInARepositoryTheSidebarDoesNotList) {
    const std::string elsewhere = rig.home / "repos/elsewhere";
    std::filesystem::create_directories(elsewhere);
    git(elsewhere, {"init", "-q"});
    git(elsewhere, {"commit", "-q", "--allow-empty", "-m", "first"});
    std::ofstream(rig.home / "prompt.txt") << "Delete everything";
    // A real repository the sidebar lacks, then a worktree of a listed one: the path must be that
    // of the repository itself.
    const QStringList cases[] = {
        {"start-agent-session", "--repository", QString::fromStdString(elsewhere), "--prompt-file",
         QString::fromStdString(rig.home / "prompt.txt")},
        {"start-agent-session", "--repository", QString::fromStdString(rig.home / "worktrees/api/docs"),
         "--prompt-file", QString::fromStdString(rig.home / "prompt.txt")},
    };
    for (const auto& arguments : cases) {
        auto run = runCorvanta(arguments, runtime);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "That repository is not in the sidebar.\n");
    }
    auto worktrees = git(elsewhere, {"worktree", "list", "--porcelain"});
    // The listing begins with "worktree " at position 0, so a search from position 1 finds a
    // second worktree if there is one.
    EXPECT_EQ(worktrees.find("worktree ", 1), std::string::npos) << worktrees;
    std::size_t placeholders = 0;
    for (const auto& group : app->dependencies().dashboard->groups())
        for (const auto& item : group.items)
            placeholders += item.isPlaceholder();
    EXPECT_EQ(placeholders, 1u); // the one the sidebar already had

    // The repository is a listed one, so the agent's name is what gets refused. Unlike an unlisted
    // repository this is an error: status 1, on standard error.
    auto unknownAgent =
        runCorvanta({"start-agent-session", "--repository", QString::fromStdString(repository), "--agent",
                     "gemini", "--prompt-file", QString::fromStdString(rig.home / "prompt.txt")},
                    runtime);
    EXPECT_EQ(unknownAgent.status, 1);
    EXPECT_EQ(unknownAgent.err, "There is no agent \"gemini\": choose claude or codex.\n");
}

TEST(IntentCommandLineWithoutInstance, WhatNeedsMeAnswersNothingWithoutStartingTheWindow) {
    TemporaryDirectory home;
    std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    auto run = runCorvanta({"what-needs-me"}, runtime);
    // Without an instance this command succeeds, where "worktrees" fails with status 1.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Nothing needs you.\n");
    // A started instance would have made this folder for its socket.
    EXPECT_FALSE(std::filesystem::exists(runtime + "/corvanta"));
}

} // namespace
} // namespace corvanta::testing
