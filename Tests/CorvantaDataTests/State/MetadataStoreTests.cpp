/*
 * Checks how MetadataStore loads, changes and writes its JSON document, working on real files in
 * temporary folders. A change goes through updatePersisting, which runs a mutation on the record,
 * applies the cache caps, logs automation activity and writes the document if the result differs;
 * load then returns the stored record and loadFromDisk reads the file again. Comparing the two
 * shows whether memory and disk agree. Stores on the same path share one record, so tests that
 * need a document made elsewhere write it before the first load. Further tests cover failed
 * writes, threads, links, and documents or single records that do not read.
 */
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDataTests/State/StateFixtures.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;

namespace {

// Tells whether a document was replaced between two moments. The inode number alone could mislead,
// because a file system may give a freed number to the next file, so the modification time is
// compared too, down to the nanosecond.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        // timespec has no comparison of its own in C++, so its two parts are compared one by one.
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Every write replaces the document with a new file, so an unchanged inode means no write.
FileIdentity identity(const std::string& path) {
    struct stat info {};
    // An EXPECT, because the fatal ASSERT macros can be used only in functions that return void.
    // If stat fails, the zeroed struct gives an identity of zeros.
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

// Finds the copies the store sets aside when a document does not read. It looks in the folder
// itself and not in subfolders, and returns full paths so that callers can read the copies.
std::vector<std::string> asideFiles(const TemporaryDirectory& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("state.json.unreadable-"))
            names.push_back(entry.path().string());
    return names;
}

// Whole seconds, because dates lose their fraction in the document and would not compare equal
// afterwards. An hour back keeps the entries within the cache caps, which the store measures from
// the real time.
Date recent() {
    return Date::now().wholeSeconds().adding(-3600);
}

TEST(MetadataStore, NoDocumentLoadsEmptyAndFirstChangeCreatesFolderAndFile) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "Library/Corvanta/state.json");
    EXPECT_EQ(store.load(), AppMetadata());
    // Loading must leave no trace on disk: not even the outermost folder of the path is made
    // before there is something to write.
    EXPECT_FALSE(fs::exists(folder / "Library"));

    store.updatePersisting([](AppMetadata& m) { m.organisations = {"acme"}; });
    struct stat info {};
    ASSERT_EQ(stat(store.file.c_str(), &info), 0);
    // The mask leaves just the permission bits of the mode; the owner may read and write, and
    // nobody else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // loadFromDisk on another store reads the file itself, so this does not merely repeat the
    // record held in memory.
    EXPECT_EQ(MetadataStore(store.file).loadFromDisk().organisations, std::vector<std::string>{"acme"});
}

TEST(MetadataStore, EveryMemberSurvivesTheDocument) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    // Compared in full below, so a member missing from the writer or the reader shows up as a
    // difference.
    AppMetadata filled = filledMetadata(recent());
    store.updatePersisting([&](AppMetadata& m) { m = filled; });
    EXPECT_EQ(store.load(), filled);
    EXPECT_EQ(store.loadFromDisk(), filled);
    // Another store on the same path shares the record.
    MetadataStore other(store.file);
    other.updatePersisting([](AppMetadata& m) { m.prompts["s2"] = "more"; });
    // The first store sees the second one's change without reading the file again: the fixture's
    // one prompt and s2 make two.
    EXPECT_EQ(store.load().prompts.size(), 2u);

    std::string text = readFile(store.file);
    // The document is written as one line, with slashes escaped as in the other cache records.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("cachedSidebar":[{"defaultBranch":"main","fullName":"acme\/rocket")"),
              std::string::npos);
}

TEST(MetadataStore, LoadedCopiesAreIndependent) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "a"; });
    // load() hands out a copy, so a caller can change it freely; only an update reaches the stored
    // record.
    AppMetadata copy = store.load();
    copy.prompts["s"] = "changed";
    EXPECT_EQ(store.load().prompts.at("s"), "a");
}

