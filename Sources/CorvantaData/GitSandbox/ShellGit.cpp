#include "CorvantaData/GitSandbox/ShellGit.h"

#include "CorvantaData/Processes/ProcessRunner.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta::shellgit {

namespace {

[[noreturn]] void failed(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int descriptor, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        auto count = ::write(descriptor, text.data(), text.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            failed("Could not write " + path);
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

} // namespace

std::string program(const std::vector<std::string>& sandboxWords, const std::string& sharedWorkspace) {
    std::string road;
    for (const auto& word : sandboxWords)
        road += shellQuoted(word) + " ";
    return "#!/bin/sh\n"
           "# The shell tabs' git: in the shared workspace, git as the sandbox account (the agent's\n"
           "# settings, attributes and hooks name the programs git runs there); elsewhere the system's git.\n"
           "workspace=" +
           shellQuoted(sharedWorkspace) +
           "\n"
           "resolved=$(cd \"$workspace\" 2>/dev/null && pwd -P)\n"
           "here=$(pwd -P 2>/dev/null)\n"
           "sandboxed=false\n"
           "for root in \"$workspace\" \"$resolved\"; do\n"
           "  [ -n \"$root\" ] || continue\n"
           "  case \"$here/\" in \"$root\"/*) sandboxed=true ;; esac\n"
           "done\n"
           "[ -n \"${GIT_DIR-}${GIT_WORK_TREE-}\" ] && sandboxed=true\n"
           // git's own options before the command, each with the word it takes, as git reads them: a
           // word misread as the command would end the scan before a later -C. One git does not know
           // ends git with an error; here it takes the sandbox road all the same.
           "skip=false\n"
           "for word in \"$@\"; do\n"
           "  if $skip; then skip=false; continue; fi\n"
           "  case \"$word\" in\n"
           "    -C|--git-dir|--work-tree) sandboxed=true; skip=true ;;\n"
           "    --git-dir=*|--work-tree=*) sandboxed=true ;;\n"
           "    -c|--config-env|--namespace|--super-prefix|--shallow-file) skip=true ;;\n"
           "    --config-env=*|--namespace=*|--super-prefix=*|--exec-path|--exec-path=*|--list-cmds=*) ;;\n"
           "    -p|--paginate|-P|--no-pager|--bare|--no-replace-objects) ;;\n"
           "    --literal-pathspecs|--no-literal-pathspecs|--glob-pathspecs|--noglob-pathspecs) ;;\n"
           "    --icase-pathspecs|--no-optional-locks|--html-path|--man-path|--info-path) ;;\n"
           "    -h|--help|-v|--version) break ;;\n"
           "    -*) sandboxed=true; break ;;\n"
           "    *) break ;;\n"
           "  esac\n"
           "done\n"
           "$skip && sandboxed=true\n"
           "if $sandboxed; then\n"
           // A session of its own: without the tab's terminal as its controlling one, nothing there
           // can push keys into the user's shell (TIOCSTI) for it to run once git ends.
           "  exec " +
           road +
           // The runner starts every command in the sandbox home, so git is taken back to this
           // folder there (staying in the home where the sandbox cannot see it, as for a -C elsewhere).
           "/usr/bin/setsid --wait /bin/sh -c 'cd \"$1\" 2>/dev/null; shift; exec \"$@\"' sh \"$here\" "
           // The road's clean environment drops what points git at a repository; those two go on.
           "/usr/bin/env \"TERM=${TERM:-dumb}\" "
           "${GIT_DIR+\"GIT_DIR=$GIT_DIR\"} ${GIT_WORK_TREE+\"GIT_WORK_TREE=$GIT_WORK_TREE\"} "
           "GIT_CONFIG_COUNT=1 "
           "GIT_CONFIG_KEY_0=safe.directory "
           "'GIT_CONFIG_VALUE_0=*' /usr/bin/git \"$@\"\n"
           "fi\n"
           "exec /usr/bin/git \"$@\"\n";
}

std::string install(const std::string& folder, std::string_view text) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        failed("Could not make " + folder);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        failed("Could not look at " + folder);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw std::runtime_error(folder + " is not a folder of this account's");
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        failed("Could not make " + folder + " private");
    std::string temporary = folder + "/.git-XXXXXX";
    int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        failed("Could not write into " + folder);
    try {
        writeAll(descriptor, text, temporary);
        if (::fchmod(descriptor, 0700) != 0)
            failed("Could not make " + temporary + " a program");
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(descriptor);
    if (::rename(temporary.c_str(), (folder + "/git").c_str()) != 0) {
        auto error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        failed("Could not put the shell tabs' git into " + folder);
    }
    return folder;
}

} // namespace corvanta::shellgit
