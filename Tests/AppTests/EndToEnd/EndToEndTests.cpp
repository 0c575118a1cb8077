// The working window from a new repository to a live agent and back, driven through its widgets and
// keys: the application built from its own dependencies over a temporary home, a real sandbox under a
// throwaway account (the real terminal server inside it), the agent stand-in on the sandbox user's
// PATH, the gh stand-in on the host's, and a recording notification peer on a private session bus.
// The repository and the prompt carry a space, quotes and non-ASCII letters all the way.

#include "AppTests/Support/SandboxedAppFixture.h"
#include "CorvantaUITests/Support/Snapshot.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// A space, both quotes and letters outside ASCII, in the folder and in the prompt.
const std::string repositoryName = "Ann's \"Crème\" app";
const QString prompt = QStringLiteral("Fix the \"Öl\" parser's edge case");
const QString typedLine = QStringLiteral("grüße 'o\"k'");

class EndToEnd : public SandboxedAppFixture {
protected:
    // The sandbox user's "claude": says it is ready, echoes one line, then plays the fixtures'
    // stand-in, which reports each hook event and waits for a line at each "pause".
    void installAgentStandIn() {
        installAgent("#!/bin/sh\n"
                     "[ \"${1:-}\" = --version ] && exec \"$HOME/stand-in/bin/claude\" \"$@\"\n"
                     "echo agent-ready-$((6*7))\n"
                     "IFS= read -r line\n"
                     "printf 'agent-heard-%s\\n' \"$line\"\n"
                     "exec \"$HOME/stand-in/bin/claude\" \"$@\"\n",
                     "export CORVANTA_FAKE_HOOK_EVENTS='SessionStart UserPromptSubmit pause "
                     "PermissionRequest pause PostToolUse pause Stop pause'\n");
    }

    void savePictures() {
        auto settle = [] {
            for (int round = 0; round < 5; ++round)
                QCoreApplication::processEvents();
        };
        settle();
        EXPECT_TRUE(window().grab().save(QString::fromStdString(picturePath("EndToEnd-light.png"))));
        // As a dark desktop theme does: the application's palette, not one widget's.
        const auto light = QApplication::palette();
        QApplication::setPalette(darkPalette());
        settle();
        EXPECT_TRUE(window().grab().save(QString::fromStdString(picturePath("EndToEnd-dark.png"))));
        QApplication::setPalette(light);
        settle();
    }
};

TEST_F(EndToEnd, ANewRepositoryToALiveAgentThatNeedsInputFinishesAndIsClosed) {
    installAgentStandIn();
    const auto repository = makeRepository(repositoryName);
    ASSERT_NO_FATAL_FAILURE(startFromTheForm(repository, prompt));

    // A placeholder row stands for the launch, then the agent's own row is listed and selected.
    ASSERT_NO_FATAL_FAILURE(awaitLaunchedRow(repository));
    const auto row = *dashboard().selection();
    const auto path = row.worktree.path;
    const auto name = row.session->name;
    EXPECT_TRUE(path.starts_with(shared + "/worktrees/")) << path;
    EXPECT_NE(name.find("claude"), std::string::npos) << name;
    EXPECT_FALSE(placeholderPath(repository)) << "the placeholder row went";
    ASSERT_NE(sidebar().row(path), nullptr);
    EXPECT_TRUE(sidebar().row(path)->isSelected());

    // The primary column shows the agent's terminal; a typed line reaches the agent.
    ASSERT_TRUE(terminalShows(path, "agent-ready-42")) << terminalText(path);
    typeLine(path, typedLine);
    ASSERT_TRUE(terminalShows(path, "agent-heard-" + typedLine.toStdString())) << terminalText(path);
    savePictures();
    // The session's long name is shortened to the room between the strip's controls, never drawn
    // under them.
    auto* nameLabel = strip(path)->nameLabel();
    EXPECT_EQ(nameLabel->accessibleName().toStdString(), name);
    for (const char* control : {"stateGlyph", "closeSession"}) {
        auto* shown = strip(path)->findChild<QWidget*>(QString::fromLatin1(control));
        ASSERT_NE(shown, nullptr) << control;
        EXPECT_FALSE(nameLabel->geometry().intersects(shown->geometry()))
            << control << " under \"" << nameLabel->text().toStdString() << "\"";
    }

    // Working, then needs input, then working again and done: the row, the strip and the
    // notifications follow, by the application's own readings.
    const QString body = QString::fromStdString(repositoryName + ": " + row.worktree.branch);
    ASSERT_TRUE(follows(path, "play.circle.fill", "Working")) << rowSymbol(path).toStdString();
    typeLine(path, {});
    ASSERT_TRUE(follows(path, "questionmark.circle.fill", "Needs input")) << rowSymbol(path).toStdString();
    EXPECT_TRUE(notified("Agent needs input", body)) << received();
    typeLine(path, {});
    ASSERT_TRUE(follows(path, "play.circle.fill", "Working")) << rowSymbol(path).toStdString();
    typeLine(path, {});
    ASSERT_TRUE(follows(path, "checkmark.circle.fill", "Done")) << rowSymbol(path).toStdString();
    EXPECT_TRUE(notified("Agent finished", body)) << received();

    // Closed from the strip: the server no longer lists the session.
    ASSERT_TRUE(serverLists(name));
    auto* close = strip(path)->findChild<QToolButton*>(QStringLiteral("closeSession"));
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(processEventsUntil([&] { return !serverLists(name); }, sandboxStepBound));
    EXPECT_TRUE(processEventsUntil(
        [&] {
            auto shown = listed(path);
            return shown && !shown->session;
        },
        sandboxStepBound));
    // The pane's stream may end before the pane is taken down, which notes the exit: a note, no error.
    // The only errors say the clone's origin is not recorded, so GitHub was not asked and nothing fetched.
    expectOnlyUnrecordedOriginErrors(repositoryName, repository);
}

} // namespace
} // namespace corvanta::testing
