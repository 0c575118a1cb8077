#include "CorvantaData/Sessions/Overview/ProcessUsage.h"
#include "CorvantaDataTests/Processes/StandInTools.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanta {
namespace {

using Sample = ProcessUsage::ProcessSample;
using Tree = ProcessUsage::TreeUsage;

SessionPane usagePane(std::string session, std::string id, std::string path) {
    return SessionPane{std::move(session), std::move(id), false, std::nullopt, std::move(path)};
}

// Answers `ps` with a fixed table and counts the runs.
class ProcessTableRunner : public ProcessRunner {
public:
    explicit ProcessTableRunner(std::string table, int status = 0)
        : table_(std::move(table)), status_(status) {}
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>& directory,
                      const Environment& environment, std::optional<std::int64_t>, std::stop_token) override {
        commands.push_back(command);
        EXPECT_FALSE(directory);
        EXPECT_TRUE(environment.empty());
        return ProcessResult{status_, table_, "", false};
    }
    std::vector<std::vector<std::string>> commands;
    std::string table_;
    int status_;
};

TEST(ProcessUsageTest, ProcessTableLinesParseOrAreSkipped) {
    struct Case {
        std::string line;
        std::optional<Sample> sample;
    };
    const std::vector<Case> cases = {
        {"  101     1  12.5  2048 /usr/bin/zsh", Sample{101, 1, 12.5, 2048, "/usr/bin/zsh"}},
        {"7 1 0.0 10 Web Content helper", Sample{7, 1, 0, 10, "Web Content helper"}},
        {"8   1   3   20    node   --x", Sample{8, 1, 3, 20, "node   --x"}},
        {"9 1 0.0 10", std::nullopt},     // no command
        {"x 1 0.0 10 sh", std::nullopt},  // pid not a number
        {"9 1 fast 10 sh", std::nullopt}, // CPU not a number
        {"9 1 0.0 1.5 sh", std::nullopt}, // resident size not an integer
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto samples = ProcessUsage::processSamples(c.line + "\n");
        if (c.sample) {
            ASSERT_EQ(samples.size(), 1u) << c.line;
            EXPECT_EQ(samples[0], *c.sample) << c.line;
        } else {
            EXPECT_TRUE(samples.empty()) << c.line;
        }
    }
    EXPECT_EQ(ProcessUsage::processSamples("1 0 0 1 a\n\n\n2 1 0 1 b").size(), 2u);
}

