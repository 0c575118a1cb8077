/*
 * Checks how an agent's conversation is brought back: which commands are tried and in what order,
 * when the loop falls back, what gets recorded, and how a transcript reaches a new worktree. A rig
 * hands `SessionResuming` callbacks that log events and play scripted outcomes, while the metadata
 * store and the transcripts are real files in a sandbox. Tests lay down files, records and
 * outcomes first, then resume and compare the event log, the stored record and the files. The
 * later ones put links, pipes and oversized files in the way of the transcript copy and check that
 * the resume still completes.
 */
#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/Conversations/SessionResuming.h"
#include "CorvantaDataTests/Sessions/SandboxStandIn.h"
#include "CorvantaDataTests/Sessions/TranscriptRig.h"
#include "CorvantaDomain/Kit/FileIO.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The terminal server and the neighbouring concerns as scripts: each start takes the next outcome.
struct ResumeRig : TranscriptRig {
    // An attempt can fail in two ways that the loop reports differently: the start itself throws,
    // or it returns and the check afterwards finds the agent gone.
    enum class Outcome { keepsRunning, exitsAtOnce, startThrows };

    // Members are initialised in the order they are declared, so `checkout` has to stay above
    // `worktree`, which is built from it.
    std::string checkout = fixture.sandbox / "alpha";
    Worktree worktree{"alpha", checkout, "feature-x", worktrees + "/alpha/feature-x"};
    std::deque<Outcome> outcomes;
    std::vector<std::string> narration, events;
    int startErrors = 0;

