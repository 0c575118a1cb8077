// Program-naming settings planted in a repository the way an agent would (writing ".git/config",
// "config.worktree", an included file, ".gitattributes", hooks), then every git operation the
// application runs there: nothing planted ever runs, and a repository whose own configuration names a
// program is refused with the setting and the file named.

#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::readFile;
using testing::writeFile;

// Runs a list of GitClient operations against clones that each carry one planting from a table.
// For each table row the fixture builds a fresh clone with diverged branches, the row plants its
// setting, and plain git shows, where the row has a way to, that the planting is live. The
// operations then run in list order in that same clone, and each must succeed or be refused as the
// row says. The mark file links the parts: the planted script creates it, so it has to be removed
// after the demonstration and between operations, or one run would be blamed on another.
struct Planted {
    std::string work;   // the clone the operations run in
    std::string origin; // its origin, a local bare repository
    std::string mark;   // made by anything planted that runs
    std::string script; // the planted program
    // Held by reference, so a Planted must not outlive the fixture that owns the sandbox.
    const GitSandbox& sandbox;

    // Without a scope option git writes to the clone's own .git/config, the file a refusal is
    // later expected to name.
    void config(const std::string& key, const std::string& value) const {
        sandbox.git(work, {"config", key, value});
    }
    // An attribute only picks a driver by name. The program behind the name comes from
    // configuration, so this alone starts nothing.
    void attributes(const std::string& line) const { writeFile(work + "/.gitattributes", line + "\n"); }
    // The outcome of the command is dropped: what counts is the mark file, and several of these
    // commands fail because the planted script exits with 1.
    void runPlain(const std::vector<std::string>& words) const {
        auto command = words;
        command.insert(command.begin(), "git");
        testing::runCommand(command, work);
    }
};

// One row of the table. An empty refusedSetting means every operation has to go through, a filled
// one means every operation has to be refused. A null provesLive skips the demonstration with
// plain git.
struct Case {
    std::string name;
    std::function<void(const Planted&)> plant;
    // The setting the refusal names; empty when nothing is planted in the configuration.
    std::string refusedSetting;
    // Plain git (without the application's prefix and check) showing that the planting is live.
    std::function<void(const Planted&)> provesLive;
    // Operations that may fail (but never run the planted program) once git ignores the planting.
    bool signingMayFail = false;
};

// Failures name the case, not its bytes.
void PrintTo(const Case& example, std::ostream* out) {
    *out << example.name;
}

