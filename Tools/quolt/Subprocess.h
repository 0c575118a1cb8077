#pragma once

// Child processes of the server tool: run to the end with captured output, or kept running with pipes.

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvanta::quolt {

struct RunResult {
    int status = -1; // exit status, or 128 + signal; -1 when the program could not start
    std::string output;
    std::string errors;
    bool succeeded() const { return status == 0; }
};

// Runs `arguments` (looked up on PATH) with `input` on standard input and waits for it.
RunResult runProcess(const std::vector<std::string>& arguments, std::string_view input = {});

// A running child whose standard input and output are pipes; standard error is inherited.
struct PipedChild {
    pid_t pid = -1;
    int input = -1;  // writing end of the child's standard input
    int output = -1; // reading end of the child's standard output
};

// Starts the child; it gets SIGTERM when this process dies, so it never outlives us unnoticed.
PipedChild spawnPiped(const std::vector<std::string>& arguments);

// Closes both pipes and reaps the child: a tmux client detaches when they close; one stuck in a write
// is terminated, and killed if even that does not end it. Never waits long.
void endChild(PipedChild& child);

// Writes everything, retrying short writes; false when the reader has gone.
bool writeAll(int fd, std::string_view bytes);

} // namespace corvanta::quolt