TEST(ProcessUsageTest, TreeSumsWalkEveryDescendantOnce) {
    // 10 is the shell: 11 and 12 its children, 13 a grandchild; 20 is outside; 30 and 31 form a loop.
    const std::vector<Sample> table = {
        {10, 1, 1.0, 1024, "/bin/zsh"}, {11, 10, 50.0, 2048, "/usr/local/bin/node"},
        {12, 10, 0.0, 512, "cat"},      {13, 11, 80.0, 1536, "/usr/bin/rg"},
        {20, 1, 99.0, 4096, "other"},   {30, 31, 5.0, 1024, "a"},
        {31, 30, 7.0, 1024, "b"},
    };
    struct Case {
        std::int64_t root;
        Tree usage;
    };
    const std::vector<Case> cases = {
        {10, Tree{131.0, 5, "rg"}},
        {11, Tree{130.0, 3, "rg"}},
        {12, Tree{0.0, 0, "cat"}},
        // Without a root line: children still count, the busiest needs CPU above 0.
        {99, Tree{0.0, 0, ""}},
        {30, Tree{12.0, 2, "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessUsage::treeUsage(c.root, table), c.usage) << c.root;

    const std::vector<Sample> orphans = {{5, 4, 0.0, 100, "idle"}, {6, 4, 2.0, 100, "/x/busy"}};
    EXPECT_EQ(ProcessUsage::treeUsage(4, orphans), (Tree{2.0, 0, "busy"}));
}

TEST(ProcessUsageTest, UsageTakesOneSnapshotAndAnswersEveryAskedRoot) {
    auto runner = std::make_shared<ProcessTableRunner>("10 1 5.0 2048 zsh\n11 10 20.0 2048 node\n");
    ProcessUsage usage;
    usage.processes = runner;
    EXPECT_TRUE(usage.usage({}).empty());
    EXPECT_TRUE(runner->commands.empty());

    auto answer = usage.usage({10, 77});
    EXPECT_EQ(answer.at(10), (std::pair<double, std::int64_t>{25.0, 4}));
    EXPECT_EQ(answer.at(77), (std::pair<double, std::int64_t>{0.0, 0}));
    ASSERT_EQ(runner->commands.size(), 1u);
    EXPECT_EQ(runner->commands[0], (std::vector<std::string>{"ps", "-axo", "pid=,ppid=,%cpu=,rss=,comm="}));

    // A failed `ps` leaves every sum at 0.
    usage.processes = std::make_shared<ProcessTableRunner>("10 1 5.0 2048 zsh\n", 1);
    EXPECT_EQ(usage.usage({10}).at(10), (std::pair<double, std::int64_t>{0.0, 0}));
}

// A `ps` that never finishes is stopped at the time limit and its table read as empty, so the
// overview shows no load instead of waiting for ever; a `ps` that answers is read as usual.
TEST(ProcessUsageTest, AProcessTableRunPastItsTimeLimitReadsAsEmpty) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool stalls;
        std::string table;
        std::pair<double, std::int64_t> usage;
    };
    for (const auto& c :
         {Case{"answers", false, "10 1 5.0 2048 zsh\n", {5.0, 2}}, Case{"stalls", true, "", {0.0, 0}}}) {
        SCOPED_TRACE(c.name);
        testing::StandInTools tools;
        if (c.stalls)
            tools.addStalling("ps", "10 1 5.0 2048 zsh\\n");
        else
            tools.add("ps", "printf '10 1 5.0 2048 zsh\\n'");
        ProcessUsage usage;
        usage.processes = tools.runner();
        // Only the stalling run gets the short limit: one that answers must not race it on a busy machine.
        if (c.stalls)
            usage.processTableTimeLimit = 300ms;

        EXPECT_EQ(usage.processTable(), c.table);
        EXPECT_EQ(usage.usage({10}).at(10), c.usage);
    }
}

TEST(ProcessUsageTest, SessionOverviewsListTheFirstPaneOfEachSession) {
    testing::SessionFixture fixture;
    fixture.store.updatePersisting([](AppMetadata& record) { record.agentVersions["s1"] = "2.1.0"; });
    ProcessUsage usage;
    usage.processes = std::make_shared<ProcessTableRunner>("10 1 5.0 2048 zsh\n11 10 20.0 3072 node\n");
    usage.store = fixture.store;
    usage.panes = [] {
        return std::vector<SessionPane>{usagePane("s1", "%1", "/w/a"), usagePane("s1", "%2", "/w/b"),
                                        usagePane("s2", "%3", "/w/c")};
    };
    usage.shellPID = [](const std::string& id) {
        return id == "%1" ? std::optional<std::int64_t>(10) : std::nullopt;
    };
    auto overviews = usage.sessionOverviews();
    ASSERT_EQ(overviews.size(), 2u);
    EXPECT_EQ(overviews[0], (SessionOverview{"s1", "/w/a", 25.0, 5, "2.1.0"}));
    EXPECT_EQ(overviews[1], (SessionOverview{"s2", "/w/c", 0.0, 0, std::nullopt}));
    EXPECT_TRUE(usage.sessionExists("s2"));
    EXPECT_FALSE(usage.sessionExists("s3"));
}

// Pane %1's shell 10 runs a busy child 11; the fake kernel counts `percent` of a core for the child
// from the moment it is told.
struct SustainedLoadTest : ::testing::Test {
    double clock = 1000;
    double percent = 320;
    double childCpu = 0;
    int shellQuestions = 0;
    std::shared_ptr<PaneLoads> cache = std::make_shared<PaneLoads>();
    ProcessUsage usage;

    SustainedLoadTest() {
        usage.processes = std::make_shared<ProcessTableRunner>(
            // `ps` claims little: its figure is the lifetime average, not the recent load.
            "10 1 0.0 1024 zsh\n11 10 12.0 2048 cargo\n");
        usage.cache = cache;
        usage.panesOrLastAnswer = [] { return std::vector<SessionPane>{usagePane("s", "%1", "/w/a")}; };
        usage.shellPID = [this](const std::string&) {
            ++shellQuestions;
            return std::optional<std::int64_t>(10);
        };
        usage.now = [this] { return Date::fromSeconds(clock); };
        usage.readCpu = [this](const std::vector<int>& pids) {
            EXPECT_EQ(pids, (std::vector<int>{10, 11}));
            CpuReading reading{clock, {}};
            reading.processes[10] = ProcessCpuTime{1, 0.5, "zsh"};
            reading.processes[11] = ProcessCpuTime{2, childCpu, "cargo"};
            return reading;
        };
    }
    // Advances the fake clock, letting the child spend `percent` of a core meanwhile, and reads.
    std::map<std::string, PaneLoad> readAfter(double seconds) {
        clock += seconds;
        childCpu += seconds * percent / 100;
        return usage.paneLoads();
    }
};

TEST_F(SustainedLoadTest, ALoadIsReportedOnlyAfterSixHundredSecondsAtOrAboveThreeHundredPercent) {
    EXPECT_TRUE(usage.paneLoads().empty()); // the first reading has nothing to compare with
    EXPECT_TRUE(readAfter(30).empty());     // busy from here, at clock 1030
    for (int reading = 0; reading < 19; ++reading)
        EXPECT_TRUE(readAfter(30).empty()) << reading;
    auto loads = readAfter(30); // 600 s after the stretch began
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_DOUBLE_EQ(loads.at("/w/a").percent, 320);
    EXPECT_EQ(loads.at("/w/a").busiest, "cargo");
    EXPECT_EQ(loads.at("/w/a").since, Date::fromSeconds(1030));
    EXPECT_EQ(shellQuestions, 1); // the shell is remembered by pane

    // One reading below the threshold ends the stretch; the clock starts again.
    percent = 290;
    EXPECT_TRUE(readAfter(30).empty());
    percent = 300;
    EXPECT_TRUE(readAfter(30).empty());
    EXPECT_TRUE(readAfter(590).empty());
    EXPECT_EQ(readAfter(10).size(), 1u);
}

TEST_F(SustainedLoadTest, APathWithoutAPaneLosesItsBusyStretch) {
    usage.paneLoads();
    readAfter(30);
    EXPECT_TRUE(cache->held().busySince.contains("/w/a"));
    usage.panesOrLastAnswer = [] { return std::vector<SessionPane>{usagePane("s", "%1", "/w/b")}; };
    readAfter(30);
    EXPECT_FALSE(cache->held().busySince.contains("/w/a"));
    EXPECT_TRUE(cache->held().busySince.contains("/w/b"));
    // No panes at all: nothing is read and nothing is forgotten.
    usage.panesOrLastAnswer = [] { return std::vector<SessionPane>{}; };
    EXPECT_TRUE(readAfter(30).empty());
    EXPECT_TRUE(cache->held().busySince.contains("/w/b"));
}

TEST(ProcessUsageTest, RecentLoadCountsNewProcessesWholeAndIgnoresReusedIds) {
    CpuReading before{100, {{1, {10, 5, "a"}}, {2, {20, 1, "b"}}}};
    CpuReading after{110,
                     {{1, {10, 15, "a"}},   // 10 s over 10 s: 100 %
                      {2, {105, 4, "b2"}},  // pid reused after the first reading: all 4 s count
                      {3, {50, 30, "c"}}}}; // older than the first reading but unseen: 0
    auto load = ProcessUsage::recentLoad(before, after, {1, 2, 3, 4});
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->percent, 140);
    EXPECT_EQ(load->busiest, "a");
    EXPECT_FALSE(ProcessUsage::recentLoad(std::nullopt, after, {1}));
    EXPECT_FALSE(ProcessUsage::recentLoad(CpuReading{109.5, {}}, after, {1}));
}

