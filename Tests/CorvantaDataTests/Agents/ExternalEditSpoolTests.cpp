/*
 * Checks a spool that passes edit requests through a folder, the reading of file dates, and the
 * variables an editor shim sets. The fixture writes each request file and records its date in a
 * map that the spool reads through a callback, so the test decides the order and not the disk's
 * clock. A request is listed by pending(), marked by claim(), answered by finish() and cleared by
 * remove(); its state lives in files named after its id. Listing also deletes requests that cannot
 * be served, so pending() changes the folder.
 */
#include "CorvantaData/Agents/EditorShim.h"
#include "CorvantaData/Agents/ExternalEditSpool.h"
#include "CorvantaData/Agents/FileDates.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The id of a process that has ended and been reaped.
std::int32_t endedProcess() {
    pid_t child = fork();
    // _exit skips the exit handlers and stdio buffers inherited from the test runner, which exit
    // would run and flush a second time in the child.
    if (child == 0)
        _exit(0);
    // Until it is reaped, an ended child remains as a zombie whose id still answers a signal
    // probe, so it would look alive.
    waitpid(child, nullptr, 0);
    return child;
}

class ExternalEditSpoolTest : public ::testing::Test {
protected:
    // Requests as the companion tool writes them, each made at the given second.
    void request(const std::string& id, const std::string& kind, std::int32_t process, double madeAt) {
        // An empty kind leaves the member out altogether, which the first test expects to be read
        // as an edit.
        std::string kindMember = kind.empty() ? "" : ",\"kind\":\"" + kind + "\"";
        writeFile(path(id + ".request"), "{\"path\":\"/w/" + id + ".txt\",\"workingDirectory\":\"/w\"," +
                                             "\"processIdentifier\":" + std::to_string(process) + kindMember +
                                             "}");
        // Keyed by the full path, because that is what the spool hands to the date callback.
        made[path(id + ".request")] = Date::fromSeconds(madeAt);
    }
    std::string path(const std::string& name) const { return folder / name; }
    std::vector<std::string> pendingIDs() const {
        std::vector<std::string> ids;
        for (const auto& edit : spool.pending())
            ids.push_back(edit.id);
        return ids;
    }

    TemporaryDirectory folder;
    std::map<std::string, Date> made;
    // Declared after the folder, whose path its initializer needs. The callback looks into the map
    // at the time of each call, so dates added or erased after construction count.
    ExternalEditSpool spool{folder.string(), [this](const std::string& file) -> std::optional<Date> {
                                auto found = made.find(file);
                                return found == made.end() ? std::nullopt : std::optional(found->second);
                            }};
    // The test's own process is certain to be running while the spool checks it.
    std::int32_t alive = getpid();
};

TEST_F(ExternalEditSpoolTest, RequestListedClaimedAndFinished) {
    request("b-commit", "", alive, 200);
    request("a-rebase", "select", alive, 300);
    request("c-open", "open", alive, 100);
    request("d-same", "", alive, 200); // equal dates keep the name order
    request("e-undated", "", alive, 0);
    // request() has recorded a date for this file, so it must be taken out again to make the
    // callback answer nothing.
    made.erase(path("e-undated.request")); // no readable date: first
    writeFile(path("notes.txt"), "not a request");

    auto edits = spool.pending();
    std::vector<std::string> ids;
    for (const auto& edit : edits)
        ids.push_back(edit.id);
    // Undated comes first, then 100, the two at 200 by name, and 300. The text file is not listed.
    EXPECT_EQ(ids, (std::vector<std::string>{"e-undated", "c-open", "b-commit", "d-same", "a-rebase"}));
    EXPECT_EQ(edits[2], (ExternalEdit{ExternalEdit::Kind::edit, "b-commit", "/w/b-commit.txt", "/w", alive}));
    EXPECT_EQ(edits[4].kind, ExternalEdit::Kind::select);

    spool.claim("b-commit");
    EXPECT_EQ(readFile(path("b-commit.open")), "");
    EXPECT_EQ(pendingIDs().size(), 5u); // claimed, still waiting for its answer
    spool.finish("b-commit", true);
    // Finished without a claim before it: an answer does not depend on the .open file.
    spool.finish("c-open", false);
    // Success is written as 0 and failure as 1, in the manner of an exit status.
    EXPECT_EQ(readFile(path("b-commit.done")), "0");
    EXPECT_EQ(readFile(path("c-open.done")), "1");
    EXPECT_FALSE(fs::exists(path("b-commit.done.partial")));
    EXPECT_FALSE(fs::exists(path("b-commit.open.partial")));
    // Answered requests stay on disk for the tool, but are no longer listed.
    EXPECT_EQ(pendingIDs(), (std::vector<std::string>{"e-undated", "d-same", "a-rebase"}));
    EXPECT_TRUE(fs::exists(path("b-commit.request")));

    // An answer once given stays.
    spool.finish("b-commit", false);
    EXPECT_EQ(readFile(path("b-commit.done")), "0");

    spool.remove("b-commit");
    for (auto suffix : {".request", ".open", ".done"})
        EXPECT_FALSE(fs::exists(path("b-commit" + std::string(suffix)))) << suffix;
}

