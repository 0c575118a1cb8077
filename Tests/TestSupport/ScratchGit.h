/*
 * Starts programs directly, collects both of their output streams and waits for them to end.
 * runCommand() does the work for the rest: runGit() adds fixed settings and an environment that
 * hides the account's configuration, git() turns a failure into an exception, and hasProgram()
 * looks only at the exit code. Calls block until the program has closed its output and exited,
 * with no time limit.
 */
#pragma once

// Runs real git in a scratch repository for tests and benchmarks, isolated from the user's own
// configuration (no global or system config, no signing, no line-end conversion).

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvanta::testing {

struct CommandResult {
    // The exit code, or -1 for a program ended by a signal.
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs `words` in `directory` with `overrides` laid over the environment; waits for it.
inline CommandResult runCommand(const std::vector<std::string>& words, const std::string& directory,
                                const std::map<std::string, std::string>& overrides = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto name = text.substr(0, text.find('='));
        // An overridden variable is left out here and added below, so the program never sees two
        // values for one name.
        if (!overrides.contains(name))
            environment.push_back(text);
    }
    for (auto& [name, value] : overrides)
        environment.push_back(name + "=" + value);
    // The pointers lead into the strings above, so those lists must be complete first: growing one
    // would move its strings.
    std::vector<char*> envp;
    for (auto& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // env changes folder in the child alone, leaving the test's own working directory as it is,
    // and finds the program on PATH. A missing program therefore shows as env's exit code 127, not
    // as a failed spawn.
    std::vector<std::string> arguments = {"/usr/bin/env", "-C", directory};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& word : arguments)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps the pipes out of other children, which would hold them open and delay
    // the end of file. The copies made as 1 and 2 below do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing ends must go, or the reads below would never meet the end of file.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("spawn failed");
    }

    CommandResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    char buffer[65536];
    // Both pipes are drained together: reading one to its end first could leave the program
    // blocked on the other, once full.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Whether `name` is a program on PATH (tests of optional tools skip without it).
inline bool hasProgram(const std::string& name) {
    // The name reaches the shell as $0, an argument and not script text, so its characters are not
    // parsed as shell code.
    return runCommand({"sh", "-c", "command -v \"$0\"", name}, "/").status == 0;
}

// Runs git in `directory`, isolated from the user's configuration.
inline CommandResult runGit(const std::string& directory, std::vector<std::string> arguments) {
    // The -c options must stand before the subcommand, and they win over the repository's own
    // config too.
    std::vector<std::string> words = {"git",
                                      "-c",
                                      "user.name=Test",
                                      "-c",
                                      "user.email=test@example.com",
                                      "-c",
                                      "commit.gpgsign=false",
                                      "-c",
                                      "core.autocrlf=false",
                                      "-c",
                                      "init.defaultBranch=main"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // LC_ALL=C keeps git's messages untranslated, so tests can compare them.
    return runCommand(words, directory,
                      {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"LC_ALL", "C"}});
}

// Like runGit, but throws with git's message when it fails.
inline std::string git(const std::string& directory, std::vector<std::string> arguments) {
    auto result = runGit(directory, arguments);
    if (result.status != 0) {
        std::string line;
        for (auto& word : arguments)
            line += " " + word;
        throw std::runtime_error("git" + line + " failed: " + result.errors);
    }
    return result.output;
}

} // namespace corvanta::testing
