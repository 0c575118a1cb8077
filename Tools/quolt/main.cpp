// quolt: the terminal-session server. Sessions live in a tmux server per QUOLT_SESSION; every command
// but the attach stream and the agent wait is a short-lived client of it.

#include "quolt/Commands.h"
#include "quolt/GitServer.h"
#include "quolt/PaneHandover.h"

#include <iostream>

using namespace corvanta::quolt;

namespace {

// The raw string is printed as it stands, line breaks and ${...} included. It is separate from the
// dispatch in main, so a command added or renamed there has to be changed here by hand.
const char* const helpText = R"(usage: quolt COMMAND ...

Keeps terminal sessions in a tmux server of their own: one server per QUOLT_SESSION (or per
configuration folder, ${XDG_CONFIG_HOME:-$HOME/.config}/quolt, when QUOLT_SESSION is not set),
a workspace per tmux window, a pane per tmux pane.

  quolt server                         start the server (returns once it runs)
  quolt server reload-config           read config.toml again
  quolt api snapshot                   JSON of all workspaces and panes; fails when no server runs
  quolt workspace create --cwd DIR --label NAME [--env K=V]... [--no-focus]
                                       new workspace; JSON naming its root pane
  quolt workspace close WORKSPACE      close a workspace and its panes
  quolt pane run PANE LINE             run a shell line in the pane
  quolt pane send-text PANE TEXT       type text into the pane
  quolt pane process-info --pane PANE  JSON of the pane's shell and foreground processes
  quolt pane read PANE --source recent-unwrapped --lines N --format text
                                       the pane's last N lines
  quolt agent wait PANE --until STATUS [--until STATUS]... [--timeout MS]
                                       exit 0 once the pane's agent status is one of STATUS
  quolt agent prompt PANE TEXT         deliver TEXT to the pane's agent as one prompt
  quolt agent set PANE STATUS [--agent NAME]
  quolt agent set PANE --clear         declare (or forget) the pane's agent and status; the
                                       declaration holds while the same program keeps the pane
  quolt terminal session control PANE --takeover
                                       attach: JSON lines both ways (terminal.frame and
                                       terminal.closed out; terminal.input, terminal.resize and
                                       terminal.scroll in)
  quolt terminal session handover SOCKET N
                                       run by tmux for an attach: passes the pane's
                                       pipe to it
  quolt git server WORKSPACE           run by the application as this account: runs its git
                                       work in the shared workspace, framed requests on
                                       standard input

Agent statuses: working, idle, done, blocked.
)";

// Compares whole words from the front and ignores what follows: {"server"} matches both "server"
// and "server reload-config", but not "servers".
bool starts(const Words& words, std::initializer_list<const char*> prefix) {
    // Without this check the loop below would read past the end of a shorter command line.
    if (words.size() < prefix.size())
        return false;
    size_t i = 0;
    for (const char* word : prefix)
        if (words[i++] != word)
            return false;
    return true;
}

// The count is the length of the prefix that starts() has just matched, so it cannot exceed the
// number of words. "pane run %3 ls" with count 2 leaves "%3" and "ls".
Words after(const Words& words, size_t count) {
    return Words(words.begin() + static_cast<long>(count), words.end());
}

} // namespace

// Picks a handler by the leading words and returns its result as the exit status. Help asked for
// gives 0, no command or an unknown one gives 2, and an exception caught below gives 1.
int main(int argc, char** argv) {
    Words words(argv + 1, argv + argc);
    // The emptiness test comes first, as words[0] exists only after it. Just the first word is
    // looked at, so "quolt pane --help" goes on to the unknown command answer.
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        std::cout << helpText;
        return words.empty() ? 2 : 0;
    }
    try {
        // Run by tmux, with tmux's environment: it needs nothing of the server's.
        if (starts(words, {"terminal", "session", "handover"}))
            return handOver(after(words, 3));
        // Started by the application with a clean environment: it needs nothing of a server.
        if (starts(words, {"git", "server"}))
            return serveGit(after(words, 2));
        // Shared by the handlers below. It is made inside the try, so an exception from here is
        // reported like one from a command.
        TmuxServer server = TmuxServer::fromEnvironment();
        // Has to be tested before the bare "server" below, which matches these words too and would
        // hand "reload-config" to runServer as an argument.
        if (starts(words, {"server", "reload-config"}))
            return reloadConfig(server, after(words, 2));
        if (starts(words, {"server"}))
            return runServer(server, after(words, 1));
        // From here on no prefix is the beginning of another, so the order of these tests does not
        // matter.
        if (starts(words, {"api", "snapshot"}))
            return apiSnapshot(server, after(words, 2));
        if (starts(words, {"workspace", "create"}))
            return createWorkspace(server, after(words, 2));
        if (starts(words, {"workspace", "close"}))
            return closeWorkspace(server, after(words, 2));
        if (starts(words, {"pane", "run"}))
            return runInPane(server, after(words, 2));
        if (starts(words, {"pane", "process-info"}))
            return paneProcessInfo(server, after(words, 2));
        if (starts(words, {"pane", "send-text"}))
            return sendText(server, after(words, 2));
        if (starts(words, {"pane", "read"}))
            return readPane(server, after(words, 2));
        if (starts(words, {"agent", "wait"}))
            return waitForAgent(server, after(words, 2));
        if (starts(words, {"agent", "prompt"}))
            return promptAgent(server, after(words, 2));
        if (starts(words, {"agent", "set"}))
            return setAgentStatus(server, after(words, 2));
        // The count passed to after() has to equal the prefix length, three here; with 2 the
        // handler would get "control" as its first word.
        if (starts(words, {"terminal", "session", "control"}))
            return controlSession(server, after(words, 3));
        std::string command;
        for (const auto& word : words)
            command += (command.empty() ? "" : " ") + word;
        std::cerr << "quolt: unknown command: " << command << " (see quolt --help)" << std::endl;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "quolt: " << error.what() << std::endl;
        return 1;
    }
}