TEST(MetadataStore, ChangeThatChangesNothingWritesNothing) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    // The file is missing, but that alone is no reason to write: the record after the mutation
    // equals the empty one that was loaded.
    store.updatePersisting([](AppMetadata&) {});
    EXPECT_FALSE(fs::exists(store.file)); // equal to the empty record

    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "a"; });
    auto before = identity(store.file);
    // The last two mutations do change the record, but the caps remove their entries again: a
    // stamp two days old is past its day, and distantPast is past the week. The store must
    // therefore compare after applying the caps; comparing earlier would write an unchanged
    // document.
    struct {
        const char* name;
        MetadataStore::Mutation mutation;
    } noOps[] = {
        {"nothing", [](AppMetadata&) {}},
        {"same value", [](AppMetadata& m) { m.prompts["s"] = "a"; }},
        {"removed again by the caps",
         [](AppMetadata& m) { m.fetchedAt["list#/r#open"] = Date::now().adding(-2 * 86'400); }},
        {"expired conversation",
         [](AppMetadata& m) {
             m.conversationCache["c"] = CachedConversation{"b", {}, Date::distantPast()};
         }},
    };
    // All cases are compared with the same identity, since none of them may write.
    for (const auto& [name, mutation] : noOps) {
        store.updatePersisting(mutation);
        EXPECT_EQ(identity(store.file), before) << name;
    }
    // The counterpart: a real change must alter the identity, or the checks above would prove
    // nothing.
    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "b"; });
    EXPECT_FALSE(identity(store.file) == before);
}

TEST(MetadataStore, FailedWriteKeepsThePreviousRecord) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "kept"; });

    // A folder in the document's place cannot be replaced by a file.
    fs::remove(store.file);
    // store.file becomes a folder with something in it, so the write fails at the step that puts
    // the new document in place.
    fs::create_directories(store.file + "/blocker");
    EXPECT_THROW(store.updatePersisting([](AppMetadata& m) { m.prompts["lost"] = "x"; }), std::system_error);
    // There is no readable document now, so this comes from memory: a mutation becomes visible
    // only once its write has succeeded.
    EXPECT_EQ(store.load().prompts, (std::map<std::string, std::string>{{"s", "kept"}}));
    // update() drops the same failure silently.
    store.update([](AppMetadata& m) { m.prompts["lost too"] = "x"; });

    // The folder is not empty, so it has to be removed with its contents.
    fs::remove_all(store.file);
    store.updatePersisting([](AppMetadata& m) { m.prompts["t"] = "later"; });
    // The whole record is written and not just the change: "s" returns although its file had been
    // deleted. Neither lost prompt appears, so a failed mutation is not retried by a later update.
    EXPECT_EQ(store.loadFromDisk().prompts,
              (std::map<std::string, std::string>{{"s", "kept"}, {"t", "later"}}));
    // The lock was released after each failure: another update goes through.
    store.updatePersisting([](AppMetadata& m) { m.organisations = {"acme"}; });
}

TEST(MetadataStore, FolderThatCannotBeCreatedFailsTheWrite) {
    TemporaryDirectory folder;
    // A plain file stands where the path needs a folder, so the failure comes from creating
    // folders and reaches the caller as a filesystem_error, before any document is written.
    writeFile(folder / "file", "x");
    MetadataStore store(folder / "file/Corvanta/state.json");
    EXPECT_THROW(store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "a"; }), fs::filesystem_error);
    // As with a failed replacement, the change that could not be written is not visible in memory.
    EXPECT_EQ(store.load(), AppMetadata());
}

