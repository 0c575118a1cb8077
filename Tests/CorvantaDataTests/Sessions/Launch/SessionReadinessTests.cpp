/*
 * Drives the closing of a session, the wait for an agent's interface and the survival watch
 * without a terminal server or real waiting. The fixture replaces each outside call with a
 * scripted answer and logs it, so a test can check both the result and how often the server was
 * asked. A test fills the scripts, makes one call and compares the log. The pause itself is tested
 * separately at the end, with real time and a real stop token.
 */
#include "CorvantaData/Sessions/Launch/SessionReadiness.h"

#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace corvanta {
namespace {

// The session the tests ask about; a pane under another name stands for one that must be ignored.
const std::string name = "corvanta--app--topic--claude";

// The defaults describe an unfinished pane of the watched session with no reported activity, so
// each case spells out only what it changes. A missing foreground means that no program is known
// to hold the pane.
QuoltPane quoltPane(std::optional<std::string> foreground, bool finished = false,
                    std::optional<AgentActivity> activity = std::nullopt, std::string session = name) {
    return QuoltPane{session, "%1", finished, activity, foreground, "/w"};
}

// Readings and closes answered from scripts; every call, sentence and pause noted in order.
struct ReadinessTest : ::testing::Test {
    // None: the server cannot be asked.
    std::deque<std::optional<std::vector<QuoltPane>>> readings;
    // How many sessions each close reports as closed, or none for a close that throws. Each answer
    // is used up, so a script must hold at least as many entries as there will be closes.
    std::deque<std::optional<int>> closes;
    std::vector<std::string> log;
    int pauses = 0;
    bool cancelPauses = false;
    SessionReadiness readiness;

    ReadinessTest() {
        readiness.panes = [this] {
            log.push_back("panes");
            // An empty script repeats the last answer: a pane that never changes.
            auto answer = readings.front();
            // Keeps the last entry in place, since `front` on an empty deque is undefined.
            if (readings.size() > 1)
                readings.pop_front();
            if (!answer)
                throw std::runtime_error("no server");
            return *answer;
        };
        readiness.closeSessions = [this](const std::string& session) {
            log.push_back("close " + session);
            auto answer = closes.front();
            closes.pop_front();
            if (!answer)
                throw std::runtime_error("close failed");
            return *answer;
        };
        readiness.progress = [this](const std::string& line) { log.push_back(line); };
        // Returns at once, and its result says whether the pause ran its full length: false stands
        // for a cancelled one.
        readiness.pause = [this](std::chrono::milliseconds, std::stop_token) {
            ++pauses;
            return !cancelPauses;
        };
    }
};

TEST_F(ReadinessTest, ClosingChecksAgainOnlyWhenSomethingWasClosedOrFailed) {
    struct Case {
        std::optional<int> firstClose;
        std::optional<std::vector<QuoltPane>> listing;
        std::vector<std::string> calls;
    };
    std::vector<QuoltPane> stillThere{quoltPane("claude")};
    // Closing nothing ends the matter without a listing. After a close that worked or threw, the
    // panes are listed, and a second close follows only if the session is still among them. An
    // empty listing, one with only another session, and one that fails each end it there.
    for (const auto& c : {
             Case{0, stillThere, {"close " + name}},
             Case{1, std::vector<QuoltPane>{}, {"close " + name, "panes"}},
             Case{std::nullopt,
                  std::vector<QuoltPane>{quoltPane("zsh", false, {}, "other")},
                  {"close " + name, "panes"}},
             Case{std::nullopt, std::nullopt, {"close " + name, "panes"}},
             Case{2, stillThere, {"close " + name, "panes", "close " + name}},
         }) {
        log.clear();
        pauses = 0;
        // The second answer throws, so the last case also shows that `killSession` does not pass
        // on a failing second close.
        closes = {c.firstClose, std::nullopt};
        readings = {c.listing};
        readiness.killSession(name);
        EXPECT_EQ(log, c.calls);
        // Three calls mean a second close was made, and only then is there a pause.
        EXPECT_EQ(pauses, c.calls.size() == 3 ? 1 : 0);
    }
    // A cancelled pause still closes a second time, and a failing second close is ignored.
    log.clear();
    cancelPauses = true;
    closes = {1, std::nullopt};
    readings = {stillThere};
    readiness.killSession(name);
    EXPECT_EQ(log.back(), "close " + name);
}

TEST_F(ReadinessTest, WaitingForTheInterfaceEndsOnWhatThePaneShows) {
    const std::string waiting = "Waiting for the agent's interface to come up";
    using Outcome = SessionReadiness::Outcome;
    struct Case {
        std::vector<std::optional<std::vector<QuoltPane>>> readings;
        std::string last; // the sentence that ended the wait; "" for none
        int readings_taken;
        Outcome outcome;
    };
    using Panes = std::vector<QuoltPane>;
    // In the fourth case one finished reading without a foreground program is not enough: `codex`
    // in between starts the count again, so the wait ends at the fourth reading, after two in a
    // row. A finished pane that names its shell ends the wait at the first.
    for (const auto& c : {
             Case{{Panes{quoltPane("claude")}, Panes{quoltPane("claude", false, AgentActivity::idle)}},
                  "The agent's interface is up",
                  2,
                  Outcome::ready},
             // Another program holds the pane: nothing to wait for, but nothing ended either.
             Case{{Panes{quoltPane("node")}},
                  "The pane is running `node`; nothing more to wait for",
                  1,
                  Outcome::undecided},
             // The shell holds its pane again, as after "command not found".
             Case{{Panes{quoltPane("zsh", true)}},
                  "The pane is running `zsh`; nothing more to wait for",
                  1,
                  Outcome::shellBack},
             // Finished once, then not, then twice in a row.
             Case{{Panes{quoltPane(std::nullopt, true)}, Panes{quoltPane("codex")},
                   Panes{quoltPane(std::nullopt, true)}, Panes{quoltPane(std::nullopt, true)}},
                  "The pane is running `nothing`; nothing more to wait for",
                  4,
                  Outcome::shellBack},
             // A failed reading counts as no pane: the wait ends silently, without telling the pane gone.
             Case{{Panes{quoltPane("claude")}, std::nullopt}, "", 2, Outcome::undecided},
             Case{{Panes{quoltPane("claude", false, {}, "other")}}, "", 1, Outcome::paneGone},
         }) {
        log.clear();
        readings = {c.readings.begin(), c.readings.end()};
        EXPECT_EQ(readiness.awaitReady(name), c.outcome) << c.last;
        // The opening sentence is logged once, before the first reading, and the closing one after
        // the last.
        std::vector<std::string> expected{waiting};
        for (int i = 0; i < c.readings_taken; ++i)
            expected.push_back("panes");
        if (!c.last.empty())
            expected.push_back(c.last);
        EXPECT_EQ(log, expected);
    }
}

TEST_F(ReadinessTest, AnUndecidedPaneIsReadAHundredAndTwentyTimes) {
    readings = {std::vector<QuoltPane>{quoltPane("claude")}};
    EXPECT_EQ(readiness.awaitReady(name), SessionReadiness::Outcome::undecided);
    EXPECT_EQ(std::count(log.begin(), log.end(), "panes"), SessionReadiness::readinessReadings);
    // Pauses fall between readings, none after the last, hence one fewer. Running out of readings
    // adds no closing sentence.
    EXPECT_EQ(pauses, SessionReadiness::readinessReadings - 1);
    EXPECT_EQ(log.back(), "panes");

    // A cancelled pause ends the wait at once.
    log.clear();
    pauses = 0;
    cancelPauses = true;
    readiness.awaitReady(name);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "panes"), 1);
}

