// A fresh agent pane in the main window shows the agent's output from its first line: the real quolt
// on a private tmux socket, the sudo stand-in, an agent stand-in whose first line is longer than the
// pane is wide, and real git.

#include "AppTests/Support/LiveSessionFixture.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/AgentTerminalView.h"
#include "Window/PrimaryColumn.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class AgentFirstLineLive : public LiveSessionFixture {
protected:
    AgentTerminalView* terminalOf(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column ? qobject_cast<AgentTerminalView*>(column->pane()) : nullptr;
    }
    // Asks the private tmux server about the pane.
    std::string tmux(std::vector<std::string> words) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "tmux"))
            if (entry.is_socket()) {
                words.insert(words.begin(), {"tmux", "-S", entry.path().string()});
                return FoundationProcessRunner().run(words, std::nullopt, {}).standardOutput;
            }
        return {};
    }
};

std::vector<std::string> visibleRows(const PaneTerminalView& view) {
    std::vector<std::string> rows;
    for (const auto& row : view.snapshot().visibleRows)
        rows.push_back(row.text);
    return rows;
}

std::string joined(const std::vector<std::string>& rows, const char* between = "\n") {
    std::string text;
    for (const auto& row : rows)
        text += row + between;
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST_F(AgentFirstLineLive, AFreshPaneShowsTheAgentsFirstWrappedLineAtItsTop) {
    // Thirty words: wider than the pane, and than the view, so the line wraps over several rows, and
    // more rows once the pane takes the view's narrower width.
    std::string words;
    for (int index = 0; index < 30; ++index)
        words += (index ? " word-" : "word-") + std::to_string(100 + index) + "-abc";
    const std::string firstLine = "agent-first " + words;
    writeAgent("if [ \"$1\" != --version ]; then\nprintf '%s\\n' '" + firstLine +
               "'\necho agent-second-line\nfi\n");
    const auto path = launch("topic");
    auto row = read(path);
    ASSERT_TRUE(row && row->session && row->session->paneID);
    const std::string pane = *row->session->paneID;

    dashboard().setSelection(*row);
    AgentTerminalView* terminal = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            terminal = terminalOf(path);
            return terminal && terminal->pane() &&
                   joined(visibleRows(*terminal->pane()->terminal())).find("agent-second-line") !=
                       std::string::npos;
        },
        60000));
    auto* shown = terminal->pane()->terminal();
    // The picture drawn once the pane has the view's size holds the whole first line, row after row.
    ASSERT_TRUE(processEventsUntil(
        [&] { return joined(visibleRows(*shown), "").find(firstLine) != std::string::npos; }, 20000))
        << "the view:\n"
        << joined(visibleRows(*shown)) << "the pane:\n"
        << tmux({"capture-pane", "-p", "-S", "-", "-t", pane});

    // The pane has the view's size, and the view starts where the pane's output starts.
    EXPECT_EQ(tmux({"display-message", "-p", "-t", pane, "#{pane_width}x#{pane_height}"}),
              std::to_string(shown->columns()) + "x" + std::to_string(shown->rows()) + "\n");
    const std::string everything = tmux({"capture-pane", "-p", "-S", "-", "-t", pane});
    EXPECT_EQ(trimmed(visibleRows(*shown).front()), everything.substr(0, everything.find('\n')))
        << "the view:\n"
        << joined(visibleRows(*shown)) << "the pane:\n"
        << everything;
    savePictures(window(), "AgentPaneFirstLine", {shown});
}

} // namespace
} // namespace corvanta::testing