    // Each call builds a new object whose callbacks point back into this rig, so the rig must
    // outlive it. Events, narration and remaining outcomes carry over from one call to the next.
    SessionResuming resuming() {
        auto runners = past().runners;
        return SessionResuming{
            ConversationBackups{past()},
            TerminalSchemes{fixture.store, [] { return TerminalAppearance::dark; }},
            [runners](AgentKind kind) {
                return kind == AgentKind::claudeCode ? runners.front() : runners.back();
            },
            [this](const std::string& line) { narration.push_back(line); },
            [this](const std::string& name) { events.push_back("kill " + name); },
            [this](const std::string& name, const std::string& directory, const std::string& command) {
                // Logged before the outcome is looked at, so a start that throws still counts in
                // `starts()`.
                events.push_back("start " + name + " in " + directory + ": " + command);
                // With no outcomes left the agent keeps running, so a test that scripts nothing
                // gets a first attempt that succeeds.
                auto outcome = outcomes.empty() ? Outcome::keepsRunning : outcomes.front();
                if (!outcomes.empty())
                    outcomes.pop_front();
                // The running number tells a test which error came out of the loop: `start 2
                // failed` can only be from the second throwing start. `lastOutcome` is left as it
                // was, since no agent was started.
                if (outcome == Outcome::startThrows)
                    throw std::runtime_error("start " + std::to_string(++startErrors) + " failed");
                lastOutcome = outcome;
            },
            [this](const std::string&) { return lastOutcome == Outcome::keepsRunning; },
            [this](const std::string& name) { events.push_back("ready " + name); },
            [](AgentKind) { return std::optional<std::string>("2.1.0"); },
            [this](AgentKind kind) {
                events.push_back(std::string("quarantine ") +
                                 (kind == AgentKind::codexCLI ? "codex" : "claude"));
            },
            [this](const std::string& path) { events.push_back("clear close " + path); },
            [this](const Repository& repository, const std::string& prompt) {
                events.push_back("branch for " + repository.name + ": " + prompt);
                return std::string("resume-it");
            },
            [this](const Repository&, const std::string& branch, const std::optional<std::string>& base) {
                // The new worktree is requested without a base branch. The folder is really
                // created below, as the caller goes on to start an agent in it.
                EXPECT_FALSE(base);
                auto path = worktrees + "/alpha/" + branch;
                fs::create_directories(path);
                return path;
            },
            [] { return Date::fromSeconds(1'800'000'000); }};
    }

    std::vector<std::string> starts() const {
        std::vector<std::string> found;
        for (const auto& event : events)
            if (event.starts_with("start "))
                found.push_back(event);
        return found;
    }

    // Links two callbacks: the start writes it and the running check reads it, so the check
    // answers for the latest start that did not throw.
    Outcome lastOutcome = Outcome::keepsRunning;
};

using Outcome = ResumeRig::Outcome;

// The order is the recorded conversation, then up to three transcripts from newest to oldest, then
// a start without `--resume`. Recorded arguments are appended to every command, the fresh start
// included.
TEST(SessionResumingTest, ResumeCommandsInOrder) {
    ResumeRig rig;
    const std::string name = "corvanta--alpha--feature-x--claude";
    rig.claude(rig.worktree.path, "t1", 400);
    rig.claude(rig.worktree.path, "t2", 300);
    rig.claude(rig.worktree.path, "t3", 200);
    // Fourth by age, so it falls outside the limit of three. It does not move up either when the
    // recorded `t1` is also the newest transcript: that case still ends with `t3`.
    rig.claude(rig.worktree.path, "t4", 100);
    // Newer than every Claude transcript in the same worktree, yet missing from the expected
    // commands: only conversations of the session's own agent are offered.
    rig.codex(rig.worktree.path, "codex-newest", 900);

    struct Case {
        const char* name;
        std::optional<std::string> recorded, arguments;
        std::vector<std::string> commands;
    };
    // `older` has no transcript on disk and is still tried first, so a recorded id is taken as it
    // stands.
    const std::vector<Case> cases{
        {"recorded first, then three transcripts, then a fresh start",
         "older",
         "--model opus",
         {"claude --resume 'older' --model opus", "claude --resume 't1' --model opus",
          "claude --resume 't2' --model opus", "claude --resume 't3' --model opus", "claude --model opus"}},
        {"the recorded one is the newest transcript: listed once",
         "t1",
         std::nullopt,
         {"claude --resume 't1'", "claude --resume 't2'", "claude --resume 't3'", "claude"}},
        {"nothing recorded",
         std::nullopt,
         std::nullopt,
         {"claude --resume 't1'", "claude --resume 't2'", "claude --resume 't3'", "claude"}},
    };
    for (const auto& c : cases) {
        rig.fixture.store.updatePersisting([&](AppMetadata& record) {
            // The store is shared by all cases, so what the case before recorded has to go before
            // this one's values are set.
            record.resumeIDs.erase(name);
            record.arguments.erase(name);
            if (c.recorded)
                record.resumeIDs[name] = *c.recorded;
            if (c.arguments)
                record.arguments[name] = *c.arguments;
        });
        EXPECT_THAT(rig.resuming().resumeCommands(name, AgentKind::claudeCode, rig.worktree.path),
                    ElementsAreArray(c.commands))
            << c.name;
    }
    // A worktree without transcripts or record starts afresh.
    EXPECT_THAT(rig.resuming().resumeCommands("corvanta--alpha--y--codex", AgentKind::codexCLI,
                                              rig.worktrees + "/alpha/y"),
                ElementsAre("codex"));
}

// Success ends the loop; when every command fails, one error has to be chosen from several
// attempts.
TEST(SessionResumingTest, TheStartLoopFallsBackUntilAnAgentKeepsRunning) {
    struct Case {
        const char* name;
        std::vector<Outcome> outcomes;
        std::optional<std::string> error; // what the loop throws, or nothing when it succeeds
        std::size_t starts;
    };
    // A later start error replaces an earlier one, hence `start 2 failed`. An agent that exits
    // does not replace a start error; only when no start threw is the exit reported, and then with
    // the last command, `second`.
    const std::vector<Case> cases{
        {"second keeps running", {Outcome::exitsAtOnce, Outcome::keepsRunning}, std::nullopt, 2},
        {"every start throws", {Outcome::startThrows, Outcome::startThrows}, "start 2 failed", 2},
        {"every agent exits",
         {Outcome::exitsAtOnce, Outcome::exitsAtOnce},
         "`second` failed (1): The agent exited as soon as it started",
         2},
        {"an earlier start error wins over agents that exit",
         {Outcome::startThrows, Outcome::exitsAtOnce},
         "start 1 failed",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeRig rig;
        rig.outcomes = {c.outcomes.begin(), c.outcomes.end()};
        auto resuming = rig.resuming();
        try {
            resuming.start("corvanta--alpha--x--claude", rig.worktree.path, {"first", "second"});
            // Reached only when the loop returns, so a case that expects an error fails here if
            // none is thrown.
            EXPECT_FALSE(c.error);
        } catch (const std::exception& error) {
            ASSERT_TRUE(c.error) << error.what();
            EXPECT_EQ(std::string(error.what()), *c.error);
        }
        EXPECT_EQ(rig.starts().size(), c.starts);
        // Each command is announced before it is started, so the count is two even where both
        // starts throw.
        EXPECT_EQ(std::ranges::count_if(rig.narration,
                                        [](const std::string& line) { return line.starts_with("Trying `"); }),
                  2);
    }
}

// Both attempts share one session name, which is why each of them, the first included, closes that
// session before it starts its own.
TEST(SessionResumingTest, EachAttemptClosesThePreviousAndNarrates) {
    ResumeRig rig;
    rig.outcomes = {Outcome::exitsAtOnce, Outcome::keepsRunning};
    const std::string name = "corvanta--alpha--x--codex";
    rig.resuming().start(name, rig.worktree.path, {"first", "second"});
    // The version is asked for during the first attempt only; the second goes straight from
    // closing to checking.
    EXPECT_THAT(rig.narration,
                ElementsAre("Trying `first`", "Closing any previous session",
                            "Asking the agent's CLI its version", "Checking the agent is still running",
                            "Trying `second`", "Closing any previous session",
                            "Checking the agent is still running"));
    // `ready` appears once, at the very end: the first attempt, whose agent exited, must not
    // report the session as usable.
    EXPECT_THAT(rig.events,
                ElementsAre("kill " + name, "quarantine codex",
                            "start " + name + " in " + rig.worktree.path + ": first", "kill " + name,
                            "quarantine codex", "start " + name + " in " + rig.worktree.path + ": second",
                            "ready " + name));
    auto record = rig.fixture.store.load();
    // The two facts have different keys: the agent version belongs to the session name, the
    // terminal scheme to the directory.
    EXPECT_EQ(record.agentVersions.at(name), "2.1.0");
    EXPECT_EQ(record.terminalSchemes.at(rig.worktree.path), "dark");

    // With no commands nothing could be started, so the loop throws instead of returning as if an
    // agent were running.
    EXPECT_THROW(rig.resuming().start(name, rig.worktree.path, {}), CommandError);
}

TEST(SessionResumingTest, NarrationCutsLongCommandsAt120Characters) {
    std::string command(150, 'x');
    EXPECT_EQ(SessionResuming::tryingNarration(command), "Trying `" + std::string(120, 'x') + "`");
    // Each accented letter takes two bytes in UTF-8, so 130 of them are 260 bytes. The cut keeps
    // 120 characters, which is 240 bytes; cutting at 120 bytes would leave only 60 letters, and an
    // odd byte limit could split one.
    std::string accents;
    for (int i = 0; i < 130; ++i)
        accents += "\xc3\xa9";
    std::string cut;
    for (int i = 0; i < 120; ++i)
        cut += "\xc3\xa9";
    EXPECT_EQ(SessionResuming::tryingNarration(accents), "Trying `" + cut + "`");
    EXPECT_EQ(SessionResuming::tryingNarration("claude"), "Trying `claude`");
}

// The two refusals name different things: without a recorded session the error can only give the
// worktree's path, while with one it gives the session's name.
TEST(SessionResumingTest, ResumingAWorktreeNeedsARecordedSessionOfAKnownAgent) {
    ResumeRig rig;
    try {
        rig.resuming().resumeWorktree(rig.worktree);
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "resume " + rig.worktree.path);
        EXPECT_EQ(error.result.standardError, "No session recorded here yet");
    }
    // The name ends in `claude` but lacks the `--` separated form of the other session names, and
    // that is not enough to tell the agent.
    rig.fixture.store.updatePersisting(
        [&](AppMetadata& record) { record.sessionsByWorktree[rig.worktree.path] = "my-claude"; });
    try {
        rig.resuming().resumeWorktree(rig.worktree);
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "resume my-claude");
        EXPECT_EQ(error.result.standardError, "Unknown agent in session name");
    }
    // Both refusals come before any side effect, so no session was closed or started.
    EXPECT_TRUE(rig.events.empty());
}

TEST(SessionResumingTest, ResumingAWorktreeBacksUpAndClearsTheCloseMark) {
    ResumeRig rig;
    const std::string name = "corvanta--alpha--feature-x--claude";
    rig.claude(rig.worktree.path, "t1", 100, "the conversation");
    // The Codex transcript is newer, but the session belongs to Claude, so the backup must hold
    // the older Claude conversation.
    rig.codex(rig.worktree.path, "codex-1", 200);
    rig.fixture.store.updatePersisting([&](AppMetadata& record) {
        record.sessionsByWorktree[rig.worktree.path] = name;
        record.resumeIDs[name] = "recorded";
    });
    rig.resuming().resumeWorktree(rig.worktree);
    // The backup comes before the first attempt, so it is made whether or not an agent then stays
    // up.
    EXPECT_EQ(rig.narration.front(), "Backing up the conversation");
    EXPECT_THAT(*fileio::read(ConversationBackup(rig.fixture.paths).path(rig.worktree, "jsonl")),
                HasSubstr("the conversation"));
    EXPECT_THAT(rig.starts(),
                ElementsAre("start " + name + " in " + rig.worktree.path + ": claude --resume 'recorded'"));
    // The close mark goes last, after a start has succeeded.
    EXPECT_EQ(rig.events.back(), "clear close " + rig.worktree.path);
    EXPECT_EQ(rig.fixture.store.load().resumeIDs.at(name), "recorded");
}

// The chosen conversation runs without the recorded `--model opus`, while the fallback commands
// after it are the usual ones and do carry it.
TEST(SessionResumingTest, APastConversationIsTriedFirstWithoutTheRecordedArguments) {
    ResumeRig rig;
    const std::string name = "corvanta--alpha--feature-x--claude";
    rig.claude(rig.worktree.path, "newest", 300);
    auto chosenPath = rig.claude(rig.worktree.path, "chosen", 100, "the chosen one");
    rig.fixture.store.updatePersisting([&](AppMetadata& record) {
        record.arguments[name] = "--model opus";
        record.intentionallyClosed.push_back(rig.worktree.path);
    });
    rig.outcomes = {Outcome::exitsAtOnce, Outcome::keepsRunning};
    // The list runs from newest to oldest, so the last entry is `chosen` at 100, behind `newest`
    // at 300.
    auto chosen = rig.past().sessionsInDirectories(rig.worktree.path, std::nullopt).back();
    ASSERT_EQ(chosen.id, "chosen");

    EXPECT_EQ(rig.resuming().resumePast(chosen, rig.worktree), name);

    EXPECT_THAT(rig.starts(),
                ElementsAre("start " + name + " in " + rig.worktree.path + ": claude --resume 'chosen'",
                            "start " + name + " in " + rig.worktree.path +
                                ": claude --resume 'newest' --model opus"));
    auto record = rig.fixture.store.load();
    // The conversation that was picked is the one recorded, although here the command that kept
    // running resumes `newest`.
    EXPECT_EQ(record.resumeIDs.at(name), "chosen");
    EXPECT_EQ(record.sessionsByWorktree.at(rig.worktree.path), name);
    EXPECT_EQ(record.seenAt.at(rig.worktree.path), Date::fromSeconds(1'800'000'000));
    // The rig's callback for clearing the mark only logs an event, so an empty list shows that
    // `resumePast` itself removed the path from the record.
    EXPECT_TRUE(record.intentionallyClosed.empty());
    EXPECT_THAT(*fileio::read(ConversationBackup(rig.fixture.paths).path(rig.worktree, "jsonl")),
                HasSubstr("the chosen one"));
}

TEST(SessionResumingTest, AFailedPastResumeRecordsNothing) {
    ResumeRig rig;
    rig.claude(rig.worktree.path, "chosen", 100);
    // Once these are used up a further start would keep running and succeed. The expected throw
    // therefore also shows that at most three commands are tried.
    rig.outcomes = {Outcome::exitsAtOnce, Outcome::exitsAtOnce, Outcome::exitsAtOnce};
    auto chosen = rig.past().sessionsInDirectories(rig.worktree.path, std::nullopt).front();
    EXPECT_THROW(rig.resuming().resumePast(chosen, rig.worktree), CommandError);
    // The session and the conversation are recorded only after a start succeeds, so a failure
    // leaves no entry pointing at a session that does not run.
    EXPECT_TRUE(rig.fixture.store.load().sessionsByWorktree.empty());
    EXPECT_TRUE(rig.fixture.store.load().resumeIDs.empty());
}

TEST(SessionResumingTest, ResumingInANewWorktreeCopiesTheTranscriptThere) {
    ResumeRig rig;
    auto source = rig.claude(rig.worktree.path, "abc", 100, "");
    // The last field, the title, is empty here, so the branch prompt falls back to the id and
    // becomes `resume abc`. With a title it would be `resume title`, as a later test expects.
    TranscriptSession chosen{"abc", "abc", source, AgentKind::claudeCode, 100, ""};
    auto name = rig.resuming().resumeInNewWorktree(chosen, Repository{"alpha", rig.checkout});
    EXPECT_EQ(name, "corvanta--alpha--resume-it--claude");
    auto path = rig.worktrees + "/alpha/resume-it";
    EXPECT_EQ(rig.events.front(), "branch for alpha: resume abc");
    // The transcript folder is derived from the worktree's path, so the new worktree has a folder
    // of its own. The file keeps its name there, because the agent is resumed by the same id.
    EXPECT_EQ(fileio::read(*ClaudeCodeRunner().transcriptDirectory(path, rig.home) + "/abc.jsonl"),
              fileio::read(source));
    EXPECT_THAT(rig.starts(), ElementsAre("start " + name + " in " + path + ": claude --resume 'abc'"));
    EXPECT_EQ(rig.events.back(), "ready " + name);
    EXPECT_EQ(rig.fixture.store.load().sessionsByWorktree.at(path), name);
}

// Whatever the agent left at the copy's name, a link or a FIFO, is replaced: nothing is written
// through it and nothing waits on it.
TEST(SessionResumingTest, TheTranscriptCopyReplacesWhatLiesAtItsName) {
    struct Case {
        const char* name;
        std::function<void(const std::string& at, const fs::path& hostFile)> plant;
    };
    const std::vector<Case> cases{
        {"a link to a host file", [](auto& at, auto& hostFile) { fs::create_symlink(hostFile, at); }},
        {"a named pipe", [](auto& at, auto&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeRig rig;
        auto source = rig.claude(rig.worktree.path, "abc", 100, "conversation");
        auto hostFile = rig.fixture.sandbox / "host-file";
        writeFile(hostFile, "precious");
        auto folder = *ClaudeCodeRunner().transcriptDirectory(rig.worktrees + "/alpha/resume-it", rig.home);
        // The folder has to exist first, as the link or pipe is planted inside it.
        fs::create_directories(folder);
        c.plant(folder + "/abc.jsonl", hostFile);
        rig.resuming().resumeInNewWorktree(
            TranscriptSession{"abc", "abc", source, AgentKind::claudeCode, 100, "title"},
            Repository{"alpha", rig.checkout});
        EXPECT_EQ(fileio::read(hostFile), "precious");
        // `symlink_status` looks at the entry itself. Following it would let a leftover link to
        // the host file pass as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/abc.jsonl")));
        EXPECT_EQ(fileio::read(folder + "/abc.jsonl"), fileio::read(source));
        EXPECT_EQ(rig.events.front(), "branch for alpha: resume title");
    }
}

// The sandbox home is the agent's: a link or a FIFO planted for the new worktree's transcript folder,
// or for a folder on the way to it, sends the copy nowhere else and holds nothing up; the resume goes
// on without it.
TEST(SessionResumingTest, TheTranscriptCopyFollowsNoPlantedFolderLink) {
    struct Case {
        const char* name;
        std::string planted; // below the sandbox home
        bool pipe;
    };
    ResumeRig probe;
    auto newPath = probe.worktrees + "/alpha/resume-it";
    auto projectFolder =
        fs::path(*ClaudeCodeRunner().transcriptDirectory(newPath, probe.home)).filename().string();
    const std::vector<Case> cases{
        {"the transcript folder a link", ".claude/projects/" + projectFolder, false},
        {"the projects folder a link", ".claude/projects", false},
        {"the agent's folder a link", ".claude", false},
        {"the transcript folder a named pipe", ".claude/projects/" + projectFolder, true},
        {"the agent's folder a named pipe", ".claude", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeRig rig;
        // The source lies outside `.claude`, because some cases put a link or a pipe at that very
        // path and it must not exist yet.
        auto source = rig.home + "/kept/abc.jsonl";
        ResumeRig::write(source, "conversation\n", 100);
        auto elsewhere = rig.fixture.sandbox / "elsewhere";
        fs::create_directories(elsewhere);
        auto planted = rig.home + "/" + c.planted;
        fs::create_directories(fs::path(planted).parent_path());
        if (c.pipe)
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        else
            fs::create_directory_symlink(elsewhere, planted);
        auto name = rig.resuming().resumeInNewWorktree(
            TranscriptSession{"abc", "abc", source, AgentKind::claudeCode, 100, "title"},
            Repository{"alpha", rig.checkout});
        EXPECT_EQ(name, "corvanta--alpha--resume-it--claude");
        // The link's target stays empty, so neither the transcript nor a folder for it was created
        // through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        auto kind = fs::symlink_status(planted).type();
        // The planted entry must still be what it was. Unlike something at the copy's own file
        // name, a folder on the way is not replaced; the copy is given up instead.
        EXPECT_EQ(kind, c.pipe ? fs::file_type::fifo : fs::file_type::symlink);
        EXPECT_EQ(rig.events.back(), "ready " + name);
    }
}

// The host reads the transcript it copies from the agent's home folder by folder as well: a folder
// link on the source's way cannot make it copy one of the host's own files into the agent's reach,
// and a source that is no regular file of the home (a FIFO, a file elsewhere) is not copied.
TEST(SessionResumingTest, TheTranscriptIsReadFromTheSandboxHomeWithoutFollowingLinks) {
    struct Case {
        const char* name;
        // Sets up the obstacle inside the rig and returns the path that the resume is given as the
        // transcript's source.
        std::function<std::string(ResumeRig& rig, const fs::path& hostFolder)> source;
    };
    const std::vector<Case> cases{
        {"the source's folder a link to a host folder",
         [](ResumeRig& rig, const fs::path& hostFolder) {
             auto linked = rig.home + "/.claude/projects/-planted";
             fs::create_directories(fs::path(linked).parent_path());
             fs::create_directory_symlink(hostFolder, linked);
             return linked + "/abc.jsonl";
         }},
        {"a folder above the source a link to a host folder",
         [](ResumeRig& rig, const fs::path& hostFolder) {
             // The link is two levels above the file and `deeper` is a real folder, so a check of
             // the source's direct parent alone would not notice it.
             fs::create_directories(hostFolder / "deeper");
             writeFile(hostFolder / "deeper/abc.jsonl", "host secret\n");
             fs::create_directory_symlink(hostFolder, rig.home + "/.codex");
             return rig.home + "/.codex/deeper/abc.jsonl";
         }},
        {"the source a named pipe",
         [](ResumeRig& rig, const fs::path&) {
             // Opening a pipe for reading normally blocks until something writes to it, so a plain
             // read of this source would hang the resume.
             auto pipe = rig.home + "/kept/abc.jsonl";
             fs::create_directories(fs::path(pipe).parent_path());
             EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
             return pipe;
         }},
        {"a source outside the sandbox home",
         [](ResumeRig&, const fs::path& hostFolder) { return (hostFolder / "abc.jsonl").string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeRig rig;
        fs::path hostFolder = rig.fixture.sandbox / "host-transcripts";
        fs::create_directories(hostFolder);
        writeFile(hostFolder / "abc.jsonl", "host secret\n");
        auto source = c.source(rig, hostFolder);
        auto name = rig.resuming().resumeInNewWorktree(
            TranscriptSession{"abc", "abc", source, AgentKind::claudeCode, 100, "title"},
            Repository{"alpha", rig.checkout});
        auto folder = *ClaudeCodeRunner().transcriptDirectory(rig.worktrees + "/alpha/resume-it", rig.home);
        // Checked without following links, so even a dangling link left at the copy's name would
        // fail the test.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/abc.jsonl")));
        EXPECT_EQ(rig.events.back(), "ready " + name);
    }
}

// The host account only reads the agent's home: there the copy is made as the sandbox user (here
// the sudo stand-in), so the agent owns the transcript and goes on writing it. The host still refuses
// a source reached through a folder link or past the bound before anything runs.
TEST(SessionResumingTest, InTheSandboxUsersOwnHomeTheCopyRunsAsThatUser) {
    // Changing a folder's owner to another account takes root, so other users skip the test
    // instead of failing it.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the sandbox home to another account";
    struct Case {
        const char* name;
        std::function<std::string(ResumeRig& rig)> source;
        bool copied;
    };
    const std::vector<Case> cases{
        {"a transcript of the home",
         [](ResumeRig& rig) { return rig.claude(rig.worktree.path, "abc", 100, "conversation"); }, true},
        {"a source behind a folder link",
         [](ResumeRig& rig) {
             auto hostFolder = rig.fixture.sandbox / "host-transcripts";
             fs::create_directories(hostFolder);
             writeFile(hostFolder + "/abc.jsonl", "host secret\n");
             fs::create_directories(rig.home + "/.claude/projects");
             fs::create_directory_symlink(hostFolder, rig.home + "/.claude/projects/-planted");
             return rig.home + "/.claude/projects/-planted/abc.jsonl";
         },
         false},
        {"a source past the bound",
         [](ResumeRig& rig) {
             auto source = rig.home + "/kept/abc.jsonl";
             ResumeRig::write(source, "", 100);
             // Extends the empty file to one byte past the limit without writing that much content
             // from the test, so the case sits right at the boundary.
             fs::resize_file(source, TranscriptReader::entriesByteLimit + 1);
             return source;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeRig rig;
        SandboxStandIn standIn;
        auto runner = std::make_shared<RecordingRunner>();
        auto source = c.source(rig);
        // Only the home folder itself changes hands, not its contents, and only after the case has
        // laid its source there.
        ASSERT_EQ(chown(rig.home.c_str(), 65534, 65534), 0);
        auto resuming = rig.resuming();
        // Set on this one object before the resume. The runner is shared with the test, which
        // reads back the commands it was given.
        resuming.backups.past.removal = SandboxRemoval{runner, SandvaultLauncher{"ann"}};
        auto name = resuming.resumeInNewWorktree(
            TranscriptSession{"abc", "abc", source, AgentKind::claudeCode, 100, "title"},
            Repository{"alpha", rig.checkout});
        EXPECT_EQ(rig.events.back(), "ready " + name);
        auto folder = *ClaudeCodeRunner().transcriptDirectory(rig.worktrees + "/alpha/resume-it", rig.home);
        if (!c.copied) {
            // No command at all was run, so the refusal came from the host's own check and not
            // from a copy that failed as the other user.
            EXPECT_TRUE(runner->commands().empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/abc.jsonl")));
            continue;
        }
        // One command does the whole copy.
        ASSERT_EQ(runner->commands().size(), 1u);
        auto words = runner->commands().front();
        EXPECT_EQ(words.front(), "sudo");
        EXPECT_THAT(words, ::testing::Contains("--user=sandvault-ann"));
        EXPECT_THAT(words, ::testing::Contains("CORVANTA_SESSION=corvanta-restore"));
        EXPECT_EQ(fileio::read(folder + "/abc.jsonl"), fileio::read(source));
        // The temporary copy is gone: the folder holds the transcript alone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// A transcript past the read bound is not copied cut short: a cut conversation would not resume.
TEST(SessionResumingTest, ATranscriptPastTheBoundIsNotCopied) {
    ResumeRig rig;
    auto source = rig.home + "/kept/abc.jsonl";
    ResumeRig::write(source, "", 100);
    fs::resize_file(source, TranscriptReader::entriesByteLimit + 1);
    rig.resuming().resumeInNewWorktree(
        TranscriptSession{"abc", "abc", source, AgentKind::claudeCode, 100, ""},
        Repository{"alpha", rig.checkout});
    auto folder = *ClaudeCodeRunner().transcriptDirectory(rig.worktrees + "/alpha/resume-it", rig.home);
    EXPECT_FALSE(fs::exists(folder + "/abc.jsonl"));
}

} // namespace
