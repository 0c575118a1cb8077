/*
 * Compares a sandbox profile's text with the rules parsed from it, and those rules with the bwrap
 * command line built from them. Parsing yields either a profile or a text naming the fault, so the
 * tests ask which one they hold before reading it. The order of the rules passes unchanged from
 * the text through the vector to the options. Nothing here starts a sandbox; both steps are
 * compared as plain values.
 */
#include "sandbox/BubblewrapCommand.h"
#include "sandbox/SandboxProfile.h"

#include <gtest/gtest.h>

namespace corvanta::sandbox {
namespace {

using Kind = SandboxRule::Kind;

TEST(SandboxProfileTest, ReadsEveryRuleInOrderSkippingCommentsAndBlankLines) {
    // The empty rule is indented and ends in a carriage return, and both are stripped, while the
    // blank inside the writable path survives: a path runs to the end of its line.
    auto parsed = SandboxProfile::parse("# the sandbox of sandvault-ann\n"
                                        "\n"
                                        "read-only /\n"
                                        "  empty /home\r\n"
                                        "writable /home/Shared/sv-ann folder\n"
                                        "set TMUX_TMPDIR /home/sandvault-ann/.tmux\n"
                                        "set EMPTY\n");
    // The message after << is evaluated only on failure, when the string is what the variant
    // holds; on success std::get would throw.
    ASSERT_TRUE(std::holds_alternative<SandboxProfile>(parsed)) << std::get<std::string>(parsed);
    // A path rule leaves the third field empty. A set rule puts the name second and the value
    // third, and a name alone means an empty value, not a fault.
    EXPECT_EQ(std::get<SandboxProfile>(parsed).rules,
              (std::vector<SandboxRule>{{Kind::readOnly, "/", ""},
                                        {Kind::empty, "/home", ""},
                                        {Kind::writable, "/home/Shared/sv-ann folder", ""},
                                        {Kind::set, "TMUX_TMPDIR", "/home/sandvault-ann/.tmux"},
                                        {Kind::set, "EMPTY", ""}}));
}

TEST(SandboxProfileTest, RefusesTheFirstFaultyLineNamingIt) {
    struct Case {
        std::string text;
        std::string fault;
    };
    for (const auto& [text, fault] : std::vector<Case>{
             {"read-only /\nmount /home\n",
              "line 2: unknown rule \"mount\" (expected read-only, writable, empty or set)"},
             {"writable home\n", "line 1: the path home is not absolute"},
             {"writable\n", "line 1: a path is missing"},
             {"writable /home/../etc\n", "line 1: the path /home/../etc holds \".\" or \"..\""},
             {"empty /tmp/.\n", "line 1: the path /tmp/. holds \".\" or \"..\""},
             {"writable /home/a\x01b\n", "line 1: the path holds a control character"},
             {"set 1X y\n", "line 1: \"1X\" is not a variable name"},
             {"set A=B y\n", "line 1: \"A=B\" is not a variable name"},
         }) {
        auto parsed = SandboxProfile::parse(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_EQ(std::get<std::string>(parsed), fault);
    }
}

TEST(BubblewrapCommandTest, KeepsTheRuleOrderAndEndsWithPrivateDevProcAndProcessesBeforeTheCommand) {
    // bwrap applies mounts in the order given: the empty /home hides what the read-only root shows
    // there, and the writable folder is then laid over it. The other way round, /home would cover
    // the folder.
    SandboxProfile profile{{{Kind::readOnly, "/", ""},
                            {Kind::empty, "/home", ""},
                            {Kind::writable, "/home/sandvault-ann", ""},
                            {Kind::set, "TMUX_TMPDIR", "/home/sandvault-ann/.tmux"}}};
    // A bind names its path twice, as source and as destination, while a tmpfs has no source and
    // takes one path.
    const std::vector<std::string> rules{"/usr/bin/bwrap",
                                         "--ro-bind",
                                         "/",
                                         "/",
                                         "--tmpfs",
                                         "/home",
                                         "--bind",
                                         "/home/sandvault-ann",
                                         "/home/sandvault-ann",
                                         "--setenv",
                                         "TMUX_TMPDIR",
                                         "/home/sandvault-ann/.tmux",
                                         "--dev",
                                         "/dev",
                                         "--proc",
                                         "/proc",
                                         "--unshare-pid"};
    auto with = [&](std::vector<std::string> tail) {
        auto words = rules;
        words.insert(words.end(), tail.begin(), tail.end());
        return words;
    };
    // A command's processes end with it; the terminal server's sandbox outlives the runner.
    EXPECT_EQ(bubblewrapCommand(profile, {"/bin/zsh", "-c", "echo 'a b'"}),
              with({"--die-with-parent", "--", "/bin/zsh", "-c", "echo 'a b'"}));
    // A folder adds --chdir just before the "--", which ends bwrap's own options so that the words
    // after it belong to the command.
    EXPECT_EQ(bubblewrapCommand(profile, {"/bin/zsh"}, SandboxLifetime::command, "/home/sandvault-ann"),
              with({"--die-with-parent", "--chdir", "/home/sandvault-ann", "--", "/bin/zsh"}));
    // The detached lifetime differs only in lacking --die-with-parent.
    EXPECT_EQ(bubblewrapCommand(profile, {"keeper"}, SandboxLifetime::detached, "/home/sandvault-ann"),
              with({"--chdir", "/home/sandvault-ann", "--", "keeper"}));
}

} // namespace
} // namespace corvanta::sandbox