TEST(ProcessUsageTest, KernelProcessTimesAreReadFromStatLines) {
    testing::TemporaryDirectory proc;
    testing::writeFile(proc / "uptime", "350.25 1200.00\n");
    std::filesystem::create_directories(proc / "42");
    auto ticks = sysconf(_SC_CLK_TCK);
    // utime 3 s and stime 1 s in ticks, started 200 s after boot; the name holds ") (".
    testing::writeFile(proc / "42/stat", "42 (we) (ird) S 1 42 42 0 -1 4194304 100 0 0 0 " +
                                             std::to_string(3 * ticks) + " " + std::to_string(ticks) +
                                             " 0 0 20 0 1 0 " + std::to_string(200 * ticks) +
                                             " 1000 100 18446744073709551615\n");
    auto reading = ProcessUsage::readProcessTimes(proc.string(), {42, 43});
    EXPECT_DOUBLE_EQ(reading.uptime, 350.25);
    ASSERT_EQ(reading.processes.size(), 1u);
    EXPECT_EQ(reading.processes.at(42), (ProcessCpuTime{200, 4, "we) (ird"}));

    auto own = ProcessUsage::readProcessTimes("/proc", {static_cast<int>(getpid())});
    ASSERT_TRUE(own.processes.contains(getpid()));
    EXPECT_GT(own.uptime, own.processes.at(getpid()).startedAt - 1);
}

} // namespace
} // namespace corvanta