TEST_F(ExternalEditSpoolTest, RequestsThatCannotBeServedAreRemoved) {
    auto ended = endedProcess();
    // This request gets all three of its files, so the folder check at the end also shows that the
    // claim and the answer go with it.
    request("dead-edit", "", ended, 1);
    spool.claim("dead-edit");
    writeFile(path("dead-edit.done"), "1");
    request("dead-open", "open", ended, 2); // nobody waits for an open: it stays
    request("group-edit", "edit", 0, 3);    // id 0 would probe a whole process group
    writeFile(path("garbled.request"), "{\"path\":");
    writeFile(path("no-pid.request"), R"({"path":"/a","workingDirectory":"/w"})");
    // Opening a FIFO for reading blocks until a writer comes, and here none ever does.
    ASSERT_EQ(mkfifo(path("fifo.request").c_str(), 0600), 0); // must not hang the listing
    // The target is a valid request that must survive, so removal has to take the link itself and
    // not what it points to.
    fs::create_symlink(path("dead-open.request"), path("link.request"));
    // Agents could leave a request of any size: past the bound it is not read, even when it decodes.
    writeFile(path("padded.request"),
              R"({"path":"/a","workingDirectory":"/w","kind":"open","processIdentifier":)" +
                  std::to_string(alive) + "}" + std::string(ExternalEditSpool::requestByteLimit, ' '));

    // This call does the removing, so it has to come before the folder is read below. The padding
    // of the last request is JSON whitespace, so its size alone rules it out.
    EXPECT_EQ(pendingIDs(), std::vector<std::string>{"dead-open"});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"dead-open.request"});
}

TEST_F(ExternalEditSpoolTest, MissingFolderListsNothing) {
    ExternalEditSpool missing{folder / "missing"};
    EXPECT_TRUE(missing.pending().empty());
    missing.finish("x", true); // silently nothing
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(FileDatesTest, CreationDateOfAFile) {
    TemporaryDirectory folder;
    writeFile(folder / "a.request", "{}");
    // Taken after the file was written, so it is moved back five seconds to lie surely before the
    // creation date.
    auto before = Date::now().adding(-5);
    auto created = FileDates::creationDate(folder / "a.request");
    ASSERT_TRUE(created);
    EXPECT_GE(*created, before);
    EXPECT_LE(*created, Date::now().adding(5));
    EXPECT_FALSE(FileDates::creationDate(folder / "missing"));
    EXPECT_FALSE(FileDates::modificationDate(folder / "missing"));
}

TEST(EditorShimTest, Environment) {
    auto paths = WorkspacePaths::make("ada", "/home/Shared/sv-ada", "/home/sandvault-ada", "/s.json",
                                      "/home/ada/.corvanta");
    EditorShim shim{paths, "/A/Resources/bin"};
    // The whole map is compared, so a variable added to the shim fails the test until it is listed
    // here.
    std::map<std::string, std::string> expected{
        {"CORVANTA", "1"},
        {"CORVANTA_EDITS", paths.editsDirectory()},
        {"EDITOR", "/A/Resources/bin/corvanta --wait"},
        {"VISUAL", "/A/Resources/bin/corvanta --wait"},
        {"GIT_EDITOR", "/A/Resources/bin/corvanta --wait"},
        {"PATH", "/A/Resources/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
    };
    EXPECT_EQ(shim.environment(), expected);
    EXPECT_EQ(paths.editsDirectory(), WorkspacePaths::isProductionBuild() ? "/home/ada/.corvanta/edits"
                                                                          : "/home/ada/.corvanta/edits-dev");
}

} // namespace