TEST(MetadataStore, ConcurrentUpdatesAllLand) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    // Eight threads with 25 updates each give 200 distinct keys. If two updates started from the
    // same record, one would overwrite the other and the totals would fall short.
    constexpr int threads = 8, updates = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&store, t] {
            // Each thread works on its own copy of the store, so the updates must be serialised by
            // something the copies share and not by the single object.
            MetadataStore copy = store; // copies are interchangeable
            for (int u = 0; u < updates; ++u) {
                copy.updatePersisting([&](AppMetadata& m) {
                    m.prompts[fmt::format("t{}-{}", t, u)] = "p";
                    m.unreadMarks.push_back(fmt::format("/wt/{}-{}", t, u));
                });
                // A thread must see its own change as soon as the update returns, whatever the
                // others are doing.
                EXPECT_EQ(copy.load().prompts.count(fmt::format("t{}-{}", t, u)), 1u);
            }
        });
    for (auto& worker : workers)
        worker.join();
    AppMetadata onDisk = store.loadFromDisk();
    EXPECT_EQ(onDisk.prompts.size(), std::size_t{threads * updates});
    // The list counts the updates a second way; its order depends on how the threads ran, so only
    // the size is checked.
    EXPECT_EQ(onDisk.unreadMarks.size(), std::size_t{threads * updates});
    EXPECT_EQ(onDisk, store.load());
}

TEST(MetadataStore, LoadDuringAnUpdateSeesThePreviousRecord) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "old"; });
    // The mutation waits for the result of a reader on another thread while the update is still
    // open. If load() needed the update lock, both would wait for each other and the test would
    // hang.
    store.updatePersisting([&](AppMetadata& m) {
        m.prompts["s"] = "new";
        // Readers take no update lock: another thread gets the stored record at once.
        auto seen = std::async(std::launch::async, [&] { return store.load().prompts.at("s"); }).get();
        EXPECT_EQ(seen, "old");
        EXPECT_EQ(store.load().prompts.at("s"), "old"); // the mutation may load too
    });
    // The new value appears only after updatePersisting has returned, not while the mutation runs.
    EXPECT_EQ(store.load().prompts.at("s"), "new");
}

TEST(MetadataStoreDeathTest, MutationThatUpdatesAgainIsCaught) {
    // The threadsafe style starts the test program anew for the dying process instead of carrying
    // on from a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    // A mutation may load but must not update. The inner call changes nothing and uses update(),
    // which drops write failures, yet the process still ends with this message.
    EXPECT_DEATH(store.updatePersisting([&](AppMetadata&) { store.update([](AppMetadata&) {}); }),
                 "must not update the state again");
}

TEST(MetadataStore, EveryChangedAutomationRecordLogsItsActivity) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    const std::string key = PullRequestAutomation::key(sampleAutomation().url);

    // Added by the mutation: no previous record, and the loop's start is logged.
    store.updatePersisting([&](AppMetadata& m) {
        auto automation = sampleAutomation();
        // This switch is what makes the first log entry speak of a start.
        automation.isAutomatic = true;
        automation.pending = "Waiting for checks";
        m.pullRequestAutomation[key] = automation;
    });
    // The log is optional. Taking an empty list for a missing one makes the next check fail
    // plainly instead of throwing here, and that check in turn guards front().
    auto log =
        store.load().pullRequestAutomation.at(key).activityLog.value_or(std::vector<FeedbackActivity>{});
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().message.find("Started"), std::string::npos) << log.front().message;

    // A change elsewhere adds nothing to an unchanged record.
    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "a"; });
    EXPECT_EQ(store.load().pullRequestAutomation.at(key).activityLog, log);

    // A change of the record is compared with the record before the mutation.
    store.updatePersisting([&](AppMetadata& m) { m.pullRequestAutomation.at(key).pushAutomatically = true; });
    // Copied by value, because the record returned by load() is gone at the end of the statement.
    auto after = *store.load().pullRequestAutomation.at(key).activityLog;
    // Exactly one entry for one changed switch. Comparing with anything but the record before the
    // mutation could log the start a second time.
    ASSERT_EQ(after.size(), log.size() + 1);
    EXPECT_TRUE(after.back().message.ends_with("Automatic pushing enabled")) << after.back().message;
    // The log entries are added before the write, so the file holds them as well as memory.
    EXPECT_EQ(store.loadFromDisk(), store.load());
}

