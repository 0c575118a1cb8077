// The session strip in the running application against the real quolt: its glyph follows the state
// the server tells, and its close button ends the session's workspace.

#include "AppTests/Support/LiveSessionFixture.h"
#include "AppTests/Support/StripPictures.h"
#include "AppTests/Support/WindowPictures.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/PrimaryColumn.h"
#include "Window/SessionStrip.h"

#include <QImage>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class SessionStripLive : public LiveSessionFixture {
protected:
    SessionStrip* strip(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column ? qobject_cast<SessionStrip*>(column->strip()) : nullptr;
    }
    QString glyph(const std::string& path) {
        auto* shown = strip(path);
        auto* label = shown ? shown->findChild<QWidget*>(QStringLiteral("stateGlyph")) : nullptr;
        return label ? label->accessibleName() : QString();
    }
    // Reads the dashboard again until the row's strip shows the glyph.
    bool showsGlyph(const std::string& path, const QString& label) {
        return processEventsUntil(
            [&] {
                read(path);
                return glyph(path) == label;
            },
            60000);
    }
    // The views of the row's strip a picture of it must show drawn.
    std::vector<QPointer<QWidget>> shownParts(const std::string& path, std::vector<const char*> names) {
        std::vector<QPointer<QWidget>> parts;
        for (const auto* name : names)
            parts.emplace_back(strip(path)->findChild<QWidget*>(QString::fromLatin1(name)));
        return parts;
    }
    void select(const std::string& path) {
        auto row = read(path);
        ASSERT_TRUE(row) << path;
        dashboard().setSelection(*row);
        ASSERT_NE(strip(path), nullptr);
    }
};

TEST_F(SessionStripLive, TheGlyphFollowsTheStateTheServerTells) {
    const auto path = launch("strip");
    select(path);
    const auto paneID = *listed(path)->session->paneID;
    const std::pair<const char*, const char*> states[] = {
        {"working", "Working"}, {"idle", "Idle"}, {"done", "Done"}, {"blocked", "Needs input"}};
    for (const auto& [status, label] : states) {
        ASSERT_EQ(quolt({"agent", "set", paneID, status, "--agent", "claude"}).status, 0) << status;
        ASSERT_TRUE(showsGlyph(path, label)) << status << ": " << glyph(path).toStdString();
        EXPECT_EQ(strip(path)->pulse() != nullptr, std::string(status) == "working");
        savePartPictures(window(), *strip(path), std::string("strip-") + status,
                         shownParts(path, {"agentMark", "stateGlyph", "sessionName", "closeSession"}));
    }

    // The agent ends: the row keeps its strip, with the ended mark and the stop glyph.
    client().typeText("\n", names[path]);
    ASSERT_TRUE(showsGlyph(path, "Exited")) << glyph(path).toStdString();
    EXPECT_EQ(strip(path)->findChild<QWidget*>(QStringLiteral("agentMark"))->accessibleName(),
              "Claude, ended");
    savePartPictures(window(), *strip(path), "strip-finished",
                     shownParts(path, {"agentMark", "stateGlyph", "sessionName"}));

    // A program the server does not take for an agent: running, its activity unknown.
    writeAgent("exec cat\n");
    const auto other = launch("other");
    select(other);
    ASSERT_TRUE(showsGlyph(other, "Undetected")) << glyph(other).toStdString();
    savePartPictures(window(), *strip(other), "strip-undetected", shownParts(other, {"stateGlyph"}));

    // A host directory shows itself, however wide the window.
    const std::string notes = root / "notes";
    std::filesystem::create_directories(notes);
    service().addHostDirectory(notes, Repository{"app", repository(), std::nullopt});
    select(notes);
    EXPECT_EQ(strip(notes)->findChild<QWidget*>(QStringLiteral("closeSession")), nullptr);
    savePartPictures(window(), *strip(notes), "strip-host-directory",
                     shownParts(notes, {"hostIcon", "hostPath"}));
    savePictures(window(), "strip-host-directory-window", shownParts(notes, {"hostPath"}));
    // The columns kept alive behind it must not leave a pixel of the window unpainted: drawn over a
    // colour no view uses, none of it is left.
    QImage drawn(window().size(), QImage::Format_RGB32);
    const QColor unpainted(255, 0, 255);
    drawn.fill(unpainted);
    window().render(&drawn);
    const QRect shown = window().rect();
    int left = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        for (int x = shown.left(); x <= shown.right(); ++x)
            left += drawn.pixelColor(x, y) == unpainted;
    EXPECT_EQ(left, 0) << "pixels left unpainted";
}

TEST_F(SessionStripLive, CloseEndsTheWorkspaceAndLeavesTheRowWithoutASession) {
    const auto path = launch("closing");
    select(path);
    const auto name = names[path];
    ASSERT_TRUE(std::ranges::count(serverSessions(), name));
    const auto before = invoked();

    auto* close = strip(path)->findChild<QToolButton*>(QStringLiteral("closeSession"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(strip(path), nullptr) << "the strip goes at once";
    ASSERT_TRUE(processEventsUntil([&] { return !std::ranges::count(serverSessions(), name); }, 60000));
    // The close's own reading follows the kill; two readings awaited here end after it.
    QCoro::waitFor(dashboard().refresh(std::nullopt, true));
    QCoro::waitFor(dashboard().refresh(std::nullopt, true));
    auto row = listed(path);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->session);
    EXPECT_EQ(strip(path), nullptr);
    EXPECT_TRUE(service().wasIntentionallyClosed(path));
    EXPECT_EQ(invoked(), before) << "nothing resumed it";
    // The pane's stream may end before the pane is taken down, which notes the exit: a note, no error.
    for (const auto& entry : errors().entries())
        EXPECT_FALSE(entry.isError) << entry.message;
}

// The window closing while a close is under way: the close is one of the window's tasks, so waiting
// for them (as quitting does) waits for the session to end, and nothing touches the window after.
TEST_F(SessionStripLive, AWindowClosedDuringACloseWaitsForTheSessionToEnd) {
    const auto path = launch("closing");
    select(path);
    const auto name = names[path];
    ASSERT_TRUE(std::ranges::count(serverSessions(), name));

    strip(path)->findChild<QToolButton*>(QStringLiteral("closeSession"))->click();
    window().close();
    const auto running = view().runningTasks();
    ASSERT_TRUE(processEventsUntil([&] { return *running == 0; }, 60000));
    EXPECT_FALSE(std::ranges::count(serverSessions(), name)) << "the window's tasks ended before the close";
    // The application goes with its window; what the close left must not reach it afterwards.
    app.reset();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace corvanta::testing