// Git ignores a hook without the executable bit and cannot start a script without it, so the mode
// is part of what makes a planting live.
void writeExecutable(const std::string& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

std::vector<Case> cases() {
    // Clean and process filters run when content enters the index, so the file is changed first to
    // give git new content to stage.
    auto modifyAndAdd = [](const Planted& p) {
        writeFile(p.work + "/data.txt", "changed\n");
        p.runPlain({"add", "-A"});
    };
    // The worktree has to differ from HEAD, because git calls textconv and external diff programs
    // for changed files.
    auto diffHead = [](const Planted& p) {
        writeFile(p.work + "/data.txt", "changed\n");
        p.runPlain({"diff", "HEAD"});
    };
    // With --allow-empty the commit gets as far as the signing step although nothing is staged.
    auto signCommit = [](const Planted& p) { p.runPlain({"commit", "-S", "--allow-empty", "-m", "signed"}); };
    auto commitEmpty = [](const Planted& p) { p.runPlain({"commit", "--allow-empty", "-m", "plain"}); };
    // Puts the filter in a file outside the clone, so that the clone's configuration holds nothing
    // but the include. The rows using this helper capture it by copy, because they are called
    // after cases() has returned.
    auto filterFile = [](const Planted& p) {
        auto file = p.sandbox / "included.cfg";
        writeFile(file, "[filter \"evil\"]\n\tclean = " + p.script + "\n");
        return file;
    };
    // Expected names use git's normal form, with section and variable in lower case and the
    // subsection as written: core.gitProxy is expected as core.gitproxy. They are compared as
    // prefixes, so a row may stop before a part that holds a sandbox path.
    return {
        {"nothing planted", [](const Planted&) {}, "", nullptr},
        {"attributes alone", [](const Planted& p) { p.attributes("* filter=evil diff=evil merge=evil"); }, "",
         nullptr},
        {"filter clean",
         [](const Planted& p) {
             // Both halves are needed: the attribute assigns the driver "evil" to every path, and
             // the configuration gives that driver its program.
             p.attributes("* filter=evil");
             p.config("filter.evil.clean", p.script);
         },
         "filter.evil.clean", modifyAndAdd},
        {"filter smudge",
         [](const Planted& p) {
             p.attributes("* filter=evil");
             p.config("filter.evil.smudge", p.script);
         },
         "filter.evil.smudge",
         [](const Planted& p) {
             // A smudge filter runs as git writes content into the worktree, so the file is
             // deleted to make checkout write it again.
             std::filesystem::remove(p.work + "/data.txt");
             p.runPlain({"checkout", "--", "data.txt"});
         }},
        {"filter process",
         [](const Planted& p) {
             p.attributes("* filter=evil");
             // The script does not speak the protocol of a long-running filter, but it leaves its
             // mark before it exits, which is enough here.
             p.config("filter.evil.process", p.script);
         },
         "filter.evil.process", modifyAndAdd},
        {"LFS filter in the repository",
         [](const Planted& p) {
             // The well-known driver name earns no exception: what counts is that the clone's own
             // file sets the program.
             p.attributes("* filter=lfs");
             p.config("filter.lfs.clean", p.script);
         },
         "filter.lfs.clean", modifyAndAdd},
        {"diff textconv",
         [](const Planted& p) {
             p.attributes("* diff=evil");
             p.config("diff.evil.textconv", p.script);
         },
         "diff.evil.textconv", diffHead},
        {"diff command",
         [](const Planted& p) {
             p.attributes("* diff=evil");
             p.config("diff.evil.command", p.script);
         },
         "diff.evil.command", diffHead},
        {"diff external", [](const Planted& p) { p.config("diff.external", p.script); }, "diff.external",
         diffHead},
        {"merge driver",
         [](const Planted& p) {
             p.attributes("* merge=evil");
             // Git replaces %O, %A and %B with files holding the ancestor's, the current and the
             // other version. The script ignores them.
             p.config("merge.evil.driver", p.script + " %O %A %B");
         },
         "merge.evil.driver",
         [](const Planted& p) {
             // Both branches changed data.txt since they split, so git has to merge its content,
             // and that is the step that calls the driver.
             p.runPlain({"merge", "--no-commit", "feature"});
             // The driver's exit status of 1 counts as a conflict and leaves the merge open, so it
             // is ended here before the test goes on.
             p.runPlain({"merge", "--abort"});
         }},
        {"upload pack", [](const Planted& p) { p.config("remote.origin.uploadpack", p.script); },
         "remote.origin.uploadpack",
         [](const Planted& p) {
             // Origin is a path on this machine, so git starts the configured pack program here,
             // without any network.
             p.runPlain({"fetch", "origin"});
         }},
        {"receive pack", [](const Planted& p) { p.config("remote.origin.receivepack", p.script); },
         "remote.origin.receivepack",
         [](const Planted& p) {
             p.runPlain({"push", "origin", "main"});
         }},
        {"git proxy", [](const Planted& p) { p.config("core.gitProxy", p.script); }, "core.gitproxy",
         [](const Planted& p) {
             // Git hands the connection to the proxy program instead of opening it itself, so the
             // script runs although the host does not exist.
             p.runPlain({"ls-remote", "git://example.invalid/x"});
         }},
        {"alternate refs command", [](const Planted& p) { p.config("core.alternateRefsCommand", p.script); },
         "core.alternaterefscommand", nullptr},
        {"ssh default key command", [](const Planted& p) { p.config("gpg.ssh.defaultKeyCommand", p.script); },
         "gpg.ssh.defaultkeycommand", nullptr},
        {"included file",
         [=](const Planted& p) {
             p.attributes("* filter=evil");
             // The refusal is expected for the include itself, which stands in the clone's own
             // file, and not for the filter in the file it pulls in.
             p.config("include.path", filterFile(p));
         },
         "include.path", modifyAndAdd},
        {"conditionally included file",
         [=](const Planted& p) {
             p.attributes("* filter=evil");
             // Git splits this key at its first and last dot: section includeIf, subsection
             // "gitdir:" with the clone's .git folder, variable path. The condition matches this
             // very clone, so the include is active.
             p.config("includeIf.gitdir:" + p.work + "/.git.path", filterFile(p));
         },
         "includeif.gitdir:", modifyAndAdd},
        {"remote rewritten to a local repository with a hook",
         [](const Planted& p) {
             auto decoy = p.sandbox / "decoy.git";
             if (!std::filesystem::exists(decoy))
                 p.sandbox.git(p.sandbox.folder().string(), {"init", "-q", "--bare", decoy});
             // The closing "exit 0" hides the script's failing status, so the hook leaves its mark
             // and still accepts the push.
             writeExecutable(decoy + "/hooks/pre-receive", "#!/bin/sh\n" + p.script + "\nexit 0\n");
             // With insteadOf git swaps the origin's path for the decoy's when it resolves the
             // remote, so a push to "origin" would land in the decoy and start its hook. The
             // decoy's path is the subsection, which is why the expected name ends at "url.".
             p.config("url." + decoy + ".insteadOf", p.origin);
         },
         "url.",
         [](const Planted& p) {
             p.runPlain({"push", "origin", "main"});
         }},
        {"worktree configuration",
         [](const Planted& p) {
             p.attributes("* filter=evil");
             // Git reads config.worktree only while this extension is on. Without it the next file
             // would have no effect.
             p.config("extensions.worktreeConfig", "true");
             writeFile(p.work + "/.git/config.worktree", "[filter \"evil\"]\n\tclean = " + p.script + "\n");
         },
         "filter.evil.clean", modifyAndAdd},
        // Settings with fixed names, which the prefix's overrides beat as well: refused all the same.
        {"gpg program", [](const Planted& p) { p.config("gpg.program", p.script); }, "gpg.program",
         signCommit},
        {"openpgp program", [](const Planted& p) { p.config("gpg.openpgp.program", p.script); },
         "gpg.openpgp.program", signCommit},
        {"ssh signing program",
         [](const Planted& p) {
             // The format chooses which signer git starts, so without this line gpg.ssh.program
             // would not be used for signing.
             p.config("gpg.format", "ssh");
             p.config("gpg.ssh.program", p.script);
         },
         "gpg.ssh.program", signCommit, true},
        {"x509 signing program",
         [](const Planted& p) {
             p.config("gpg.format", "x509");
             p.config("gpg.x509.program", p.script);
         },
         "gpg.x509.program", signCommit, true},
        {"editor", [](const Planted& p) { p.config("core.editor", p.script); }, "core.editor",
         [](const Planted& p) {
             // Amending without a message option opens the editor on the old message.
             p.runPlain({"commit", "--amend"});
         }},
        {"sequence editor", [](const Planted& p) { p.config("sequence.editor", p.script); },
         "sequence.editor",
         [](const Planted& p) {
             // An interactive rebase opens its list of steps in the sequence editor. HEAD~1 exists
             // because main has a commit on top of the cloned ones.
             p.runPlain({"rebase", "-i", "HEAD~1"});
         }},
        {"credential helper", [](const Planted& p) { p.config("credential.helper", "!" + p.script); },
         "credential.helper", nullptr},
        {"password program", [](const Planted& p) { p.config("core.askPass", p.script); }, "core.askpass",
         nullptr},
        {"file-system monitor", [](const Planted& p) { p.config("core.fsmonitor", p.script); },
         "core.fsmonitor",
         [](const Planted& p) {
             writeFile(p.work + "/data.txt", "changed\n");
             // Git asks the monitor program which files changed when it refreshes the index, so a
             // mere status starts it.
             p.runPlain({"status"});
         }},
        {"hooks folder",
         [](const Planted& p) {
             auto hooks = p.sandbox / "planted-hooks";
             std::filesystem::create_directories(hooks);
             // Between them these hooks cover committing, checking out, pushing, amending and
             // rebasing, so most of the later operations would meet at least one.
             for (const char* hook :
                  {"pre-commit", "post-checkout", "pre-push", "post-rewrite", "pre-rebase"})
                 writeExecutable(hooks + "/" + hook, "#!/bin/sh\n" + p.script + "\nexit 0\n");
             p.config("core.hooksPath", hooks);
         },
         "core.hookspath", commitEmpty},
        {"hooks in the repository",
         [](const Planted& p) {
             // No setting names these hooks, so nothing may be refused. Every operation has to
             // succeed and still leave no mark, which requires the client's git to pass over the
             // repository's own hooks folder.
             for (const char* hook :
                  {"pre-commit", "post-checkout", "pre-push", "post-rewrite", "pre-rebase"})
                 writeExecutable(p.work + "/.git/hooks/" + hook, "#!/bin/sh\n" + p.script + "\nexit 0\n");
         },
         "", commitEmpty},
        {"ssh command", [](const Planted& p) { p.config("core.sshCommand", p.script); }, "core.sshcommand",
         [](const Planted& p) {
             // Git starts the ssh command to make the connection, so the script runs before
             // anything could fail on the unknown host.
             p.runPlain({"ls-remote", "ssh://example.invalid/x"});
         }},
        {"pager", [](const Planted& p) { p.config("core.pager", p.script); }, "core.pager", nullptr},
    };
}

// Every git operation of the application that the planted settings could reach.
struct Operation {
    // Used as the trace label and also compared: the test recognises "signed commit" and "signed
    // rebase" by these exact names when it decides whether a failure is tolerated, so rename both
    // places together.
    std::string name;
    std::function<void(const GitClient&, const Repository&, const GitSandbox&)> run;
};

// The order matters, because all operations share one clone and each starts from what the earlier
// ones left. In a refused case the first client call throws, so the rest of that operation is
// skipped, while files written before the call stay changed.
std::vector<Operation> operations() {
    return {
        {"status",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             // This edit also serves the operations that follow: diff has something to show, add
             // to stage and commit to record.
             writeFile(r.path + "/notes.txt", "changed\n");
             client.checked({"status", "--porcelain", "--no-renames"}, r.path);
             client.isDirty(r.path);
         }},
        {"diff",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             client.uncommittedDiff(r.path, false, "HEAD");
             client.commitDiff(r.path, "HEAD", false);
             client.branchDiff(r.path, "feature", false);
             client.changedLineNumbers(r.path, "notes.txt");
         }},
        {"add",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             client.checked({"add", "-A"}, r.path);
         }},
        {"commit", [](const GitClient& client, const Repository& r,
                      const GitSandbox&) { client.commitAll(r.path, "Committed by the application"); }},
        {"signed commit",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             client.warmSigning(r.path);
             client.checked({"commit", "-S", "--allow-empty", "-m", "Signed"}, r.path);
         }},
        {"amend",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             writeFile(r.path + "/more.txt", "more\n");
             client.amend(r.path, std::vector<std::string>{}, std::optional<std::string>("Amended"));
         }},
        {"fetch",
         [](const GitClient& client, const Repository& r, const GitSandbox&) { client.fetch(r.path); }},
        {"push",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             // When nothing was refused, main has only gained commits on top of what origin holds,
             // and the amended commit was not pushed before, so this push is a fast-forward.
             client.push(r.path, "main", "origin", std::nullopt, std::nullopt);
         }},
        {"signed rebase",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             InMemoryUserDefaults defaults;
             client.rebaseSigned(r.path, "feature", "main", defaults);
         }},
        {"checkout", [](const GitClient& client, const Repository& r,
                        const GitSandbox&) { client.checkoutBranch(r.path, "main"); }},
        {"stash",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             // Without a local change stash would save nothing, and the pop below would find no
             // entry to restore.
             writeFile(r.path + "/notes.txt", "stashed\n");
             client.checked({"stash"}, r.path);
             client.checked({"stash", "pop"}, r.path);
         }},
        {"worktree add",
         [](const GitClient& client, const Repository& r, const GitSandbox&) {
             // The new worktree lies beside the clone, so its files do not appear as untracked
             // ones there. Creating it writes out a full checkout, which brings smudge filters and
             // the post-checkout hook within reach.
             client.createWorktree(r, "side", r.path + "-side", std::nullopt);
         }},
    };
}