TEST(MetadataStore, ResetFeedbackLoopsClearsWhatThePreviousRunLeft) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    // Given values that differ from those expected after the reset, so that clearing them can be
    // seen; the choices set here must come through unchanged.
    PullRequestAutomation running = sampleAutomation();
    running.isAutomatic = true;
    running.preparingExistingWork = true;
    running.roundsStarted = 2;
    running.localRounds = LocalAutofixRounds{3, 2, true, std::nullopt, "abc123"};
    running.repeatLocalReview = false;
    running.pending = "Fixing";
    running.lastResult = "Pushed";
    running.pushedCommit = "abc123";
    running.pushedFrom = "def456";
    running.pushAutomatically = true;
    running.botRequests = std::map<ReviewBot, BotReviewRequest>{
        {ReviewBot::copilot, BotReviewRequest{"abc123", stamp(1), std::nullopt}}};
    running.activityLog = std::vector<FeedbackActivity>{FeedbackActivity::made("Started", stamp(2))};
    // A record for a local worktree without rounds of its own, to show that the reset handles it
    // like one with a pull request.
    PullRequestAutomation local("/r", 0, "local:/wt/y");
    local.localWorktreePath = "/wt/y";
    local.isAutomatic = true;
    local.pending = "Reviewing";

    // Written as the previous run left it, behind the store's back.
    AppMetadata previous;
    previous.pullRequestAutomation = {{"a", running}, {"local:/wt/y", local}};
    // The store object exists already but has not loaded anything, so the reset starts from this
    // file. Writing it directly also avoids the activity entries an update would add.
    writeFile(store.file, json::dump(toJson(previous)));

    store.resetFeedbackLoops();
    auto reset = store.loadFromDisk().pullRequestAutomation;
    ASSERT_EQ(reset.size(), 2u);
    const auto& a = reset.at("a");
    EXPECT_FALSE(a.isAutomatic);
    EXPECT_EQ(a.preparingExistingWork, std::nullopt);
    EXPECT_EQ(a.loopResult, std::nullopt);
    EXPECT_EQ(a.roundsStarted, 0);
    // Only the first value, the 3, survives from {3, 2, true, none, "abc123"}; the progress of the
    // earlier run is cleared.
    EXPECT_EQ(a.localRounds, (LocalAutofixRounds{3, 0, false, std::nullopt, std::nullopt}));
    // Set to false above: this switch goes back to true, unlike the others, which are turned off
    // or emptied.
    EXPECT_TRUE(a.repeatLocalReview);
    EXPECT_EQ(a.collection, std::nullopt);
    EXPECT_EQ(a.pending, "");
    EXPECT_EQ(a.lastResult, "");
    EXPECT_EQ(a.attempt, std::nullopt);
    EXPECT_EQ(a.failedPush, std::nullopt);
    EXPECT_EQ(a.pushedCommit, std::nullopt);
    EXPECT_EQ(a.pushedFrom, std::nullopt);
    // The log is present but empty. Turning off a running loop changes the record, yet the reset
    // leaves no entry about it.
    EXPECT_EQ(a.activityLog, std::vector<FeedbackActivity>{});
    // Choices and identity stay.
    EXPECT_EQ(a.reviewer, running.reviewer);
    EXPECT_EQ(a.preferredReviewBot, running.preferredReviewBot);
    // The requests made to review bots outlive the reset although they came from the earlier run;
    // so do the handled events.
    EXPECT_EQ(a.botRequests, running.botRequests);
    EXPECT_EQ(a.roundLimit, 3);
    EXPECT_TRUE(a.autofixCI && a.pushAutomatically);
    EXPECT_EQ(a.handledEvents, running.handledEvents);
    EXPECT_EQ(a.url, running.url);
    EXPECT_EQ(reset.at("local:/wt/y").localRounds,
              (LocalAutofixRounds{1, 0, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(reset.at("local:/wt/y").localWorktreePath, "/wt/y");

    // A second reset finds nothing to change and writes nothing.
    auto before = identity(store.file);
    store.resetFeedbackLoops();
    EXPECT_EQ(identity(store.file), before);
}

TEST(MetadataStore, ResetWithoutAutomationRecordsWritesNothing) {
    TemporaryDirectory folder;
    MetadataStore store(folder / "state.json");
    // Nothing to reset means no change, and the rule that an unchanged record is not written
    // applies here too.
    store.resetFeedbackLoops();
    EXPECT_FALSE(fs::exists(store.file));
}

TEST(MetadataStore, ADocumentThatIsALinkIsReadAndWrittenThroughIt) {
    struct Case {
        const char* name;
        // Makes the link at `document` in `folder`; answers the file it finally leads to.
        std::function<std::string(const TemporaryDirectory& folder, const std::string& document)> link;
        // When false, the link leads nowhere at first: the load must give an empty record and the
        // first write must create the target.
        bool targetExists;
    } cases[] = {
        {"relative link",
         [](const TemporaryDirectory& folder, const std::string& document) {
             fs::create_directories(folder / "kept");
             // A relative target counts from the folder of the link, not from the working
             // directory of the process.
             fs::create_symlink("kept/state.json", document);
             return folder / "kept/state.json";
         },
         true},
        {"absolute link to another folder",
         [](const TemporaryDirectory& folder, const std::string& document) {
             fs::create_directories(folder / "elsewhere");
             fs::create_symlink(folder / "elsewhere/mine.json", document);
             return folder / "elsewhere/mine.json";
         },
         true},
        {"chain of links",
         [](const TemporaryDirectory& folder, const std::string& document) {
             fs::create_directories(folder / "a/b");
             // "b/state.json" counts from a/, where this middle link lies, so the chain ends at
             // a/b/state.json. Resolving it from the document's folder would give b/state.json,
             // which does not exist.
             fs::create_symlink("b/state.json", folder / "a/middle.json");
             fs::create_symlink("a/middle.json", document);
             return folder / "a/b/state.json";
         },
         true},
        {"link to a file not there yet",
         [](const TemporaryDirectory& folder, const std::string& document) {
             fs::create_directories(folder / "kept");
             // The folder is made but the file is not, so the link dangles until the store writes.
             fs::create_symlink("kept/state.json", document);
             return folder / "kept/state.json";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        MetadataStore store(folder / "state.json");
        // The link is made after the store was constructed, so the path has to be followed when
        // the document is used.
        auto target = c.link(folder, store.file);
        if (c.targetExists)
            writeFile(target, R"({"prompts":{"s":"precious"}})");
        auto expected = c.targetExists ? std::map<std::string, std::string>{{"s", "precious"}}
                                       : std::map<std::string, std::string>{};
        EXPECT_EQ(store.load().prompts, expected);

        store.updatePersisting([](AppMetadata& m) { m.organisations = {"acme"}; });
        // A write replaces the file with a new one. Done at the link's own path, that would turn
        // the link into a plain file and leave the target outdated.
        EXPECT_TRUE(fs::is_symlink(store.file));
        EXPECT_TRUE(asideFiles(folder).empty());
        // Read by the target's own path, so this does not depend on the link or on the store
        // following it.
        auto onDisk = appMetadataFromJson(json::parse(readFile(target)));
        EXPECT_EQ(onDisk.prompts, expected);
        EXPECT_EQ(onDisk.organisations, std::vector<std::string>{"acme"});
        EXPECT_EQ(store.loadFromDisk().organisations, std::vector<std::string>{"acme"});
        struct stat info {};
        // lstat does not follow links, so the mode is that of the target itself.
        ASSERT_EQ(lstat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// Turns on the performance log and directs it into the test's temporary folder, where a test can
// read what the store reported. The folder is a member, so it is removed only after TearDown has
// run.
class UnreadableDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // The place is set before logging is turned on. The second variable is cleared so that a
        // value from the surrounding environment does not take part.
        setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", (folder / "logs").c_str(), 1);
        unsetenv("CORVANTA_PERFORMANCE_LOG");
        PerformanceLog::setEnabled(true);
    }
    void TearDown() override {
        // Log messages may still be on their way; they have to be written before logging stops and
        // the folder disappears.
        PerformanceLog::waitUntilWritten();
        PerformanceLog::setEnabled(false);
        unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    }
    TemporaryDirectory folder;
};

TEST_F(UnreadableDocument, IsKeptAsideBeforeTheFirstWrite) {
    // The first two are valid JSON with one member of the wrong type, the third lacks its closing
    // brace, then come an array and an empty file. Even where the prompts could be read, nothing
    // is loaded in part.
    const std::string documents[] = {
        R"({"prompts":{"s":"precious"},"gitFetchedAt":{"/r":5}})",
        R"({"prompts":{"s":"precious"},"unreadMarks":{}})",
        R"({"prompts":{"s":"precious"})",
        "[1,2,3]",
        "",
    };
    for (const auto& content : documents) {
        // A folder of its own for each document, so that the count of set-aside copies starts at
        // zero.
        TemporaryDirectory scratch;
        MetadataStore store(scratch / "state.json");
        writeFile(store.file, content);
        EXPECT_EQ(store.load(), AppMetadata()) << content;
        // The record loaded from an unreadable document is empty, and an update that leaves it
        // empty must neither write nor move the file.
        store.updatePersisting([](AppMetadata&) {});
        EXPECT_EQ(readFile(store.file), content) << "untouched until the first effective change";

        store.updatePersisting([](AppMetadata& m) { m.organisations = {"acme"}; });
        auto aside = asideFiles(scratch);
        ASSERT_EQ(aside.size(), 1u) << content;
        // The copy keeps the exact content, so the user's data can still be recovered after the
        // new document has taken its place.
        EXPECT_EQ(readFile(aside[0]), content);
        EXPECT_EQ(store.loadFromDisk().organisations, std::vector<std::string>{"acme"});
        // Only the unreadable original is kept aside, once.
        store.updatePersisting([](AppMetadata& m) { m.organisations = {"umbrella"}; });
        // By the second change the document on disk is one the store wrote itself, and a readable
        // document is replaced without a copy.
        EXPECT_EQ(asideFiles(scratch).size(), 1u);
    }
}

TEST_F(UnreadableDocument, BehindALinkTheFileItLeadsToIsKeptAside) {
    fs::create_directories(folder / "kept");
    MetadataStore store(folder / "state.json");
    fs::create_symlink("kept/state.json", store.file);
    writeFile(folder / "kept/state.json", "{\"prompts\":");
    store.updatePersisting([](AppMetadata& m) { m.organisations = {"acme"}; });
    EXPECT_TRUE(fs::is_symlink(store.file));
    // The copy lies beside the real file in "kept" and not beside the link, so asideFiles on the
    // outer folder would miss it.
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder / "kept"))
        if (entry.path().filename().string().starts_with("state.json.unreadable-"))
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "{\"prompts\":");
    EXPECT_EQ(store.loadFromDisk().organisations, std::vector<std::string>{"acme"});
}

TEST_F(UnreadableDocument, IsNotedInTheMessageLog) {
    MetadataStore store(folder / "state.json");
    writeFile(store.file, "{\"prompts\":");
    store.updatePersisting([](AppMetadata& m) { m.prompts["s"] = "a"; });
    // The log is not necessarily written when the update returns, so the file is read only after
    // waiting for it.
    PerformanceLog::waitUntilWritten();
    std::string messages = readFile(PerformanceLog::messagesFile());
    EXPECT_NE(messages.find("state.json.unreadable-"), std::string::npos) << messages;
    // The level stands between tabs, so the word inside a message text would not satisfy this
    // check.
    EXPECT_NE(messages.find("\terror\t"), std::string::npos) << messages;
}

TEST_F(UnreadableDocument, ReadableDocumentIsSimplyReplaced) {
    MetadataStore store(folder / "state.json");
    // An unknown key does not make a document unreadable. It is ignored on loading and is gone
    // after the next write, while the known prompt stays next to the new one.
    writeFile(store.file, R"({"prompts":{"s":"a"},"somethingOld":1})");
    store.updatePersisting([](AppMetadata& m) { m.prompts["t"] = "b"; });
    EXPECT_TRUE(asideFiles(folder).empty());
    EXPECT_EQ(readFile(store.file).find("somethingOld"), std::string::npos);
    EXPECT_EQ(store.loadFromDisk().prompts.size(), 2u);
}

// A loop record this version cannot read (one a later version wrote, say) is no reason to lose the
// user's loop settings: every write keeps it as it stood, the diagnostic log names its key once, and
// only a record made anew under its key replaces it.
TEST_F(UnreadableDocument, ALoopRecordThatDoesNotReadIsWrittenBackUnchanged) {
    const std::string readable = PullRequestAutomation::key(sampleAutomation().url);
    const std::string unreadable = "https://github.com/acme/rocket/pull/9";
    // The text in "number" is what keeps this record from reading. The unknown nested setting
    // shows that the entry is kept whole, not reduced to the members the reader knows.
    Json entry = {{"url", unreadable},
                  {"number", "nine"},
                  {"isAutomatic", true},
                  {"roundLimit", 3},
                  {"futureSetting", {{"depth", 2}}}};
    AppMetadata written;
    written.pullRequestAutomation[readable] = sampleAutomation();
    written.prompts["s"] = "kept";
    Json document = toJson(written);
    document["pullRequestAutomation"][unreadable] = entry;
    MetadataStore store(folder / "state.json");
    writeFile(store.file, json::dump(document));
    // Dropping the outer braces leaves the key and its value as they stand inside a larger
    // document: {"k":1} has seven characters, and substr(1, 5) gives "k":1.
    const std::string entryText = json::dump(Json{{unreadable, entry}});
    // Checked before the store writes anything; otherwise a search text that never matched could
    // be mistaken later for a lost entry.
    ASSERT_NE(readFile(store.file).find(entryText.substr(1, entryText.size() - 2)), std::string::npos);

    // The bad record is left out and the readable one stays. Unlike a wrong type in unreadMarks,
    // it does not make the whole document unreadable.
    EXPECT_EQ(store.load().pullRequestAutomation.size(), 1u);
    // Three kinds of change follow: one elsewhere, the reset of all loops, and one to the
    // neighbouring record. None of them may lose or alter the entry.
    store.updatePersisting([](AppMetadata& m) { m.prompts["t"] = "b"; });
    store.resetFeedbackLoops();
    store.updatePersisting([&](AppMetadata& m) { m.pullRequestAutomation.at(readable).autofixCI = false; });
    auto onDisk = json::parse(readFile(store.file));
    EXPECT_EQ(onDisk["pullRequestAutomation"][unreadable], entry);
    // Equal values could still be written differently, so the text is compared as well.
    EXPECT_NE(readFile(store.file).find(entryText.substr(1, entryText.size() - 2)), std::string::npos);
    EXPECT_EQ(onDisk["prompts"]["t"], "b");
    EXPECT_FALSE(store.loadFromDisk().pullRequestAutomation.at(readable).autofixCI);

    PerformanceLog::waitUntilWritten();
    std::string messages = readFile(PerformanceLog::messagesFile());
    std::size_t mentions = 0;
    // Counts the mentions of the key by searching on from just behind the last hit. The entry was
    // met in several loads and writes, yet it must be reported once.
    for (auto at = messages.find(unreadable); at != std::string::npos; at = messages.find(unreadable, at + 1))
        ++mentions;
    EXPECT_EQ(mentions, 1u) << messages;
    EXPECT_EQ(messages.find(readable), std::string::npos) << messages;

    // A record made under the key replaces it, and once that is removed nothing comes back.
    store.updatePersisting([&](AppMetadata& m) {
        // A record made under the same key takes precedence over the entry kept from the file.
        m.pullRequestAutomation[unreadable] = PullRequestAutomation("/r", 9, unreadable);
    });
    EXPECT_EQ(store.loadFromDisk().pullRequestAutomation.at(unreadable).number, 9);
    store.updatePersisting([&](AppMetadata& m) { m.pullRequestAutomation.erase(unreadable); });
    // Looks at the file's JSON, because loading would leave out an unreadable entry and so hide
    // its return. The kept entry must be forgotten once replaced, or erasing the new record would
    // bring it back.
    EXPECT_FALSE(json::parse(readFile(store.file))["pullRequestAutomation"].contains(unreadable));
}

} // namespace
