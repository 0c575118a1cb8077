// "trace-probe PID": tries to attach to the process as a debugger would, and says "attached" (and
// lets it go again) or "refused: <reason>"; then tries to open its memory for reading and writing,
// and says "memory opened" or "memory refused: <reason>".

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trace-probe PID\n");
        return 2;
    }
    pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) {
        std::printf("refused: %s\n", std::strerror(errno));
    } else {
        int status = 0;
        waitpid(pid, &status, 0);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        std::printf("attached\n");
    }
    std::string memory = "/proc/" + std::to_string(pid) + "/mem";
    int descriptor = open(memory.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        std::printf("memory refused: %s\n", std::strerror(errno));
    } else {
        close(descriptor);
        std::printf("memory opened\n");
    }
    return 0;
}
