// The user's own settings ask to sign: the review's commit is signed by the user's signer with the
// user's key and carries the user's name, while the repository's signing settings (the agent's)
// choose nothing, and a signer that fails moves no branch.

#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

// A script that records that it ran, for a program the agent names in the repository.
std::string markerProgram(const std::string& path, const std::string& marker) {
    // The script exits 1 after writing its marker, so a caller that does run it gets a failed
    // signer, and the marker file is left as proof that it ran.
    writeFile(path, "#!/bin/sh\necho ran >> '" + marker + "'\nexit 1\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Keeps two sets of settings apart: the user's, in the sandbox's home/gitconfig, and the agent's,
// in the repository's own configuration. Tests set one or both, commit through the client, and
// then let git itself read the result back, so that a wrong key, name or parent shows. The
// client's commands are recorded too, which lets a test tell whether and how often the signer ran.
class HostSignedCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasProgram("gpg"))
            GTEST_SKIP() << "gpg is not installed";
        key = std::make_unique<testing::ThrowawaySigningKey>();
        repository = sandbox.makeRepository("repo").path;
        // The commits here take the account's name: the repository names none of its own.
        for (const char* key : {"user.name", "user.email"})
            sandbox.git(repository, {"config", "--unset", key});
        // Starts with a name and address but no request to sign; a test that wants signing writes
        // the settings again.
        setHostSettings("");
    }

    // Replaces the whole file, so the last call wins and nothing carries over from an earlier
    // case. The extra text lands while the [user] section is still open, which is why callers can
    // begin with "\tsigningKey = ..." before opening sections of their own.
    void setHostSettings(const std::string& extra) {
        writeFile(sandbox / "home/gitconfig",
                  "[user]\n\tname = Host Person\n\temail = host@example.com\n" + extra);
    }
    // The key is pasted in as it stands, so a caller can let more sections follow it: the racing
    // test passes the fingerprint plus "\n[gpg]\n\tprogram = ...", and [commit] then opens after
    // that.
    void hostSignsWith(const std::string& signingKey) {
        setHostSettings("\tsigningKey = " + signingKey + "\n[commit]\n\tgpgSign = true\n");
    }

    // Signing settings of the agent's in the repository: another key, another format, no signing at
    // all. (A program of its own it cannot name: the configuration check refuses it.) A name there
    // counts where the host's git runs in the repository, as for any commit git makes there; in the
    // shared workspace it never does (HostSignedCommitAcrossAccountsTest).
    void plantAgentSigningSettings() {
        // Each of these would show in the result if it were obeyed: no signature, an ssh
        // signature, or a different key.
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"user.signingKey", "agent@example.com"},
                                                              {"gpg.format", "ssh"},
                                                              {"commit.gpgSign", "false"}})
            sandbox.git(repository, {"config", key, value});
    }

    // git ends the output with a newline of its own, which is why the expected texts end in one,
    // and in two after %B, whose message already has one.
    std::string log(const std::string& format, const std::string& revision = "HEAD") const {
        return sandbox.git(repository, {"log", "-1", "--format=" + format, revision});
    }

    testing::GitSandbox sandbox;
    std::unique_ptr<testing::ThrowawaySigningKey> key;
    std::string repository;
    // Records the commands run through the client. `client` below is bound to its member, so it
    // has to stay declared after it.
    testing::RecordedClient recorded;
    const GitClient& client = recorded.client;
};

