/*
 * Checks the key sequences the command table hands out, once for the plain window and once for a
 * focused terminal. One test compares chosen commands with literal keys in both modes. The other
 * walks the whole table and fails when two commands claim one key in the same mode. Both compare
 * keys as portable text, where a command without a key reads as an empty string.
 */
#include "Menus/CommandTable.h"

#include <gtest/gtest.h>
#include <map>

namespace corvanta::testing {
namespace {

std::string text(const QKeySequence& keys) {
    return keys.toString(QKeySequence::PortableText).toStdString();
}

TEST(CommandTableTest, KeysOutsideAndInsideATerminal) {
    struct Case {
        AppCommand command;
        const char* outside;
        const char* inside;
    };
    const std::vector<Case> cases{
        {AppCommand::newAgentSession, "Ctrl+N", "Ctrl+Shift+N"},
        {AppCommand::clearShell, "Ctrl+K", "Ctrl+Shift+K"},
        {AppCommand::showMessages, "Ctrl+6", "Ctrl+Shift+6"},
        {AppCommand::settings, "Ctrl+,", "Ctrl+Shift+,"},
        // Commands with Shift keep their key inside a terminal.
        {AppCommand::newShell, "Ctrl+Shift+T", "Ctrl+Shift+T"},
        {AppCommand::openRepository, "Ctrl+Shift+O", "Ctrl+Shift+O"},
        {AppCommand::rebaseOnOrigin, "Ctrl+Alt+R", "Ctrl+Alt+Shift+R"},
        // Their Ctrl+Shift form is another command's own key: nothing inside a terminal.
        {AppCommand::findFile, "Ctrl+T", ""},
        {AppCommand::find, "Ctrl+F", ""},
        {AppCommand::findNext, "Ctrl+G", ""},
        {AppCommand::undo, "Ctrl+Z", ""},
        {AppCommand::manageSessions, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(CommandTable::keys(c.command)), c.outside) << CommandTable::entry(c.command).title;
        EXPECT_EQ(text(CommandTable::keys(c.command, true)), c.inside)
            << CommandTable::entry(c.command).title;
    }
    // The hint is in native text, whose spelling depends on the platform, so the expected value is
    // computed instead of written out.
    EXPECT_EQ(CommandTable::hint(AppCommand::push),
              QKeySequence(QStringLiteral("Ctrl+Shift+P")).toString(QKeySequence::NativeText));
    EXPECT_TRUE(CommandTable::hint(AppCommand::manageSessions).isEmpty());
}

// Two commands on one key would make the key do nothing at all.
TEST(CommandTableTest, NoTwoCommandsShareAKey) {
    for (bool inTerminal : {false, true}) {
        // Starts empty for each mode, because one command may hold the same key in both, as
        // newShell does with Ctrl+Shift+T.
        std::map<std::string, std::string> owners;
        for (const auto& entry : CommandTable::entries()) {
            auto keys = text(CommandTable::keys(entry.command, inTerminal));
            // Commands without a key all read as "" and would otherwise count as sharing one.
            if (keys.empty())
                continue;
            // emplace leaves an existing owner in place, so on a clash found->second is the
            // command that took the key first.
            auto [found, isNew] = owners.emplace(keys, std::string(entry.title));
            EXPECT_TRUE(isNew) << keys << ": " << found->second << " and " << entry.title
                               << (inTerminal ? " in a terminal" : "");
        }
    }
}

} // namespace
} // namespace corvanta::testing