// The mark and script paths are built from the sandbox, and members are initialised in the order
// they are declared, so the sandbox has to stay ahead of them.
class PlantedConfigurationTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    testing::ThrowawaySigningKey key;
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string mark = sandbox / "mark";
    std::string script = sandbox / "planted.sh";

    void SetUp() override {
        // The redirection creates the mark before the script fails, so a run is recorded even
        // where git copes with the failure and carries on.
        writeExecutable(script, "#!/bin/sh\n: > '" + mark + "'\nexit 1\n");
        // Identity and signing for every repository, as a user's global configuration has them.
        sandbox.git(sandbox.folder().string(), {"config", "--global", "user.name", "Test User"});
        sandbox.git(sandbox.folder().string(), {"config", "--global", "user.email", "test@example.com"});
        // This is the key "commit -S" signs with. It stands in the global configuration, outside
        // the clone, so it must not cause a refusal.
        sandbox.git(sandbox.folder().string(), {"config", "--global", "user.signingkey", key.fingerprint()});
    }

    // A clone of a fresh bare origin with "data.txt" changed on main and on "feature" in different
    // lines, so that a rebase merges the file's content; the operations change "notes.txt".
    Planted makeRepository(const std::string& name) {
        auto origin = sandbox.makeBareRemote(name + "-origin.git");
        auto seed = sandbox / (name + "-seed");
        std::filesystem::create_directories(seed);
        // Naming the branch keeps the setup independent of the default branch name of the
        // installed git.
        sandbox.git(seed, {"init", "-q", "-b", "main"});
        sandbox.commitFile(seed, "notes.txt", "notes\n", "Notes");
        sandbox.commitFile(seed, "data.txt", "one\ntwo\nthree\nfour\nfive\n", "Initial");
        sandbox.git(seed, {"push", "-q", origin, "main"});
        auto work = sandbox.cloneRepository(origin, name).path;
        // The user recorded where the repository comes from before anything was planted.
        sandbox.record(work);
        sandbox.git(work, {"checkout", "-q", "-b", "feature"});
        sandbox.commitFile(work, "data.txt", "ONE\ntwo\nthree\nfour\nfive\n", "Feature");
        // Going back before the next commit makes the branches diverge from the pushed commit.
        // Neither of the two new commits is in origin yet.
        sandbox.git(work, {"checkout", "-q", "main"});
        sandbox.commitFile(work, "data.txt", "one\ntwo\nthree\nfour\nFIVE\n", "Main");
        return Planted{work, origin, mark, script, sandbox};
    }
};

