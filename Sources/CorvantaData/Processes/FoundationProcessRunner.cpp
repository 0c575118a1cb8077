/*
 * Runs a command as a child process, waits for it and returns its status and output. Both public
 * `run` forms go through `timed`, which makes the label and the deadline, and then `runUntimed`,
 * which prepares the child and picks the capture: bounded when there is an output limit, through
 * files otherwise. The file capture starts the child, waits for its end, a stop request or the
 * deadline, and reads the files only once the child has been reaped. Runs of one runner share only
 * the output folder's path; the temporary folders behind the default path are shared by the whole
 * process under a mutex.
 */
#include "CorvantaData/Processes/FoundationProcessRunner.h"

#include "CorvantaData/Processes/BoundedProcessOutput.h"
#include "CorvantaData/Processes/ChildProcess.h"
#include "CorvantaData/Processes/ExecutableSearch.h"
#include "CorvantaData/Processes/ProcessEnvironment.h"
#include "CorvantaData/Processes/ProcessOutputText.h"
#include "CorvantaData/Processes/StopEvent.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/CancellationError.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr const char* environmentProgram = "/usr/bin/env";

// Once per process: a reader that goes away must not kill the application through SIGPIPE, and the
// three standard descriptors must be open, or a pipe or file of ours could take their numbers and
// be shuffled by the child's redirections.
void prepareProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
                // open() returns the lowest free number. The loop goes upwards, so this is
                // normally `descriptor` itself, which must then stay open; only a different number
                // is copied over and closed.
                int null = open("/dev/null", O_RDWR);
                if (null >= 0 && null != descriptor) {
                    dup2(null, descriptor);
                    close(null);
                }
            }
    });
}

// Takes the error as an argument because a caller that closes a descriptor first must save errno
// before close() can change it.
[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Sole owner of one descriptor, so that it is closed on each way out, exceptions included. A copy
// would close the same number twice, perhaps after it had been given to another file.
class Descriptor {
public:
    explicit Descriptor(int value = -1) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0)
            close(value_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }

private:
    int value_;
};

// The output folder, opened without following a link and checked to be ours and private: the
// temporary folder is shared with every other account, and the output holds git and GitHub data.
int openPrivateFolder(const std::string& path) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int folder = open(path.c_str(), flags);
    if (folder < 0 && errno == ENOENT) {
        // EEXIST is accepted because another run may have made the folder since the first open.
        // The second open and the checks below then apply to it just the same.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            fail(errno, "Could not create the output folder " + path);
        folder = open(path.c_str(), flags);
    }
    if (folder < 0)
        fail(errno, "Could not open the output folder " + path);
    // The checks use the open descriptor, not the path, so they hold for the very folder that is
    // returned even if the path is replaced meanwhile.
    struct stat info {};
    if (fstat(folder, &info) != 0) {
        int error = errno;
        close(folder);
        fail(error, "Could not open the output folder " + path);
    }
    if (info.st_uid != geteuid()) {
        close(folder);
        fail(EACCES, "The output folder " + path + " belongs to another user");
    }
    // 077 picks the bits of group and others: mode 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and is not touched.
    if ((info.st_mode & 077) != 0 && fchmod(folder, 0700) != 0) {
        int error = errno;
        close(folder);
        fail(error, "Could not make the output folder " + path + " private");
    }
    return folder;
}

// Creates one output file, new and private, and unlinks it at once: the open descriptors are all the
// run needs, and no file can be left behind, whatever happens to the run or the application.
int createOutputFile(int folder, const std::string& folderPath) {
    auto name = "corvanta-" + makeUuid();
    // The name is resolved against the checked folder's descriptor rather than its path, and
    // O_EXCL refuses a name that already exists.
    int file = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        fail(errno, "Could not create an output file in " + folderPath);
    unlinkat(folder, name.c_str(), 0);
    return file;
}

