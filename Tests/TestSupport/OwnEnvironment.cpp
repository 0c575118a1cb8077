#include "TestSupport/OwnEnvironment.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::testing {

namespace {

std::string& ownFolder() {
    static std::string folder;
    return folder;
}

// A folder of this account that no one else can write, or empty: a folder of that name someone else
// made is not one to put a home in.
std::string privateFolder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0)
        return {};
    return path;
}

// CTest's folder for the run, which the run's end removes.
std::string runFolder() {
    const char* named = std::getenv("CORVANTA_TEST_RUN_FOLDER");
    return named && *named == '/' ? privateFolder(named) : std::string();
}

// A program run without CTest keeps its folder in one of the account's own under the temporary
// folder (short, as the run's folder), named after its process: a program killed or crashed leaves its folder
// there, and the next one removes the folders of processes that are gone.
std::string accountFolder() {
    const auto path =
        (std::filesystem::temp_directory_path() / ("cvo-" + std::to_string(::geteuid()))).string();
    ::mkdir(path.c_str(), 0700);
    return privateFolder(path);
}

void removeFoldersOfEndedProcesses(const std::string& parent) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const auto name = entry.path().filename().string();
        const auto dash = name.find('-');
        if (dash == 0 || dash == std::string::npos || name.find_first_not_of("0123456789") != dash)
            continue;
        const auto pid = static_cast<pid_t>(std::stol(name.substr(0, dash)));
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

std::string makeFolderUnder(const std::string& parent) {
    std::string pattern = parent + "/" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder under " + parent);
    return pattern;
}

// Skipped tests say why on the output, one line each, which `make test` gathers after the run. Read
// at the test's end: while a result is being added, GoogleTest holds the lock that asking for the
// current test takes.
class SkipReasonPrinter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const auto* result = test.result();
        if (!result || !result->Skipped())
            return;
        std::string reason;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (const auto& part = result->GetTestPartResult(i); part.skipped())
                reason += part.message();
        for (auto& c : reason)
            if (c == '\n')
                c = ' ';
        std::printf("Skipped %s.%s: %s\n", test.test_suite_name(), test.name(),
                    reason.empty() ? "(no reason given)" : reason.c_str());
        std::fflush(stdout);
    }
};

} // namespace

std::vector<std::pair<std::string, std::string>> ownEnvironmentVariables(const std::string& folder) {
    std::string name = std::filesystem::path(folder).filename().string();
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    return {
        {"HOME", folder + "/home"},
        {"CORVANTA_HOME_DIRECTORY", folder + "/home"},
        {"XDG_CONFIG_HOME", folder + "/config"},
        {"XDG_DATA_HOME", folder + "/data"},
        {"XDG_CACHE_HOME", folder + "/cache"},
        {"XDG_STATE_HOME", folder + "/state"},
        {"XDG_RUNTIME_DIR", folder + "/runtime"},
        // The temporary folder is the own folder itself: sockets lie below it, and their paths must
        // stay within the 108 bytes a socket's name may have, and terminal rows show whole paths.
        {"TMPDIR", folder},
        {"CORVANTA_USERS_DIRECTORY", folder + "/users"},
        {"CORVANTA_PERFORMANCE_LOG_DIRECTORY", folder + "/performance"},
        {"CORVANTA_LOGIN_NAME", "corvanta-test-" + name},
    };
}

std::vector<std::string> machineOnlyVariables() {
    // The performance log's switch in the environment would turn the test's own log on; the user's
    // terminal-server session would be taken for the test's.
    return {"CORVANTA_PERFORMANCE_LOG", "TMUX", "TMUX_PANE", "SV_SESSION_ID", "SHARED_WORKSPACE"};
}

void makeOwnFolders(const std::string& folder) {
    for (const auto& [name, value] : ownEnvironmentVariables(folder))
        if (value.starts_with(folder)) {
            std::filesystem::create_directories(value);
            std::filesystem::permissions(value, std::filesystem::perms::owner_all);
        }
}

void takeOwnEnvironment() {
    // A program a test starts from its own executable (a child benchmark, a death test) keeps the
    // folder of the process that started it.
    if (const char* inherited = std::getenv("CORVANTA_OWN_FOLDER");
        inherited && *inherited == '/' && std::filesystem::is_directory(inherited))
        return;
    auto parent = runFolder();
    if (parent.empty())
        parent = accountFolder();
    if (parent.empty())
        throw std::runtime_error("no private folder for the tests' own folders under the temporary folder");
    removeFoldersOfEndedProcesses(parent);
    const auto folder = makeFolderUnder(parent);
    makeOwnFolders(folder);
    for (const auto& [name, value] : ownEnvironmentVariables(folder))
        ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& name : machineOnlyVariables())
        ::unsetenv(name.c_str());
    ::setenv("CORVANTA_OWN_FOLDER", folder.c_str(), 1);
    ownFolder() = folder;
}

void removeOwnFolder() {
    if (ownFolder().empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(ownFolder(), ignored);
    ownFolder().clear();
}

void listSkipReasons() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReasonPrinter);
}

} // namespace corvanta::testing