// The watch looks for a session that disappears and needs no sign of readiness.
TEST_F(ReadinessTest, ASurvivingSessionIsWatchedFourTimes) {
    using Panes = std::vector<QuoltPane>;
    struct Case {
        std::vector<std::optional<Panes>> readings;
        bool running;
        int taken;
    };
    // A reading that fails does not count against the session, so the second case still takes all
    // four. A finished pane or a missing session ends the watch at that reading.
    for (const auto& c :
         {Case{{Panes{quoltPane("claude")}}, true, 4},
          Case{{Panes{quoltPane("claude")}, std::nullopt, Panes{quoltPane("claude")}}, true, 4},
          Case{{Panes{quoltPane("claude")}, Panes{quoltPane(std::nullopt, true)}}, false, 2},
          Case{{Panes{}}, false, 1}}) {
        log.clear();
        pauses = 0;
        readings = {c.readings.begin(), c.readings.end()};
        EXPECT_EQ(readiness.isRunning(name), c.running);
        // As many pauses as readings, even when the first reading decides: the watch pauses before
        // it looks.
        EXPECT_EQ(pauses, c.taken);
        EXPECT_EQ(std::count(log.begin(), log.end(), "panes"), c.taken);
    }
    // The listing has no session and would give false if it were read. A cancelled watch reports
    // the session as running, so a cancellation is not mistaken for an agent that died.
    cancelPauses = true;
    readings = {Panes{}};
    EXPECT_TRUE(readiness.isRunning(name));
}

TEST(SessionReadinessPause, AStopRequestCutsThePauseShort) {
    std::stop_source source;
    // The request may arrive before or during the pause, and both must cut it short. Declared
    // after `source`, the thread is joined before `source` is destroyed.
    std::jthread stopper([&] { source.request_stop(); });
    EXPECT_FALSE(SessionReadiness::pauseFor(std::chrono::minutes(10), source.get_token()));
    // An empty token can never be stopped, so the pause runs to its end and returns true.
    EXPECT_TRUE(SessionReadiness::pauseFor(std::chrono::milliseconds(1), {}));
}

} // namespace
} // namespace corvanta
