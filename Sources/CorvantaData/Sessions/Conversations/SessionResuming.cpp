#include "CorvantaData/Sessions/Conversations/SessionResuming.h"

#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/Overview/WorktreeItems.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

[[noreturn]] void refuse(const std::string& command, std::string_view message) {
    throw CommandError(command, ProcessResult{1, "", std::string(message), false});
}

// Whether the folder holds a regular file `name` of at most `limit` bytes.
bool holdsRegularFile(const SharedFolder& folder, std::string_view name, std::uint64_t limit) {
    int descriptor = folder.openRegular(name);
    if (descriptor < 0)
        return false;
    struct stat info {};
    bool fits = fstat(descriptor, &info) == 0 && static_cast<std::uint64_t>(info.st_size) <= limit;
    close(descriptor);
    return fits;
}

// Copies the transcript into the agent's folder as the sandbox user: the host account only reads
// the sandbox home, and files it made there would be ones the agent cannot append to. Links the
// agent left lead that account only where it may write anyway. The copy is whole or absent.
void copyAsSandboxUser(const SandboxRemoval& sandbox, const std::string& source, const std::string& directory,
                       const std::string& name) {
    if (!sandbox.processes)
        return;
    auto temporary = directory + "/." + name + "." + makeUuid();
    auto payload = "mkdir -p -- " + shellQuoted(directory) + " && { cp -- " + shellQuoted(source) + " " +
                   shellQuoted(temporary) + " && mv -f -- " + shellQuoted(temporary) + " " +
                   shellQuoted(directory + "/" + name) + " || { rm -f -- " + shellQuoted(temporary) +
                   "; exit 1; }; }";
    sandbox.runAsSandboxUser(payload, std::string(SessionResuming::transcriptCopyPurpose),
                             "cp " + source + " " + directory + "/" + name);
}

} // namespace

std::string SessionResuming::tryingNarration(std::string_view command) {
    auto boundaries = unicode::graphemeBoundaries(command);
    if (boundaries.size() > narratedCommandLength + 1)
        command = command.substr(0, boundaries[narratedCommandLength]);
    return "Trying `" + std::string(command) + "`";
}

std::vector<std::string> SessionResuming::resumeCommands(const std::string& sessionName, AgentKind agent,
                                                         const std::string& worktreePath) const {
    auto record = store().load();
    auto recordedArguments = record.arguments.find(sessionName);
    std::string arguments = recordedArguments == record.arguments.end() ? "" : recordedArguments->second;
    auto tool = runner(agent);
    std::vector<std::string> commands;
    if (auto recorded = record.resumeIDs.find(sessionName); recorded != record.resumeIDs.end())
        commands.push_back(tool->resumeCommand(recorded->second, arguments));
    auto recordedCount = commands.size();
    std::size_t taken = 0;
    for (const auto& session : backups.past.sessionsInDirectories(worktreePath, std::nullopt)) {
        if (session.agent != agent)
            continue;
        if (taken++ == 3)
            break;
        auto command = tool->resumeCommand(session.resumeID, arguments);
        if (std::find(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(recordedCount),
                      command) == commands.begin() + static_cast<std::ptrdiff_t>(recordedCount))
            commands.push_back(command);
    }
    commands.push_back(tool->launchCommand(arguments, std::nullopt));
    return commands;
}

void SessionResuming::prepareStart(const std::string& sessionName, const std::string& directory) const {
    auto agent = WorktreeItems::agentKind(sessionName);
    schemes.rememberTerminalScheme(directory);
    progress("Closing any previous session");
    killSession(sessionName);
    if (agent)
        clearQuarantine(*agent);
    if (!store().load().agentVersions.contains(sessionName)) {
        progress("Asking the agent's CLI its version");
        if (agent)
            if (auto version = probeVersion(*agent))
                store().update([&](AppMetadata& record) { record.agentVersions[sessionName] = *version; });
    }
}

void SessionResuming::start(const std::string& sessionName, const std::string& directory,
                            const std::vector<std::string>& commands) const {
    if (commands.empty())
        refuse(sessionName, exitedAtOnce);
    std::exception_ptr lastStartError;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const auto& command = commands[index];
        bool last = index + 1 == commands.size();
        progress(tryingNarration(command));
        prepareStart(sessionName, directory);
        try {
            newSession(sessionName, directory, command);
        } catch (...) {
            if (last)
                throw;
            lastStartError = std::current_exception();
            continue;
        }
        progress("Checking the agent is still running");
        if (isRunning(sessionName)) {
            awaitReady(sessionName);
            return;
        }
        if (last) {
            if (lastStartError)
                std::rethrow_exception(lastStartError);
            refuse(command, exitedAtOnce);
        }
    }
}

