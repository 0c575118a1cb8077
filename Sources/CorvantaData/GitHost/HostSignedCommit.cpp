/*
 * Signs commit text with the account's own key and puts the signature into the commit object as a
 * header. The settings are first turned into a Signer, which says what program and key to use;
 * sign() writes the unsigned bytes to a temporary folder, runs that program on them and returns
 * its armored output, and withSignature() inserts it. signingMaker() packs these steps for a new
 * commit, while signLine() repeats them over a rebased line, from the oldest commit to the newest.
 * Text must be final before it is signed, since the signature covers all of it.
 */
#include "CorvantaData/GitHost/HostSignedCommit.h"

#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitTemporaryFiles.h"
#include "CorvantaData/Git/UserCommit.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta::hostsignedcommit {

namespace {

// A signature is a few kilobytes; anything far larger is not one.
constexpr std::int64_t signatureLimit = 1 << 20;

// The file's content up to the limit; none when it is missing or not a regular file.
std::optional<std::string> readPrivateFile(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a pipe that has no writer.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    // Asked of the open descriptor, not of the path, so the file judged here is the one read
    // below.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    while (content.size() < static_cast<std::size_t>(signatureLimit)) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        // A signal cut the read short before it gave bytes; this is not the end of the file.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return content;
}

// What the signer said, without gpg's machine-readable status lines.
std::string signerWords(const ProcessResult& result) {
    std::string words;
    for (const auto& line : GitClient::lines(result.standardError))
        if (!line.starts_with("[GNUPG:] "))
            words += (words.empty() ? "" : "\n") + line;
    words = GitClient::trimmed(words);
    // A silent signer still yields a reason: status 0 gives "it made no signature", status 2 gives
    // "it ended with status 2".
    if (words.empty())
        words = result.succeeded() ? "it made no signature"
                                   : "it ended with status " + std::to_string(result.status);
    return words;
}

[[noreturn]] void signingFailed(const Signer& signer, const ProcessResult& result) {
    throw SessionServiceError("Could not sign the commit with your signing key (" + signer.program +
                              "); nothing was committed: " + signerWords(result));
}

ProcessResult runSigner(ProcessRunner& runner, const Signer& signer, const std::vector<std::string>& command,
                        std::chrono::milliseconds timeLimit) {
    try {
        // Only the time limit error is replaced, by one that names the signing step; other
        // exceptions pass through.
        return runner.run(command, homeFolder(), {}, signatureLimit, {}, timeLimit);
    } catch (const TimeLimitError&) {
        throw TimeLimitError("Signing the commit with " + signer.program, timeLimit);
    }
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The literal public key of an ssh signing key setting ("key::ssh-ed25519 AAAA…", or the older bare
// "ssh-…" form); none for a key file's path.
std::optional<std::string> literalKey(const std::string& key) {
    // "key::ssh-ed25519 AAAA" gives "ssh-ed25519 AAAA", the five characters of the prefix cut off;
    // a path such as "~/.ssh/id" matches neither form.
    if (key.starts_with("key::"))
        return key.substr(5);
    if (key.starts_with("ssh-"))
        return key;
    return std::nullopt;
}

// The public key the user's gpg.ssh.defaultKeyCommand prints first, as git takes it; the command
// comes from the account's own settings and runs as the account, as git would run it.
std::string defaultSshKey(ProcessRunner& runner, const Signer& signer, std::chrono::milliseconds timeLimit) {
    ProcessResult result;
    try {
        result =
            runner.run({"/bin/sh", "-c", signer.keyCommand}, homeFolder(), {}, signatureLimit, {}, timeLimit);
    } catch (const TimeLimitError&) {
        throw TimeLimitError("Asking gpg.ssh.defaultKeyCommand for the signing key", timeLimit);
    }
    // Without a line end, find gives npos and the whole output is the first line.
    auto first = result.standardOutput.substr(0, result.standardOutput.find('\n'));
    if (!result.succeeded() || !literalKey(first))
        throw SessionServiceError(
            "Could not sign the commit with your signing key: your "
            "gpg.ssh.defaultKeyCommand (" +
            signer.keyCommand + ") gave no key; nothing was committed: " +
            (result.succeeded() ? "its first line is no public key" : signerWords(result)));
    // Still carries a "key::" prefix if the command printed one; sshSignature passes it through
    // literalKey again, which cuts it.
    return first;
}

std::string sshSignature(ProcessRunner& runner, const Signer& signer, const std::string& folder,
                         const std::string& payloadFile, std::chrono::milliseconds timeLimit) {
    std::string keyFile;
    // A key from the command is known to be literal, because defaultSshKey throws otherwise. The
    // path branches below therefore only see a key that the settings name.
    auto literal = literalKey(signer.key.empty() ? defaultSshKey(runner, signer, timeLimit) : signer.key);
    if (literal) {
        // The agent holds the private half of a key given this way.
        keyFile = folder + "/key.pub";
        // ssh-keygen takes its key as a file, so a literal key needs one; it goes into the folder
        // that sign() removes.
        gittemporary::writeNewFile(keyFile, *literal);
    } else if (signer.key.starts_with("~/")) {
        keyFile = homeFolder() + signer.key.substr(1);
    } else {
        keyFile = signer.key;
    }
    std::vector<std::string> command{signer.program, "-Y", "sign", "-n", "git", "-f", keyFile};
    // -U makes ssh-keygen insist on an agent, since key.pub holds only the public half.
    if (literal)
        command.emplace_back("-U");
    command.push_back(payloadFile);
    auto result = runSigner(runner, signer, command, timeLimit);
    if (!result.succeeded())
        signingFailed(signer, result);
    // ssh-keygen writes the signature beside the signed file, so "commit" gives "commit.sig"; its
    // standard output is not the signature.
    auto signature = readPrivateFile(payloadFile + ".sig");
    if (!signature || signature->empty())
        signingFailed(signer, result);
    return *signature;
}

// Status lines go to standard error, which leaves the armored signature alone on standard output.
std::string gpgSignature(ProcessRunner& runner, const Signer& signer, const std::string& payloadFile,
                         std::chrono::milliseconds timeLimit) {
    // Git hands gpg the bytes on its standard input; the runner gives children none, so a shell
    // makes the file that input and starts the program by name, as git does.
    const std::string script = "exec \"$0\" --status-fd=2 -bsau \"$1\" < \"$2\"";
    // The words after the script become $0, $1 and $2. The "u" that ends -bsau takes the next word
    // as the key, so "$1" must follow it directly.
    std::vector<std::string> command{"/bin/sh", "-c", script, signer.program, signer.key, payloadFile};
    auto result = runSigner(runner, signer, command, timeLimit);
    auto& status = result.standardError;
    // The keyword has to begin a line, either the very first or one after a line end, so a message
    // that merely quotes it does not count.
    bool created = status.starts_with("[GNUPG:] SIG_CREATED ") ||
                   status.find("\n[GNUPG:] SIG_CREATED ") != std::string::npos;
    // An exit status of 0 is not enough: the program must also report a signature and print one.
    if (!result.succeeded() || !created || result.standardOutput.empty())
        signingFailed(signer, result);
    return result.standardOutput;
}

} // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    struct stat status {};
    // An unset, empty or relative HOME fails the test for the leading slash, so callers get an
    // absolute path to join to. stat follows links, so a link to a folder counts.
    if (home && *home == '/' && ::stat(home, &status) == 0 && S_ISDIR(status.st_mode))
        return home;
    return "/";
}

std::optional<Signer> signer(const HostGitSettings& host) {
    // Settings are examined only past this point, so an unknown format is no error while signing
    // is off.
    if (!host.signsCommits)
        return std::nullopt;
    return askedSigner(host);
}

Signer askedSigner(const HostGitSettings& host) {
    const auto& format = host.signingFormat;
    if (format != "openpgp" && format != "x509" && format != "ssh")
        throw SessionServiceError("Your git settings ask to sign commits in the format \"" + format +
                                  "\", which git does not know (gpg.format): nothing was committed.");
    // Tests what identityPart leaves, since a name that is set may come out empty. Both are
    // required even when a key is set.
    bool named = host.name && !usercommit::identityPart(*host.name).empty() && host.email &&
                 !usercommit::identityPart(*host.email).empty();
    if (!named)
        throw SessionServiceError("Your git settings ask to sign commits but name no author: set user.name "
                                  "and user.email in your own git configuration.");
    Signer signer;
    signer.format = format;
    signer.program = format == "ssh"    ? host.sshProgram
                     : format == "x509" ? host.x509Program
                                        : host.gpgProgram;
    // A set key wins for each format. Without one, ssh turns to its key command and is refused if
    // there is none, while the other formats fall back to the user's name and address. An empty
    // setting counts as unset.
    if (host.signingKey && !host.signingKey->empty()) {
        signer.key = *host.signingKey;
    } else if (format == "ssh" && host.sshDefaultKeyCommand && !host.sshDefaultKeyCommand->empty()) {
        // Only stored here; sshSignature runs it at each signing, so a line of three commits runs
        // it three times.
        signer.keyCommand = *host.sshDefaultKeyCommand;
    } else if (format == "ssh") {
        throw SessionServiceError("Your git settings ask to sign commits with ssh but name no key: set "
                                  "user.signingKey in your own git configuration.");
    } else {
        // Git's own choice: the key of the committer's name and address.
        signer.key =
            usercommit::identityPart(*host.name) + " <" + usercommit::identityPart(*host.email) + ">";
    }
    return signer;
}

std::optional<HostSigning> hostSigning(std::chrono::milliseconds timeLimit) {
    auto host = HostGitSettings::current(GitClient::basePrefix(), timeLimit);
    auto found = signer(host);
    if (!found)
        return std::nullopt;
    // The signer holds its own copies of the strings, so moving the settings away leaves it whole.
    return HostSigning{std::move(host), std::move(*found)};
}

HostSigning askedHostSigning(std::chrono::milliseconds timeLimit) {
    auto host = HostGitSettings::current(GitClient::basePrefix(), timeLimit);
    // Calls askedSigner directly, so whether the settings sign every commit is not consulted.
    auto found = askedSigner(host);
    return HostSigning{std::move(host), std::move(found)};
}

usercommit::Maker signingMaker(const GitClient& git, AccountGitIdentity identity, const Signer& signer) {
    // The lambda copies the runner pointer, the limit and the signer, so it keeps no reference to
    // the client or to the caller's signer.
    return {std::move(identity),
            [runner = git.runner, limit = git.timeLimits.local, signer](const std::string& text) {
                return withSignature(text, sign(*runner, signer, text, limit));
            }};
}

std::string withSignature(std::string_view text, std::string_view signature) {
    auto headersEnd = text.find("\n\n");
    // In "a\n\nmsg" the pair is found at 1, so the header goes in at 2, between the last header
    // line and the blank line. Text without a blank line gets it at the end.
    auto at = headersEnd == std::string_view::npos ? text.size() : headersEnd + 1;
    std::string header = "gpgsig";
    std::size_t start = 0;
    // The signature "S1\nS2\n" gives "gpgsig S1\n S2\n": the space first parts name from value,
    // then marks each continued line. The last line end adds no empty line, as start has then
    // reached the size. signedParts undoes this.
    while (start < signature.size()) {
        auto end = signature.find('\n', start);
        if (end == std::string_view::npos)
            end = signature.size();
        header += ' ';
        header += signature.substr(start, end - start);
        header += '\n';
        start = end + 1;
    }
    std::string signed_(text.substr(0, at));
    signed_ += header;
    signed_ += text.substr(at);
    return signed_;
}

std::string sign(ProcessRunner& runner, const Signer& signer, std::string_view payload,
                 std::chrono::milliseconds timeLimit) {
    // This account's own folder: the bytes, a literal key and ssh's signature file are never where
    // the agent writes.
    auto folder = gittemporary::makeFolder("corvanta-sign-");
    gittemporary::Removal removal(folder);
    auto payloadFile = folder + "/commit";
    gittemporary::writeNewFile(payloadFile, payload);
    // x509 takes the gpg path too, with only the program differing.
    auto signature = signer.format == "ssh" ? sshSignature(runner, signer, folder, payloadFile, timeLimit)
                                            : gpgSignature(runner, signer, payloadFile, timeLimit);
    signature = withoutCarriageReturns(std::move(signature));
    // The result ends in a line end whatever the program printed last.
    if (!signature.ends_with('\n'))
        signature += '\n';
    return signature;
}

// The fields are views into the commit's bytes, so those bytes must outlive the result.
CommitFields commitFields(std::string_view commit) {
    CommitFields fields;
    auto end = commit.find("\n\n");
    // The first of the two line ends stays with the last header; the second opens the rest.
    auto headers = commit.substr(0, end == std::string_view::npos ? commit.size() : end + 1);
    if (end != std::string_view::npos)
        fields.rest = commit.substr(end + 1);
    std::size_t start = 0;
    while (start < headers.size()) {
        // With no line end left, find gives npos and min brings it down to the last index, so the
        // field runs to the end. The loop runs only on non-empty headers, so the subtraction
        // cannot wrap.
        auto lineEnd = std::min(headers.find('\n', start), headers.size() - 1) + 1;
        if (headers[start] == ' ' && !fields.headers.empty()) {
            // The last view is widened in place to take in the continuing line. Its start is the
            // distance between the two pointers, which works because both point into the same
            // bytes.
            auto fieldStart = static_cast<std::size_t>(fields.headers.back().data() - headers.data());
            fields.headers.back() = headers.substr(fieldStart, lineEnd - fieldStart);
        } else {
            fields.headers.push_back(headers.substr(start, lineEnd - start));
        }
        start = lineEnd;
    }
    return fields;
}

bool isSignatureField(std::string_view field) {
    // The space ends the name, so "gpgsig " does not match a "gpgsig-sha256" field and each needs
    // its own test.
    return field.starts_with("gpgsig ") || field.starts_with("gpgsig-sha256 ");
}

std::string replacedCommitText(std::string_view commit, const std::vector<std::string>& parents,
                               const std::string& committer) {
    auto fields = commitFields(commit);
    std::string text;
    for (auto field : fields.headers) {
        // Old parents go wherever they stand; the new ones are written right after the tree, where
        // git expects them. An empty list makes a root commit.
        if (field.starts_with("parent ") || isSignatureField(field))
            continue;
        if (field.starts_with("committer ")) {
            text += "committer " + committer + "\n";
            continue;
        }
        text += field;
        // Only the last header of a commit without a blank line can lack its line end; without
        // this the next header would join it.
        if (!field.ends_with('\n'))
            text += '\n';
        if (field.starts_with("tree "))
            for (const auto& parent : parents)
                text += "parent " + parent + "\n";
    }
    // An empty rest means that no blank line was found, so one is added to end the headers.
    text += fields.rest.empty() ? "\n" : fields.rest;
    return text;
}

void signLine(const GitClient& git, const HostGitSettings&, const Signer& signer,
              const std::string& worktreePath, const std::string& branch, const std::string& base,
              const std::string& tip) {
    // Parents come before their children, and --parents makes each row the commit's id followed by
    // those of its parents.
    auto rows = GitClient::lines(
        git.checked({"rev-list", "--reverse", "--topo-order", "--parents", base + ".." + tip}, worktreePath));
    if (rows.empty())
        return;
    auto scratch = git.scratchFolder(worktreePath, "corvanta-rebase-");
    // The committer git names for the account, as for a rebase that is not signed.
    std::string refusal;
    auto identity = accountGitIdentity(git, &refusal);
    // 128 is the status git ends with on a fatal error, so callers see this as a failed git
    // command.
    if (!identity)
        throw CommandError("git var GIT_COMMITTER_IDENT", ProcessResult{128, "", refusal, false});
    // Taken once, so all commits of the line share one committer time.
    auto committer = usercommit::identityLine(identity->committerName, identity->committerEmail,
                                              std::chrono::system_clock::now());
    std::string replaced = base; // the parent each commit must have
    std::string parent = base;   // the signed commit in its place
    int index = 0;
    for (const auto& row : rows) {
        // The row "c2 c1" passes only if c1 is the commit before it. A merge "c2 c1 x" and a root
        // without a space both fail. The first row is compared with base, so base must be a full
        // id as rev-list prints it.
        auto space = row.find(' ');
        if (space == std::string::npos || row.substr(space + 1) != replaced)
            throw SessionServiceError("The rebased commits are not one line of commits, so they were not "
                                      "signed.");
        auto commit = gitanswer::objectID(row.substr(0, space), "a rebased commit");
        auto text = usercommit::commitObject(
            git, worktreePath, commit,
            "A rebased commit's text is not UTF-8, so it cannot be signed from here.");
        // The parent's new id is part of the signed bytes, so each commit can be signed only after
        // the one before it has been stored.
        auto unsignedText = replacedCommitText(text, {parent}, committer);
        auto object =
            withSignature(unsignedText, sign(*git.runner, signer, unsignedText, git.timeLimits.local));
        auto file = scratch->write("commit-" + std::to_string(index++), object);
        // Stores the object unfiltered and prints its id. No branch points to it yet, so a throw
        // in this loop leaves the branch where it was.
        parent = gitanswer::objectID(
            git.checked({"hash-object", "-t", "commit", "-w", "--no-filters", "--", file}, worktreePath),
            "a signed commit");
        // The two ids advance together. For the line base, c1, c2, the first round leaves replaced
        // at c1 and parent at its signed copy s1; then "c2 c1" passes and s2 gets the parent s1.
        replaced = commit;
    }
    auto ref = "refs/heads/" + branch;
    try {
        // The last argument is the value the branch must still have, so git refuses the move if it
        // has left tip and commits added meanwhile stay on it.
        git.checked({"update-ref", "-m", "rebase (signed): " + ref, ref, parent, tip}, worktreePath);
    } catch (const CommandError&) {
        throw SessionServiceError("The branch moved while its rebased commits were being signed, so they "
                                  "were not signed: look at the branch and rebase again.");
    }
}

} // namespace corvanta::hostsignedcommit
