/*
 * Splits a raw commit into its signature and the bytes that were signed, writes the two to
 * separate files and runs the matching verifier program on them. allGood reads each commit through
 * git and checks it against its id before signedParts cuts it up and isGood picks the gpg, X.509
 * or ssh path by the signature's armor line. Every verifier goes through one helper, so all of
 * them start in the home folder, with programs named by the account's settings. An exception in
 * either judging function ends as false.
 */
#include "CorvantaData/GitHost/HostSignatureCheck.h"

#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/GitTemporaryFiles.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"

namespace corvanta::hostsignaturecheck {

namespace {

// What a verifier may print: its status lines and the signer's names.
constexpr std::int64_t outputLimit = 1 << 20;

// Only the start of a line counts, so the same words further along a line, as inside a signer's
// name, do not match.
bool hasLineStarting(const std::string& text, std::string_view start) {
    for (const auto& line : GitClient::lines(text))
        if (line.starts_with(start))
            return true;
    return false;
}

// The time limit holds for one run, not for a whole check: the ssh path makes one run to find
// principals and then up to one for each of them.
ProcessResult runVerifier(ProcessRunner& runner, const std::vector<std::string>& command,
                          std::chrono::milliseconds timeLimit) {
    return runner.run(command, hostsignedcommit::homeFolder(), {}, outputLimit, {}, timeLimit);
}

// Git's own reading: the program reads the signed bytes on its standard input; the runner gives
// children none, so a shell makes the file that input.
bool gpgSaysGood(ProcessRunner& runner, const std::string& program, bool openPgp,
                 const std::string& signatureFile, const std::string& payloadFile,
                 std::chrono::milliseconds timeLimit) {
    // gpgsm knows no key id format.
    const std::string script = std::string("exec \"$0\" ") + (openPgp ? "--keyid-format=long " : "") +
                               "--status-fd=1 --verify \"$1\" - < \"$2\"";
    // The shell takes the words after the script as $0, $1 and $2. The paths stay arguments and
    // are not parsed as script, so one with spaces or quotes remains a single word.
    auto result =
        runVerifier(runner, {"/bin/sh", "-c", script, program, signatureFile, payloadFile}, timeLimit);
    // The status line decides, not the exit status. gpg reports signatures by expired or revoked
    // keys under other keywords, which do not match.
    return hasLineStarting(result.standardOutput, "[GNUPG:] GOODSIG ");
}

// No shell expands this argument, so "~/signers" becomes the home folder followed by "/signers";
// the "~name/" form is left as it is.
std::string expandedHome(const std::string& path) {
    return path.starts_with("~/") ? hostsignedcommit::homeFolder() + path.substr(1) : path;
}

bool sshSaysGood(ProcessRunner& runner, const HostGitSettings& host, const std::string& signatureFile,
                 const std::string& payloadFile, std::chrono::milliseconds timeLimit) {
    // Without a file of trusted signers git trusts no ssh signature.
    if (!host.sshAllowedSigners || host.sshAllowedSigners->empty())
        return false;
    auto allowed = expandedHome(*host.sshAllowedSigners);
    // The first run asks which principals the file lists for the key that made the signature; the
    // later runs verify the signature for one of those names at a time.
    auto found = runVerifier(
        runner, {host.sshProgram, "-Y", "find-principals", "-f", allowed, "-s", signatureFile}, timeLimit);
    if (!found.succeeded())
        return false;
    // The namespace "git" is part of what ssh signs, so it must equal the one sshSignature signs
    // with.
    const std::string script = "exec \"$0\" -Y verify -n git -f \"$1\" -I \"$2\" -s \"$3\" < \"$4\"";
    for (const auto& principal : GitClient::lines(found.standardOutput)) {
        if (principal.empty())
            continue;
        auto verified = runVerifier(
            runner,
            {"/bin/sh", "-c", script, host.sshProgram, allowed, principal, signatureFile, payloadFile},
            timeLimit);
        // ssh-keygen answers by its exit status. One principal that verifies is enough; a failed
        // one moves on to the next.
        if (verified.succeeded())
            return true;
    }
    return false;
}

} // namespace

std::optional<SignedParts> signedParts(std::string_view commit) {
    auto fields = hostsignedcommit::commitFields(commit);
    std::optional<std::string> signature;
    std::string payload;
    for (auto field : fields.headers) {
        if (field.starts_with("gpgsig ") && !signature) {
            // The value's later lines each lose the space that continues them.
            signature.emplace();
            // Skips the seven characters of "gpgsig ". The value "A\n B\n" becomes "A\nB\n"; only
            // the first space after a line end goes, so a line led by two keeps one.
            auto value = field.substr(7);
            for (std::size_t at = 0; at < value.size(); ++at)
                if (!(value[at] == ' ' && at > 0 && value[at - 1] == '\n'))
                    *signature += value[at];
            continue;
        }
        // Signature fields stay out of the payload, a second "gpgsig" among them.
        if (!hostsignedcommit::isSignatureField(field))
            payload += field;
    }
    if (!signature)
        return std::nullopt;
    // The rest begins with the blank line, so the payload is the commit byte for byte without its
    // signature fields. One changed byte would make the verifier refuse it.
    payload += fields.rest;
    return SignedParts{std::move(*signature), std::move(payload)};
}

bool isGood(ProcessRunner& runner, const HostGitSettings& host, const SignedParts& parts,
            std::chrono::milliseconds timeLimit) {
    try {
        auto folder = gittemporary::makeFolder("corvanta-verify-");
        gittemporary::Removal removal(folder);
        auto signatureFile = folder + "/signature";
        auto payloadFile = folder + "/commit";
        gittemporary::writeNewFile(signatureFile, parts.signature);
        gittemporary::writeNewFile(payloadFile, parts.payload);
        // The format comes from the signature itself, not from the signing format in the settings,
        // so a commit signed in another format than the user's is still checked.
        const auto& signature = parts.signature;
        if (signature.starts_with("-----BEGIN PGP SIGNATURE-----") ||
            signature.starts_with("-----BEGIN PGP MESSAGE-----"))
            return gpgSaysGood(runner, host.gpgProgram, true, signatureFile, payloadFile, timeLimit);
        if (signature.starts_with("-----BEGIN SIGNED MESSAGE-----"))
            return gpgSaysGood(runner, host.x509Program, false, signatureFile, payloadFile, timeLimit);
        if (signature.starts_with("-----BEGIN SSH SIGNATURE-----"))
            return sshSaysGood(runner, host, signatureFile, payloadFile, timeLimit);
        // An empty signature or an unknown armor line is not good.
        return false;
    } catch (...) {
        return false;
    }
}

bool allGood(const GitClient& git, const std::string& worktreePath, const std::vector<std::string>& commits) {
    if (commits.empty())
        return true;
    try {
        // Read once, so all commits of one call are judged by the same settings.
        auto host = HostGitSettings::current(GitClient::basePrefix(), git.timeLimits.local);
        for (const auto& commit : commits) {
            // Anything but an object name goes through rev-parse, where "^{commit}" turns a tag
            // into its commit and --end-of-options keeps a leading dash from being read as an
            // option.
            auto id = gitinput::isObjectName(commit)
                          ? commit
                          : gitanswer::objectID(git.checked({"rev-parse", "--verify", "--end-of-options",
                                                             commit + "^{commit}"},
                                                            worktreePath),
                                                "the commit " + commit);
            auto read = git.git({"cat-file", "commit", id}, worktreePath);
            // A commit whose bytes are not UTF-8 reached here altered: it cannot be checked.
            if (!read.succeeded() || read.standardOutputReplaced)
                return false;
            // Only the commit asked for is judged, never other bytes given in its place.
            gitanswer::requireObject("commit", read.standardOutput, id, "commit " + id);
            auto parts = signedParts(read.standardOutput);
            if (!parts || !isGood(*git.runner, host, *parts, git.timeLimits.local))
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace corvanta::hostsignaturecheck
