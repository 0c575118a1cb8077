/*
 * Translates a sandbox profile into a bubblewrap command line: an option group for each rule, then
 * the fixed options, then the command itself. It only builds the words and runs nothing.
 */
#include "sandbox/BubblewrapCommand.h"

namespace corvanta::sandbox {

std::vector<std::string> bubblewrapCommand(const SandboxProfile& profile,
                                           const std::vector<std::string>& command, SandboxLifetime lifetime,
                                           const std::optional<std::string>& directory) {
    std::vector<std::string> words{bubblewrapPath};
    for (const auto& rule : profile.rules) {
        switch (rule.kind) {
        case SandboxRule::Kind::readOnly:
            // The path is given twice, as source and as target, so it appears inside where it is
            // outside.
            words.insert(words.end(), {"--ro-bind", rule.path, rule.path});
            break;
        case SandboxRule::Kind::writable:
            words.insert(words.end(), {"--bind", rule.path, rule.path});
            break;
        case SandboxRule::Kind::empty:
            words.insert(words.end(), {"--tmpfs", rule.path});
            break;
        case SandboxRule::Kind::set:
            words.insert(words.end(), {"--setenv", rule.path, rule.value});
            break;
        }
    }
    // Placed after the rules, so a rule for a parent such as "/" cannot cover these mounts.
    words.insert(words.end(), {"--dev", "/dev", "--proc", "/proc", "--unshare-pid"});
    if (lifetime == SandboxLifetime::command)
        words.push_back("--die-with-parent");
    if (directory)
        words.insert(words.end(), {"--chdir", *directory});
    // Ends bubblewrap's own options: a word such as "--bind" after it belongs to the command.
    words.push_back("--");
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

} // namespace corvanta::sandbox