void SessionResuming::resumeWorktree(const Worktree& worktree) const {
    auto record = store().load();
    auto recorded = record.sessionsByWorktree.find(worktree.path);
    if (recorded == record.sessionsByWorktree.end())
        refuse("resume " + worktree.path, "No session recorded here yet");
    const auto& sessionName = recorded->second;
    auto agent = WorktreeItems::agentKind(sessionName);
    if (!agent)
        refuse("resume " + sessionName, "Unknown agent in session name");
    progress("Backing up the conversation");
    backups.backUpConversation(worktree);
    start(sessionName, worktree.path, resumeCommands(sessionName, *agent, worktree.path));
    clearIntentionalClose(worktree.path);
}

std::string SessionResuming::resumePast(const TranscriptSession& session, const Worktree& worktree) const {
    auto name = SessionName::make(worktree.repositoryName, worktree.branch, session.agent);
    auto first = runner(session.agent)->resumeCommand(session.resumeID, "");
    std::vector<std::string> commands{first};
    for (auto& command : resumeCommands(name, session.agent, worktree.path))
        if (command != first)
            commands.push_back(std::move(command));
    start(name, worktree.path, commands);
    remember(name, worktree.path, session.resumeID);
    backups.backup().store(session, worktree);
    return name;
}

std::string SessionResuming::resumeInNewWorktree(const TranscriptSession& session,
                                                 const Repository& repository) const {
    auto prompt = "resume " + (session.title.empty() ? session.id : session.title);
    auto branch = availableBranch(repository, prompt);
    auto path = createWorktreePath(repository, branch, std::nullopt);
    auto name = SessionName::make(repository.name, branch, session.agent);
    auto tool = runner(session.agent);
    progress("Copying the transcript into the new worktree");
    copyTranscript(session, path, *tool);
    auto command = tool->resumeCommand(session.resumeID, "");
    prepareStart(name, path);
    newSession(name, path, command);
    remember(name, path, session.resumeID);
    awaitReady(name);
    return name;
}

void SessionResuming::remember(const std::string& sessionName, const std::string& worktreePath,
                               const std::string& resumeID) const {
    auto moment = now();
    store().update([&](AppMetadata& record) {
        record.resumeIDs[sessionName] = resumeID;
        record.sessionsByWorktree[worktreePath] = sessionName;
        record.seenAt[worktreePath] = moment;
        std::erase(record.intentionallyClosed, worktreePath);
    });
}

void SessionResuming::copyTranscript(const TranscriptSession& session, const std::string& worktreePath,
                                     const AgentRunner& runner) const {
    if (!runner.scopesTranscriptsByWorkingDirectory())
        return;
    const auto& home = backups.past.paths.sandboxHome;
    auto directory = runner.transcriptDirectory(worktreePath, home);
    // Transcripts are the agent's, in its home; a path elsewhere is none of them.
    if (!directory || !directory->starts_with(home + "/") || !session.path.starts_with(home + "/"))
        return;
    auto name = session.resumeID + ".jsonl";
    if (session.resumeID.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return;
    auto source = std::string_view(session.path).substr(home.size() + 1);
    auto slash = source.rfind('/');
    auto sourceName = slash == std::string_view::npos ? source : source.substr(slash + 1);
    // The sandbox home is the agent's: both folders are reached from it one by one without following
    // a link, so a folder link planted on the source's way cannot have the host read (and hand the
    // agent) a file from elsewhere, nor one on the copy's way send the write elsewhere. The transcript
    // is read within a bound (a cut copy would not resume), and the copy replaces whatever lies at its
    // name instead of writing through it; a FIFO anywhere is neither waited on nor written into.
    try {
        auto sourceFolder = SharedFolder::openExisting(
            home, slash == std::string_view::npos ? std::string_view() : source.substr(0, slash));
        if (!sourceFolder)
            return;
        // The home is configuration and may be reached through a link.
        struct stat homeInfo {};
        if (stat(home.c_str(), &homeInfo) != 0)
            return;
        if (homeInfo.st_uid != geteuid()) {
            if (holdsRegularFile(*sourceFolder, sourceName, TranscriptReader::entriesByteLimit))
                copyAsSandboxUser(backups.past.removal, session.path, *directory, name);
            return;
        }
        auto content = sourceFolder->read(sourceName, TranscriptReader::entriesByteLimit);
        if (!content)
            return;
        auto folder = SharedFolder::open(home, std::string_view(*directory).substr(home.size() + 1));
        folder.write(name, *content, 0644);
    } catch (const std::exception&) {
        // The new worktree starts without the transcript; the agent then opens a fresh conversation.
    }
}

} // namespace corvanta