TEST_F(HostSignedCommitTest, TheChosenFilesAreCommittedSignedWithTheUsersKeyWhateverTheRepositorySays) {
    plantAgentSigningSettings();
    hostSignsWith(key->fingerprint());
    // Remembered to show later that the new commit has exactly this one parent.
    auto before = sandbox.head(repository);
    // Three kinds of change are laid out, an untracked file, an edited tracked one and a staged
    // one, and just the first is named to the commit. The odd name would match all of them if it
    // were taken as a pattern.
    writeFile(repository + "/*", "star\n");
    writeFile(repository + "/README", "changed\n");
    writeFile(repository + "/staged.txt", "staged\n");
    sandbox.git(repository, {"add", "staged.txt"});

    // A file named "*" is that file, not every file.
    client.commit(repository, {"*"}, "\n\nAdd a star  \n\n\n\tBody line.\t\n\n");

    // %G? prints G for a good signature and %GF the fingerprint of the key behind it, so a good
    // signature by some other key would fail here as well.
    EXPECT_EQ(log("%G?|%GF"), "G|" + key->fingerprint() + "\n");
    EXPECT_NO_THROW(sandbox.git(repository, {"verify-commit", "HEAD"}));
    EXPECT_EQ(log("%an <%ae>|%cn <%ce>"), "Host Person <host@example.com>|Host Person <host@example.com>\n");
    EXPECT_EQ(log("%P"), before + "\n");
    // The message is tidied as it goes in: blank lines at both ends and trailing blanks go, the
    // two blank lines in the middle become one, and the tab that indents the body stays.
    EXPECT_EQ(log("%B"), "Add a star\n\n\tBody line.\n\n");
    EXPECT_EQ(sandbox.git(repository, {"show", "--format=", "--name-only", "HEAD"}), "*\n");
    // What else was staged stays staged and out; what else changed stays changed.
    EXPECT_EQ(sandbox.git(repository, {"diff", "--cached", "--name-only"}), "staged.txt\n");
    EXPECT_EQ(sandbox.git(repository, {"diff", "--name-only"}), "README\n");
    // No "commit" command runs, as checked further down, so this reflog line has to be supplied by
    // the code to read like one of git's own.
    EXPECT_EQ(sandbox.git(repository, {"reflog", "-1", "--format=%gs", "main"}), "commit: Add a star\n");
    // HEAD must still name the branch; a commit placed by detaching HEAD would pass the checks on
    // HEAD's contents above.
    EXPECT_EQ(sandbox.git(repository, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    // A strict check of the object itself, since a misplaced header or signature line could still
    // be readable to log.
    EXPECT_NO_THROW(sandbox.git(repository, {"fsck", "--strict", "--no-dangling"}));

    // No git of this account signed: the signer ran once, as git would run it, outside the repository.
    int signers = 0;
    // A recorded command is either git or the shell that starts the signer. Any other would fail
    // the first check, and a git command whose first word is "commit" would fail the second.
    for (const auto& command : recorded.runner->commands()) {
        EXPECT_TRUE(testing::gitWordsOf(command).has_value() || command.front() == "/bin/sh")
            << GitClient::commandText(command);
        if (auto words = testing::gitWordsOf(command)) {
            EXPECT_NE(words->front(), "commit") << GitClient::commandText(command);
        }
        if (command.front() == "/bin/sh") {
            ++signers;
            // Word 0 is the shell; words 3 and 4 are the signer's program and the key it is to
            // use.
            EXPECT_EQ(command.at(3), "gpg");
            EXPECT_EQ(command.at(4), key->fingerprint());
        }
    }
    EXPECT_EQ(signers, 1);
}

TEST_F(HostSignedCommitTest, EverythingIsCommittedSignedAlsoAsTheFirstCommit) {
    hostSignsWith(key->fingerprint());
    struct Case {
        const char* name;
        bool firstCommit;
    };
    // The first round adds to the repository that SetUp made, the second starts in a new one where
    // HEAD has no commit to serve as parent.
    for (auto [name, firstCommit] : {Case{"on a branch", false}, Case{"first commit", true}}) {
        SCOPED_TRACE(name);
        auto path = repository;
        if (firstCommit) {
            path = sandbox / "empty";
            std::filesystem::create_directories(path);
            // The branch is named here so that the reflog of "main" can be asked for whatever
            // git's default branch is.
            sandbox.git(path, {"init", "-q", "-b", "main"});
        }
        writeFile(path + "/one.txt", "1\n");
        writeFile(path + "/two.txt", "2\n");
        client.commitAll(path, "Both files");
        EXPECT_EQ(sandbox.git(path, {"log", "-1", "--format=%G?|%GF|%s"}),
                  "G|" + key->fingerprint() + "|Both files\n");
        // Empty status means that index and files both agree with the new commit, so the index was
        // brought along and not just the branch.
        EXPECT_EQ(sandbox.git(path, {"status", "--porcelain"}), "");
        EXPECT_EQ(sandbox.git(path, {"reflog", "-1", "--format=%gs", "main"}),
                  firstCommit ? "commit (initial): Both files\n" : "commit: Both files\n");
        // One commit was there from SetUp, so the first round ends with two and the new repository
        // with one.
        EXPECT_EQ(sandbox.git(path, {"rev-list", "--count", "HEAD"}), firstCommit ? "1\n" : "2\n");
    }
}

// The user's key signs what the review read: a file the agent rewrote after the reading is refused
// before the signer runs, and a commit of unchanged files signs exactly the changes that were read.
TEST_F(HostSignedCommitTest, OnlyTheFilesTheReviewReadAreSigned) {
    hostSignsWith(key->fingerprint());
    using Commit = std::function<void(const GitClient::ReviewedFiles&)>;
    // Three ways to commit are wrapped in one shape so that the same refusal and the same success
    // are asked of each. They share the repository, so a later round builds on the commit of the
    // round before.
    const std::vector<std::pair<const char*, Commit>> roads{
        {"everything",
         [&](const GitClient::ReviewedFiles& reviewed) { client.commitAll(repository, "Mine", reviewed); }},
        {"picked",
         [&](const GitClient::ReviewedFiles& reviewed) {
             client.commit(repository, {"new.txt"}, "Mine", reviewed);
         }},
        {"amend",
         [&](const GitClient::ReviewedFiles& reviewed) {
             client.amend(repository, {"new.txt"}, std::nullopt, reviewed);
         }},
    };
    // Counts shell commands since the record was last cleared. It is cleared once per round,
    // before the refused attempt, so the later count of 1 covers both attempts.
    auto signers = [&] {
        int count = 0;
        for (const auto& command : recorded.runner->commands())
            count += command.front() == "/bin/sh" ? 1 : 0;
        return count;
    };
    for (const auto& [name, commit] : roads) {
        SCOPED_TRACE(name);
        // The road's name is part of the text, so a round has something new to commit although the
        // round before committed the same file: "reviewed everything", then "reviewed picked",
        // then "reviewed amend".
        writeFile(repository + "/new.txt", std::string("reviewed ") + name + "\n");
        // Has to be taken before the file is rewritten below: it holds what was read, and the
        // commit is later measured against it.
        auto reviewed = client.uncommittedReview(repository, false).reviewed;
        writeFile(repository + "/new.txt", "the agent's\n");
        auto before = sandbox.head(repository);
        recorded.runner->clear();
        EXPECT_THROW(commit(reviewed), GitClient::ReviewedFilesChanged);
        EXPECT_EQ(signers(), 0);
        EXPECT_EQ(sandbox.head(repository), before);

        // Putting the old text back makes the same `reviewed` acceptable again, so what counts is
        // the file's content and not that it was written in between.
        writeFile(repository + "/new.txt", std::string("reviewed ") + name + "\n");
        commit(reviewed);
        EXPECT_EQ(signers(), 1);
        EXPECT_EQ(log("%G?"), "G\n");
        // The signed commit changes on the commit read exactly the file the review listed.
        EXPECT_EQ(sandbox.git(repository, {"diff-tree", "-r", "--name-only", reviewed.head, "HEAD"}),
                  "new.txt\n");
    }
}

// Without a key of the user's, gpg signs with the key of the committer's name and address, as git
// itself would.
TEST_F(HostSignedCommitTest, WithoutASigningKeyTheCommittersKeySigns) {
    // gpg is asked for the committer's full name and address, so both must match this key. That is
    // why the settings are written out here: setHostSettings would name Host Person. The fixture's
    // own key is present too, and the fingerprint below tells the two apart.
    testing::ThrowawaySigningKey own("host@example.com");
    // The throwaway key's own name.
    writeFile(sandbox / "home/gitconfig",
              "[user]\n\tname = Test Signer\n\temail = host@example.com\n[commit]\n\tgpgSign = true\n");
    writeFile(repository + "/new.txt", "new\n");
    client.commitAll(repository, "New");
    EXPECT_EQ(log("%G?|%GF"), "G|" + own.fingerprint() + "\n");
}

// The environment the application was started from names the author before the settings do, as for
// git's own commit: a signed commit and an unsigned one carry the same name and address.
TEST_F(HostSignedCommitTest, SignedOrNotACommitCarriesTheIdentityGitNames) {
    struct Variable {
        std::string name;
        std::optional<std::string> saved;
    };
    // The values are copied into strings because the pointers getenv gives may not survive a later
    // setenv. An unset variable is kept as no value, so that it can be unset again and not left
    // behind as an empty one.
    std::vector<Variable> variables;
    for (const char* name :
         {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"}) {
        const char* value = std::getenv(name);
        variables.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    // The environment belongs to the whole process, so it is put back in a destructor, which also
    // runs when the test leaves early or throws. It refers to `variables`, which is declared first
    // and therefore outlives it.
    struct Restore {
        std::vector<Variable>& variables;
        ~Restore() {
            for (const auto& variable : variables)
                if (variable.saved)
                    ::setenv(variable.name.c_str(), variable.saved->c_str(), 1);
                else
                    ::unsetenv(variable.name.c_str());
        }
    } restore{variables};
    ::setenv("GIT_AUTHOR_NAME", "Started Author", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "started@example.com", 1);
    ::unsetenv("GIT_COMMITTER_NAME");
    ::unsetenv("GIT_COMMITTER_EMAIL");
    plantAgentSigningSettings();
    struct Case {
        const char* name;
        bool signs;
    };
    // Both rounds expect the same identity line; only the signature may differ between them.
    for (auto [name, signs] : {Case{"unsigned", false}, Case{"signed", true}}) {
        SCOPED_TRACE(name);
        if (signs)
            hostSignsWith(key->fingerprint());
        else
            setHostSettings("");
        writeFile(repository + "/" + name + ".txt", "typed\n");
        client.commitAll(repository, name);
        EXPECT_EQ(log("%G?"), signs ? "G\n" : "N\n");
        // Author and committer come from different places here: the author from the variables set
        // above, the committer from the user's settings, because the committer's variables are
        // unset.
        EXPECT_EQ(log("%an <%ae>|%cn <%ce>"),
                  "Started Author <started@example.com>|Host Person <host@example.com>\n");
    }
}

TEST_F(HostSignedCommitTest, AFailingSignerMovesNoBranchAndSaysWhy) {
    plantAgentSigningSettings();
    struct Case {
        const char* name;
        std::string settings;
        std::string message;
    };
    auto failing = markerProgram(sandbox / "failing-gpg", sandbox / "failing-ran");
    // The first two cases get as far as the signer and fail there; the others stop at settings
    // that give no usable key or format. `message` is a fragment that the error has to contain,
    // such as the program's path or the unknown format's name.
    std::vector<Case> cases{
        {"unknown key", "\tsigningKey = no-such-key@example.com\n[commit]\n\tgpgSign = true\n",
         "Could not sign the commit with your signing key (gpg)"},
        {"signer fails",
         "\tsigningKey = " + key->fingerprint() +
             "\n[commit]\n\tgpgSign = true\n[gpg]\n\tprogram = " + failing + "\n",
         "Could not sign the commit with your signing key (" + failing + ")"},
        {"ssh without a key", "[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n", "name no key"},
        {"ssh key command without a key",
         "[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\tdefaultKeyCommand = echo no "
         "key\n",
         "defaultKeyCommand (echo no key) gave no key"},
        {"unknown format", "[commit]\n\tgpgSign = true\n[gpg]\n\tformat = pgp2\n", "\"pgp2\""},
    };
    // Read without the user's settings, which hold settings git refuses in some cases.
    auto state = [&] { return testing::git(repository, {"reflog", "main"}); };
    // The whole reflog is compared and not just the head, so a branch that moved and was moved
    // back would be noticed too.
    auto before = state();
    // Written once and left uncommitted by the failures, so every case finds the same change
    // waiting.
    writeFile(repository + "/new.txt", "new\n");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        setHostSettings(test.settings);
        // Just SessionServiceError is caught: an exception of another type leaves the loop and
        // fails the test, so the kind of error is checked along with its text.
        try {
            client.commitAll(repository, "Should not land");
            ADD_FAILURE() << "the commit was made";
        } catch (const SessionServiceError& error) {
            EXPECT_NE(error.message().find(test.message), std::string::npos) << error.message();
        }
        // The same settings are tried again with a picked file, since that is a separate way into
        // committing. Here the refusal and the unmoved branch matter, not the wording.
        try {
            client.commit(repository, {"new.txt"}, "Should not land");
            ADD_FAILURE() << "the commit was made";
        } catch (const SessionServiceError&) {
        }
        EXPECT_EQ(state(), before);
    }
    // Shows that the "signer fails" case really started the program, and did not fail for some
    // reason before it.
    EXPECT_TRUE(std::filesystem::exists(sandbox / "failing-ran"));
}

// A signer the agent names in the repository is refused before any git runs, so it cannot run on
// the user's road either.
TEST_F(HostSignedCommitTest, ASignerTheRepositoryNamesNeverRuns) {
    // The user's own signer is in order, so the refusals below can be put down to the program that
    // the repository names.
    hostSignsWith(key->fingerprint());
    auto marker = sandbox / "agent-signer-ran";
    sandbox.git(repository, {"config", "gpg.program", markerProgram(sandbox / "agent-gpg", marker)});
    auto before = sandbox.head(repository);
    writeFile(repository + "/new.txt", "new\n");
    EXPECT_THROW(client.commitAll(repository, "New"), RepositoryConfigCheck::Refused);
    EXPECT_THROW(client.amend(repository, std::optional<std::string>("New")), RepositoryConfigCheck::Refused);
    EXPECT_EQ(sandbox.head(repository), before);
    // The script writes this file as its first act, so its absence shows that the script was not
    // started.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The agent commits while the user's commit is being signed: its commit stays, and the user's is
// not put over it.
TEST_F(HostSignedCommitTest, ACommitThatLandsDuringTheSigningIsNeverOverwritten) {
    auto racing = sandbox / "racing-gpg";
    // Stands in for gpg: it puts an empty commit "Racing" on main, then hands over to the real gpg
    // with the same arguments. The git output goes to stderr because stdout has to carry the
    // signature alone. Signing thus succeeds, and the moved branch is the one thing left to stop
    // the commit.
    writeFile(racing,
              "#!/bin/sh\n(cd '" + repository +
                  "' && c=$(git -c user.name=Agent -c user.email=a@e -c commit.gpgSign=false commit-tree "
                  "'HEAD^{tree}' -p HEAD -m Racing) && git update-ref refs/heads/main \"$c\") >&2 || "
                  "exit 1\nexec gpg \"$@\"\n");
    ::chmod(racing.c_str(), 0755);
    hostSignsWith(key->fingerprint() + "\n[gpg]\n\tprogram = " + racing);
    writeFile(repository + "/new.txt", "new\n");

    try {
        client.commitAll(repository, "Mine");
        ADD_FAILURE() << "the commit was made";
    } catch (const SessionServiceError& error) {
        EXPECT_NE(error.message().find("The branch moved"), std::string::npos) << error.message();
    }
    EXPECT_EQ(log("%s"), "Racing\n");
    // "Racing" has the same tree as the commit before it, so the staged difference is just the
    // user's file: the change is still there to be committed again.
    EXPECT_EQ(sandbox.git(repository, {"diff", "--cached", "--name-only"}), "new.txt\n");

    // An amend of the review's: the commit it was to replace is no longer the last.
    auto racingHead = sandbox.head(repository);
    // The racing signer is still configured, so it strikes again: `racingHead` is the last commit
    // when the amend begins and has a child by the time the signature is ready.
    EXPECT_THROW(client.amend(repository, std::vector<std::string>{}, "Amended", racingHead),
                 GitClient::CommitChanged);
    // The newest commit is a second "Racing" on top of the first, so neither was replaced by the
    // amend.
    EXPECT_EQ(log("%s|%P"), "Racing|" + racingHead + "\n");
}

// The review's amend, the amend of the agent's outstanding work, and its amend of the message alone:
// the user's signature and committer, the commit's own author, date and parents.
TEST_F(HostSignedCommitTest, AmendsAreSignedAndKeepTheCommitsAuthorAndParents) {
    plantAgentSigningSettings();
    auto parent = sandbox.head(repository);
    writeFile(repository + "/kept.txt", "kept\n");
    writeFile(repository + "/left-out.txt", "left out\n");
    sandbox.git(repository, {"add", "."});
    // Made as the agent would, with an author of its own. A time given as "@" and seconds is taken
    // as it stands, which makes the author line in the object predictable.
    sandbox.git(repository, {"commit", "-q", "-m", "Original\n\nBody"},
                {{"GIT_AUTHOR_NAME", "Original Author"},
                 {"GIT_AUTHOR_EMAIL", "original@example.com"},
                 {"GIT_AUTHOR_DATE", "@1000000000 +0200"}});
    hostSignsWith(key->fingerprint());
    const std::string author = "Original Author <original@example.com> 1000000000 +0200\n";

    // In this form, with the expected head as last argument, the list names files to take out of
    // the commit: left-out.txt leaves it but stays on disk and staged.
    client.amend(repository, {"left-out.txt"}, "Reviewed\n\nNew body  \n", sandbox.head(repository));
    // The parent is that of the original commit, which shows that the commit was replaced and not
    // built upon.
    EXPECT_EQ(log("%G?|%GF|%cn|%P"), "G|" + key->fingerprint() + "|Host Person|" + parent + "\n");
    // Read from the raw object, where the author's seconds and zone stand exactly as they were
    // given.
    EXPECT_NE(sandbox.git(repository, {"cat-file", "commit", "HEAD"}).find("\nauthor " + author),
              std::string::npos);
    EXPECT_EQ(log("%B"), "Reviewed\n\nNew body\n\n");
    EXPECT_EQ(sandbox.git(repository, {"show", "--format=", "--name-only", "HEAD"}), "kept.txt\n");
    EXPECT_EQ(readFile(repository + "/left-out.txt"), "left out\n");
    EXPECT_EQ(sandbox.git(repository, {"reflog", "-1", "--format=%gs", "main"}),
              "commit (amend): Reviewed\n");

    writeFile(repository + "/kept.txt", "changed\n");
    writeFile(repository + "/other.txt", "other\n");
    // Here the list has the opposite sense to the amend above: it names files whose changes go
    // into the commit. Without a message the commit keeps its own, "Reviewed".
    client.amend(repository, std::vector<std::string>{"kept.txt"}, std::nullopt);
    EXPECT_EQ(log("%G?|%s|%P"), "G|Reviewed|" + parent + "\n");
    EXPECT_EQ(sandbox.git(repository, {"show", "HEAD:kept.txt"}), "changed\n");
    // What was not named is left as it was: left-out.txt is still staged from before and other.txt
    // still untracked.
    EXPECT_EQ(sandbox.git(repository, {"status", "--porcelain"}), "A  left-out.txt\n?? other.txt\n");

    // The spelled-out optional selects the form that takes a message and no file list.
    client.amend(repository, std::optional<std::string>("Renamed"));
    EXPECT_EQ(log("%G?|%B|%an|%P"), "G|Renamed\n|Original Author|" + parent + "\n");
}

// What a rebase wrote as the agent's account: each commit signed anew by the user's signer, with
// the user as committer and everything else kept; the branch moves only from the tip that was read.
TEST_F(HostSignedCommitTest, ARebasedLineIsSignedAnewAndTheBranchMovesOnlyFromItsTip) {
    plantAgentSigningSettings();
    // No "commit.gpgSign": a rebase that must sign asks for the signer all the same.
    setHostSettings("\tsigningKey = " + key->fingerprint() + "\n");
    auto base = sandbox.head(repository);
    sandbox.commitFile(repository, "one.txt", "1\n", "One");
    // A body line that starts with a space looks like a continued header line; rewriting the
    // commit must carry it over unchanged.
    sandbox.commitFile(repository, "two.txt", "2\n", "Two\n\n body line led by a space");
    auto tip = sandbox.head(repository);
    // Gathers what has to survive for each commit after `base`: tree, author, date and message.
    // Hashes, parents and committer are left out, because re-signing is meant to change them.
    auto kept = [&] {
        return sandbox.git(repository, {"log", "--format=%T|%an <%ae> %ad|%B", base + "..HEAD"});
    };
    auto before = kept();
    auto signing = hostsignedcommit::askedHostSigning(std::chrono::minutes(1));

    // `base` itself is not signed; the commits after it up to `tip` are, and `tip` is also where
    // the branch has to be for it to move.
    hostsignedcommit::signLine(client, signing.host, signing.signer, repository, "main", base, tip);
    EXPECT_EQ(kept(), before);
    EXPECT_EQ(sandbox.git(repository, {"log", "--format=%G?|%GF|%cn", base + "..HEAD"}),
              "G|" + key->fingerprint() + "|Host Person\nG|" + key->fingerprint() + "|Host Person\n");
    // The older of the two new commits still stands on `base`, so the line was rebuilt in place,
    // oldest first.
    EXPECT_EQ(log("%P", "HEAD~1"), base + "\n");
    EXPECT_EQ(sandbox.git(repository, {"reflog", "-1", "--format=%gs", "main"}),
              "rebase (signed): refs/heads/main\n");
    // The trees are the same as before, so moving the branch leaves index and files in agreement
    // with it.
    EXPECT_EQ(sandbox.git(repository, {"status", "--porcelain"}), "");
    EXPECT_NO_THROW(sandbox.git(repository, {"fsck", "--strict", "--no-dangling"}));

    // Nothing moves when the branch is no longer at the tip, the range is not one line, or the
    // signer fails.
    auto signedTip = sandbox.head(repository);
    // Gives main a merge commit on top of the signed line. That one step serves two cases: main is
    // no longer at `signedTip`, and the range from `base` to `merged` has two branches in it.
    sandbox.git(repository, {"checkout", "-q", "-b", "side", base});
    auto side = sandbox.commitFile(repository, "side.txt", "side\n", "Side");
    sandbox.git(repository, {"checkout", "-q", "main"});
    sandbox.git(repository, {"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    auto merged = sandbox.head(repository);
    struct Case {
        const char* name;
        std::string from;
        std::string tip;
        std::string signingKey;
        std::string message;
    };
    // In the last case main is not at `side` either, yet the expected error is the signer's:
    // signing is done before the branch is looked at, so a failed signer is what gets reported.
    std::vector<Case> cases{
        {"moved", base, signedTip, key->fingerprint(), "The branch moved"},
        {"not a line", base, merged, key->fingerprint(), "not one line"},
        {"signer fails", base, side, "no-such-key@example.com", "Could not sign"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        setHostSettings("\tsigningKey = " + test.signingKey + "\n");
        // Asked again in each round because the settings file has just been rewritten with that
        // case's key.
        auto asked = hostsignedcommit::askedHostSigning(std::chrono::minutes(1));
        try {
            hostsignedcommit::signLine(client, asked.host, asked.signer, repository, "main", test.from,
                                       test.tip);
            ADD_FAILURE() << "the line was signed";
        } catch (const SessionServiceError& error) {
            EXPECT_NE(error.message().find(test.message), std::string::npos) << error.message();
        }
        EXPECT_EQ(sandbox.head(repository), merged);
    }
}

TEST_F(HostSignedCommitTest, SshKeysOfTheUserSign) {
    if (!testing::hasProgram("ssh-keygen"))
        GTEST_SKIP() << "ssh-keygen is not installed";
    // Placed in the sandbox's home folder so that "~/signing-key" and the full path lead to the
    // same file.
    auto keyFile = sandbox / "home/signing-key";
    auto made = testing::runCommand(
        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "host", "-f", keyFile}, "/");
    ASSERT_EQ(made.status, 0) << made.errors;
    // For reading back, not for signing: git needs a list of allowed signers to call an ssh
    // signature good, and %GS then prints the name from this line.
    writeFile(sandbox / "allowed_signers",
              "host@example.com namespaces=\"git\" " + readFile(keyFile + ".pub"));
    plantAgentSigningSettings();
    // The planted format is ssh, which would agree with the user's here and prove nothing, so the
    // repository is made to ask for openpgp instead.
    sandbox.git(repository, {"config", "gpg.format", "openpgp"});

    struct Case {
        const char* name;
        std::string key;
    };
    for (const auto& [name, key] :
         {Case{"key file in the home folder", "~/signing-key"}, Case{"key file by its full path", keyFile}}) {
        SCOPED_TRACE(name);
        // The file is written in full each round: key, request to sign, format and the signers
        // list that the log checks below rely on.
        setHostSettings("\tsigningKey = " + key +
                        "\n[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\t"
                        "allowedSignersFile = " +
                        sandbox / "allowed_signers" + "\n");
        writeFile(repository + "/" + name, "x\n");
        client.commit(repository, {name}, name);
        EXPECT_EQ(log("%G?|%GS|%s"), std::string("G|host@example.com|") + name + "\n");
        EXPECT_EQ(log("%an"), "Host Person\n");
    }

    // No key named: the one gpg.ssh.defaultKeyCommand prints first, its private half in the agent.
    auto socket = sandbox / "agent.socket";
    auto started = testing::runCommand({"ssh-agent", "-s", "-a", socket}, "/");
    ASSERT_EQ(started.status, 0) << started.errors;
    auto pidAt = started.output.find("SSH_AGENT_PID=");
    ASSERT_NE(pidAt, std::string::npos) << started.output;
    // ssh-agent prints shell text such as "SSH_AGENT_PID=123; export ...". The marker is 14
    // characters long, so the number starts right after it, and stoi stops at the semicolon.
    auto agentPid = std::stoi(started.output.substr(pidAt + 14));
    // The agent stays in the background after the command that started it returns, so a destructor
    // stops it, also when an ASSERT below ends the test early.
    struct StopAgent {
        int pid;
        ~StopAgent() {
            ::unsetenv("SSH_AUTH_SOCK");
            ::kill(pid, SIGTERM);
        }
    } stopAgent{agentPid};
    ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
    // ssh-add finds the agent through SSH_AUTH_SOCK, so this has to come after the variable is
    // set.
    auto added = testing::runCommand({"ssh-add", "-q", keyFile}, "/");
    ASSERT_EQ(added.status, 0) << added.errors;
    setHostSettings(
        "[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\tallowedSignersFile = " +
        sandbox / "allowed_signers" + "\n\tdefaultKeyCommand = ssh-add -L\n");
    writeFile(repository + "/from-agent", "x\n");
    client.commit(repository, {"from-agent"}, "From the agent's key");
    EXPECT_EQ(log("%G?|%GS|%s"), "G|host@example.com|From the agent's key\n");
}

// Only the account's own settings (system and global) ask for signing and choose how; a
// repository's never do.
TEST(HostSignedCommitSigner, TheAccountsOwnSettingsChooseTheSigner) {
    using Entries = std::vector<GitConfigEntry>;
    // No value stands for a key written without "=", which git reads as true; the "a bare key"
    // case depends on that difference from an empty value.
    auto entry = [](const char* scope, const char* key, std::optional<std::string> value) {
        return GitConfigEntry{scope, "", key, std::move(value)};
    };
    const Entries named{entry("global", "user.name", "Host Person"), entry("global", "user.email", "h@e")};
    // Puts the user's name and address in front of a case's entries, so a case lists just what it
    // is about. Without a signing key they become the key to ask for, "Host Person <h@e>".
    auto with = [&](Entries more) {
        more.insert(more.begin(), named.begin(), named.end());
        return hostsignedcommit::signer(HostGitSettings::from(more));
    };
    using Signer = hostsignedcommit::Signer;
    struct Case {
        const char* name;
        Entries entries;
        std::optional<Signer> expected;
    };
    // Yes, a bare key and a number other than zero ask for signing, so "2" does and "0" does not.
    // Global entries override system ones, and entries of local, worktree or command scope change
    // nothing. "~/.ssh/id" comes back as written: choosing a signer does not expand the path.
    std::vector<Case> cases{
        {"nothing asked", {}, std::nullopt},
        {"a bare key",
         {entry("global", "commit.gpgsign", std::nullopt)},
         Signer{"openpgp", "gpg", "Host Person <h@e>", ""}},
        {"yes",
         {entry("system", "commit.gpgsign", "Yes")},
         Signer{"openpgp", "gpg", "Host Person <h@e>", ""}},
        {"a number",
         {entry("global", "commit.gpgsign", "2")},
         Signer{"openpgp", "gpg", "Host Person <h@e>", ""}},
        {"zero", {entry("global", "commit.gpgsign", "0")}, std::nullopt},
        {"off", {entry("global", "commit.gpgsign", "off")}, std::nullopt},
        {"the global setting wins",
         {entry("system", "commit.gpgsign", "true"), entry("global", "commit.gpgsign", "false")},
         std::nullopt},
        {"the repository's settings count for nothing",
         {entry("local", "commit.gpgsign", "true"), entry("worktree", "commit.gpgsign", "true"),
          entry("command", "commit.gpgsign", "true")},
         std::nullopt},
        {"the repository's key, format and program count for nothing",
         {entry("global", "commit.gpgsign", "true"), entry("global", "user.signingkey", "OWN"),
          entry("local", "user.signingkey", "AGENT"), entry("local", "gpg.format", "ssh"),
          entry("local", "gpg.program", "/agent/gpg")},
         Signer{"openpgp", "gpg", "OWN", ""}},
        {"openpgp's own program",
         {entry("global", "commit.gpgsign", "true"), entry("global", "gpg.openpgp.program", "/usr/bin/gpg2")},
         Signer{"openpgp", "/usr/bin/gpg2", "Host Person <h@e>", ""}},
        {"x509",
         {entry("global", "commit.gpgsign", "true"), entry("global", "gpg.format", "x509"),
          entry("global", "gpg.x509.program", "/opt/gpgsm")},
         Signer{"x509", "/opt/gpgsm", "Host Person <h@e>", ""}},
        {"ssh",
         {entry("global", "commit.gpgsign", "true"), entry("global", "gpg.format", "ssh"),
          entry("global", "user.signingkey", "~/.ssh/id"), entry("global", "gpg.ssh.program", "/opt/sign")},
         Signer{"ssh", "/opt/sign", "~/.ssh/id", ""}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(with(test.entries), test.expected);
    }
    // Asked to sign without a name of the user's own: no commit, rather than one under the agent's.
    EXPECT_THROW(hostsignedcommit::signer(HostGitSettings::from({entry("global", "commit.gpgsign", "true")})),
                 SessionServiceError);
}

TEST(HostSignedCommitText, TheSignatureIsAHeaderAfterTheCommitter) {
    auto text = usercommit::commitText("t", {"p"}, "A <a> 1 +0000", "C <c> 2 +0100", "M\n\nB\n");
    // Signature lines after the first get a leading space, and an empty one becomes a single
    // space, because a truly empty line would end the headers and push the rest into the message.
    // The signature's final newline adds no further line.
    EXPECT_EQ(hostsignedcommit::withSignature(text, "-----BEGIN-----\n\nabc\n-----END-----\n"),
              "tree t\nparent p\nauthor A <a> 1 +0000\ncommitter C <c> 2 +0100\n"
              "gpgsig -----BEGIN-----\n \n abc\n -----END-----\n\nM\n\nB\n");
}

TEST(HostSignedCommitText, ARewrittenCommitKeepsAllButItsParentsCommitterAndSignature) {
    struct Case {
        const char* name;
        std::string commit;
        std::string expected;
    };
    // The complete value of the header, time and zone included, so the outcome does not depend on
    // the clock.
    const std::string committer = "U <u> 9 +0000";
    // However many parents a commit had, the ones given take their place: two become one, and a
    // root commit gains one ahead of its author. An old signature is dropped with its continuation
    // lines, since it covers the old bytes, while the encoding and the message stay as they were.
    std::vector<Case> cases{
        {"plain", "tree t\nparent a\nauthor A <a> 1 +0000\ncommitter C <c> 2 +0000\n\nM\n",
         "tree t\nparent p\nauthor A <a> 1 +0000\ncommitter U <u> 9 +0000\n\nM\n"},
        {"signed, with an encoding and a body led by spaces",
         "tree t\nparent a\nauthor A <a> 1 +0000\ncommitter C <c> 2 +0000\nencoding ISO-8859-1\n"
         "gpgsig -----BEGIN-----\n \n abc\n -----END-----\n\nM\n\n body\n",
         "tree t\nparent p\nauthor A <a> 1 +0000\ncommitter U <u> 9 +0000\nencoding ISO-8859-1\n\nM\n\n "
         "body\n"},
        {"sha-256 signature and two parents",
         "tree t\nparent a\nparent b\nauthor A <a> 1 +0000\ncommitter C <c> 2 +0000\ngpgsig-sha256 x\n "
         "y\n\nM",
         "tree t\nparent p\nauthor A <a> 1 +0000\ncommitter U <u> 9 +0000\n\nM"},
        {"root commit, empty message", "tree t\nauthor A <a> 1 +0000\ncommitter C <c> 2 +0000\n\n",
         "tree t\nparent p\nauthor A <a> 1 +0000\ncommitter U <u> 9 +0000\n\n"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(hostsignedcommit::replacedCommitText(test.commit, {"p"}, committer), test.expected)
            << test.name;
}

} // namespace
} // namespace corvanta