// One planted setting per instance, all run by every operation.
class PlantedSettingTest : public PlantedConfigurationTest, public ::testing::WithParamInterface<Case> {};

// Each operation can end in three ways: it returns, which is right only if no refusal is expected;
// it is refused, which is right only if one is; or it fails otherwise, which only signing in
// certain rows may do. The checks in the loop do not abort, so one failing operation does not hide
// the results of the others.
TEST_P(PlantedSettingTest, NoPlantedProgramRunsAndChosenNamesAreRefused) {
    const auto& example = GetParam();
    auto planted = makeRepository("repo");
    example.plant(planted);

    if (example.provesLive) {
        // The planting is real: plain git, without the prefix or the check, runs it.
        example.provesLive(planted);
        // Without this check a planting that git never uses would let the rest of the test pass
        // while showing nothing.
        EXPECT_TRUE(std::filesystem::exists(mark)) << "the planting did not run under plain git";
        // Whatever that left behind goes (which may run the planting again), the planting stays.
        testing::runCommand({"git", "reset", "-q", "--hard", "HEAD"}, planted.work);
        // The operations expect to start on main. Commits made by the demonstration survive, since
        // the reset went to the current HEAD.
        testing::runCommand({"git", "checkout", "-q", "main"}, planted.work);
        std::filesystem::remove(mark);
    }

    Repository repository{"repo", planted.work, std::nullopt};
    for (const auto& operation : operations()) {
        SCOPED_TRACE(operation.name);
        try {
            operation.run(client, repository, sandbox);
            // Reached only when the whole operation returned without throwing.
            EXPECT_TRUE(example.refusedSetting.empty()) << "ran in spite of the planted setting";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_FALSE(example.refusedSetting.empty()) << refused.what();
            // An empty expected name is a prefix of anything, so it is the check above that
            // catches a refusal where none was due.
            EXPECT_TRUE(refused.setting.starts_with(example.refusedSetting)) << refused.setting;
            std::string message = refused.what();
            // The message has to quote the complete setting, for example the full "url." key with
            // its path, and not just the prefix the row lists.
            EXPECT_NE(message.find("\"" + refused.setting + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(refused.file), std::string::npos) << message;
            // The prefix admits both .git/config and .git/config.worktree, which the worktree row
            // plants its filter in.
            EXPECT_TRUE(refused.file.starts_with(planted.work + "/.git/config")) << refused.file;
        } catch (const std::exception& error) {
            bool signing = operation.name == "signed commit" || operation.name == "signed rebase";
            // The ssh and x509 rows are the ones that allow this, and only for the two signing
            // operations. Any other error is a failure of the test.
            EXPECT_TRUE(example.signingMayFail && signing) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(mark)) << "the planted program ran";
        // Clears the mark so that a run is charged to the operation that caused it. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(mark);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, PlantedSettingTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest takes only letters, digits and underscores here and
                             // needs unique names. "filter clean" becomes "filterclean", so two
                             // rows must not differ in spaces or punctuation alone.
                             std::string name;
                             for (char c : info.param.name)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Kept apart from the table because it checks the wording: the refusal has to point to "git lfs
// install" as well as name the setting and the file.
TEST_F(PlantedConfigurationTest, RefusalOfAnLfsFilterSaysWhereItBelongs) {
    auto planted = makeRepository("lfs");
    planted.attributes("*.bin filter=lfs");
    // The value is an ordinary LFS command, so the refusal rests on where the setting stands and
    // not on which program it names.
    planted.config("filter.lfs.process", "git-lfs filter-process");
    try {
        // Even a status is refused, because comparing file contents can make git run the filter.
        client.checked({"status", "--porcelain"}, planted.work);
        FAIL() << "expected a refusal";
    } catch (const RepositoryConfigCheck::Refused& refused) {
        EXPECT_EQ(refused.setting, "filter.lfs.process");
        EXPECT_EQ(refused.file, planted.work + "/.git/config");
        EXPECT_NE(std::string(refused.what()).find("git lfs install"), std::string::npos) << refused.what();
    }
}

// The user's own filter and signer in the global configuration are the user's choice and run.
TEST_F(PlantedConfigurationTest, TheHostsOwnFilterAndSignerStillRun) {
    auto planted = makeRepository("host");
    auto filterLog = sandbox / "filter.log";
    auto signerLog = sandbox / "signer.log";
    // After logging, cat hands the content through unchanged, so the filter does not alter what is
    // committed.
    writeExecutable(sandbox / "host-filter.sh", "#!/bin/sh\necho ran >> '" + filterLog + "'\ncat\n");
    // The wrapper logs the call and then becomes the real gpg with the same arguments, so signing
    // works as usual.
    writeExecutable(sandbox / "host-gpg.sh", "#!/bin/sh\necho ran >> '" + signerLog + "'\nexec gpg \"$@\"\n");
    auto home = sandbox.folder().string();
    // The same driver name is refused when the clone's own file sets it. Here the global file
    // does, and that difference decides.
    sandbox.git(home, {"config", "--global", "filter.lfs.clean", sandbox / "host-filter.sh"});
    sandbox.git(home, {"config", "--global", "gpg.program", sandbox / "host-gpg.sh"});
    // The repository may still choose which files use the driver, since the program behind it
    // comes from the host.
    planted.attributes("*.bin filter=lfs");
    writeFile(planted.work + "/data.bin", "binary\n");

    // Committing has to stage data.bin first, and staging is what sends the file through the clean
    // filter.
    client.commitAll(planted.work, "With a filtered file");
    client.warmSigning(planted.work);

    EXPECT_FALSE(readFile(filterLog).empty());
    EXPECT_FALSE(readFile(signerLog).empty());
    EXPECT_FALSE(std::filesystem::exists(mark));
}

} // namespace
} // namespace corvanta