// The bytes written up to now; a descendant still writing adds nothing after this moment.
std::string readOutput(int file) {
    struct stat info {};
    if (fstat(file, &info) != 0 || info.st_size <= 0)
        return {};
    // The size is taken once, which bounds the loop even while a descendant keeps writing.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread takes its position from `done` and leaves the file offset alone. Duplicates of the
        // descriptor share that offset, so a plain read would start where the last write ended and
        // would move the place of later writes.
        ssize_t count = pread(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    // If the file became shorter after fstat, this drops the zero bytes that were never filled.
    bytes.resize(done);
    return bytes;
}

// The entries come from a map, so each name occurs once and the search for the executable sees the
// same PATH as the child.
std::vector<std::string> environmentEntries(const ProcessRunner::Environment& merging) {
    std::vector<std::string> entries;
    auto variables = ProcessEnvironment::scrubbed(merging);
    entries.reserve(variables.size());
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

// "/tmp//" becomes "/tmp"; the size check keeps "/" from becoming empty.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An absolute folder of ours that no other account can write into.
bool isPrivateBase(const char* path) {
    struct stat info {};
    // 022 picks the write bits of group and others: mode 0755 passes, 0775 leaves 020 and fails.
    return *path == '/' && lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 022) == 0;
}

// The folders made by mkdtemp in this process, one per base, removed (empty, as the output files
// are unlinked at once) when the process ends.
class TemporaryFolders {
public:
    ~TemporaryFolders() {
        for (const auto& [base, folder] : folders_)
            rmdir(folder.c_str());
    }
    std::string in(const std::string& base) {
        // Held across mkdtemp as well, so two threads asking for the same base cannot make two
        // folders.
        std::lock_guard lock(mutex_);
        if (auto it = folders_.find(base); it != folders_.end())
            return it->second;
        // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the real name. For
        // user 1000 and base "/tmp" that is "/tmp/corvanta-1000-" and six characters.
        std::string pattern = base + "/corvanta-" + std::to_string(geteuid()) + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            // Nothing made: the run fails later with the folder's own error, and the next call tries again.
            return base + "/corvanta-" + std::to_string(geteuid());
        folders_.emplace(base, pattern);
        return pattern;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> folders_;
};

std::string privateTemporaryFolder(const std::string& base) {
    // Built on the first call, even when threads race for it, and destroyed at normal process
    // exit, which is when the folders are removed.
    static TemporaryFolders folders;
    return folders.in(base);
}

// compare() stops at the end of a shorter text, which then counts as unequal, so no length check
// is needed.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

FoundationProcessRunner::FoundationProcessRunner() : FoundationProcessRunner(defaultOutputDirectory()) {}

FoundationProcessRunner::FoundationProcessRunner(std::string outputDirectory)
    : outputDirectory_(std::move(outputDirectory)) {
    prepareProcess();
}

std::string FoundationProcessRunner::defaultOutputDirectory() {
    // Only the path is formed here; openPrivateFolder creates the folder when a run first needs
    // it. The temporary folder below is made at once, because its name is not known before.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && isPrivateBase(runtime))
        return withoutTrailingSlashes(runtime) + "/corvanta";
    // An empty or relative TMPDIR counts as missing.
    const char* temporary = std::getenv("TMPDIR");
    return privateTemporaryFolder(
        withoutTrailingSlashes(temporary && *temporary == '/' ? temporary : "/tmp"));
}

// A sudo command that carries a session word is labelled by that session alone. Otherwise up to
// three words are taken, leaving out each "-c" with the word after it, and "--" options that
// directly follow the program. In git --no-optional-locks -c core.quotepath=false status
// --porcelain, the first option is skipped because only "git" is taken so far; "--porcelain" stays
// because "status" has been taken by then.
std::string FoundationProcessRunner::name(const std::vector<std::string>& command) {
    constexpr std::string_view sessionPrefix = "CORVANTA_SESSION=";
    if (!command.empty() && command.front() == "sudo")
        for (const auto& word : command)
            if (startsWith(word, sessionPrefix))
                return "sandbox " + word.substr(sessionPrefix.size());

    std::vector<const std::string*> taken;
    for (std::size_t i = 0; i < command.size() && taken.size() < 3; ++i) {
        const auto& word = command[i];
        if (word == "-c") {
            ++i;
            continue;
        }
        if (startsWith(word, "--") && taken.size() == 1)
            continue;
        taken.push_back(&word);
    }
    std::string label;
    for (const auto* word : taken) {
        if (!label.empty())
            label += ' ';
        label += *word;
    }
    return label;
}

ProcessResult FoundationProcessRunner::run(const std::vector<std::string>& command,
                                           const std::optional<std::string>& workingDirectory,
                                           const Environment& environment,
                                           std::optional<std::int64_t> outputLimit, std::stop_token stop) {
    return timed(command, workingDirectory, environment, outputLimit, std::move(stop), std::nullopt);
}

ProcessResult FoundationProcessRunner::run(const std::vector<std::string>& command,
                                           const std::optional<std::string>& workingDirectory,
                                           const Environment& environment,
                                           std::optional<std::int64_t> outputLimit, std::stop_token stop,
                                           std::chrono::milliseconds timeLimit) {
    return timed(command, workingDirectory, environment, outputLimit, std::move(stop), timeLimit);
}

ProcessResult FoundationProcessRunner::timed(const std::vector<std::string>& command,
                                             const std::optional<std::string>& workingDirectory,
                                             const Environment& environment,
                                             std::optional<std::int64_t> outputLimit, std::stop_token stop,
                                             std::optional<std::chrono::milliseconds> timeLimit) {
    auto label = name(command);
    std::optional<RunDeadline> deadline;
    if (timeLimit)
        deadline = RunDeadline::after(*timeLimit, label);
    return PerformanceLog::time(PerformanceLog::Kind::process, label, workingDirectory.value_or(""), [&] {
        // Moving `stop` out of the enclosing call makes this lambda fit for a single call.
        return runUntimed(command, workingDirectory, environment, outputLimit, std::move(stop), deadline);
    });
}

ProcessResult FoundationProcessRunner::runUntimed(const std::vector<std::string>& command,
                                                  const std::optional<std::string>& workingDirectory,
                                                  const Environment& environment,
                                                  std::optional<std::int64_t> outputLimit,
                                                  std::stop_token stop,
                                                  const std::optional<RunDeadline>& deadline) const {
    // A run cancelled beforehand starts no child and creates no files.
    if (stop.stop_requested())
        throw CancellationError();
    std::vector<std::string> arguments;
    arguments.reserve(command.size() + 1);
    // {"git", "status"} becomes "/usr/bin/env git status". The list keeps this form even when the
    // executable is found below.
    arguments.emplace_back(environmentProgram);
    arguments.insert(arguments.end(), command.begin(), command.end());
    auto entries = environmentEntries(environment);
    // Must come before `entries` is moved into the child, and must search these entries, since the
    // child's PATH can differ from the application's.
    auto executable = command.empty() ? std::nullopt : searchedExecutable(command.front(), entries);
    ChildProcess child(std::move(arguments), workingDirectory, std::move(entries));
    // The environment program's own start costs as much as a small git run's.
    if (executable)
        child.setDirectExecutable(*executable);
    // terminate() has to reach the processes the child started too, so the group is asked for
    // before either capture starts it.
    child.setOwnGroup(true);
    if (outputLimit) {
        BoundedProcessOutput capture(*outputLimit);
        return capture.run(child, std::move(stop), deadline);
    }
    return captureThroughFiles(child, std::move(stop), deadline);
}

ProcessResult FoundationProcessRunner::captureThroughFiles(ChildProcess& child, std::stop_token stop,
                                                           const std::optional<RunDeadline>& deadline) const {
    Descriptor folder(openPrivateFolder(outputDirectory_));
    Descriptor output(createOutputFile(folder.get(), outputDirectory_));
    Descriptor errors(createOutputFile(folder.get(), outputDirectory_));
    child.start(output.get(), errors.get());

    // The run ends with the child itself: descendants that keep the files open do not delay it.
    if (!stop.stop_possible() && !deadline) {
        child.waitForEnd();
    } else {
        StopEvent stopEvent(std::move(stop));
        bool cancelled = false;
        bool timedOut = false;
        while (!child.reapIfEnded()) {
            // `timedOut`, like `cancelled` below, is set once and stays set, so each cause calls
            // terminate() at most once while the loop goes on until the child is reaped.
            if (deadline && !timedOut && deadline->hasPassed()) {
                timedOut = true;
                child.terminate();
            }
            child.killIfDue();
            int timeout = child.millisecondsUntilKill();
            // Before the limit has passed, poll must wake for the deadline or a due kill,
            // whichever is sooner. Afterwards only the kill matters; a deadline already behind us
            // would make each poll return at once.
            if (deadline && !timedOut)
                timeout = RunDeadline::sooner(timeout, deadline->millisecondsLeft());
            pollfd descriptors[2] = {{child.endDescriptor(), POLLIN, 0}, {stopEvent.descriptor(), POLLIN, 0}};
            // After a cancellation the stop descriptor is no longer watched, as one that stayed
            // readable would turn the wait into a busy loop.
            bool watchesStop = !cancelled && stopEvent.descriptor() >= 0;
            // A signal that interrupts poll is no failure; the loop just looks at everything
            // again.
            if (poll(descriptors, watchesStop ? 2 : 1, timeout) < 0 && errno != EINTR)
                fail(errno, "Could not wait for a child process");
            // Asks the event itself rather than the poll result, so a request is also noticed when
            // poll woke for another reason.
            if (!cancelled && stopEvent.requested()) {
                cancelled = true;
                child.terminate();
            }
            child.killIfDue();
        }
        // Thrown only after the child has been reaped. Cancellation wins when both happened, and
        // either one discards the output, even if the child ended with status 0. A request not
        // noticed before the reap leaves the result standing.
        if (cancelled)
            throw CancellationError();
        if (timedOut)
            throw TimeLimitError(deadline->operation, deadline->limit);
    }

    ProcessResult result;
    // Both waits above end with the child finished, which is what makes the status present here.
    result.status = *child.status();
    // The files hold the output uncut, hence `false`; only standard output reports whether bytes
    // were replaced.
    result.standardOutput =
        processOutputText(readOutput(output.get()), false, &result.standardOutputReplaced);
    result.standardError = processOutputText(readOutput(errors.get()), false);
    return result;
}

} // namespace corvanta
