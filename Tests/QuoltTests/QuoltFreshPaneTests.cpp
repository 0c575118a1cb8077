// A fresh pane attached at a narrower width: tmux wraps its lines again with the screen kept at the
// bottom and pushes the first rows into the history; the attach shows the pane from its first row.

#include "QuoltFixture.h"
#include "quolt/ControlMode.h"

namespace corvanta::testing {
namespace {

using QuoltFreshPaneTests = QuoltFixture;

// The text the last picture in `bytes` draws on `row` (from 1), up to the next escape; empty when the
// last picture draws nothing there.
std::string pictureRow(const std::string& bytes, int row) {
    size_t picture = bytes.rfind("\x1b[H\x1b[2J");
    if (picture == std::string::npos)
        return {};
    std::string at = "\x1b[" + std::to_string(row) + ";1H";
    size_t start = bytes.find(at, picture);
    if (start == std::string::npos)
        return {};
    start += at.size();
    return bytes.substr(start, bytes.find('\x1b', start) - start);
}

TEST_F(QuoltFreshPaneTests, ANarrowerAttachShowsTheFirstRowsAndFollowsTheProgramsPlacing) {
    startServer();
    std::string pane = createWorkspace(); // 120 columns
    std::string words;
    for (int index = 0; index < 30; ++index)
        words += " word-" + std::to_string(100 + index) + "-abc";
    writeScript("long", "printf '%s\\n' 'first-row" + words + "'\n");
    // It waits after placing its text: the shell's next prompt clears the screen from the top, which
    // tmux scrolls into the history, and the picture would race it.
    writeScript("home", "printf '\\033[Hplaced-at-top'\nread line\n");
    ok({"pane", "run", pane, "long"});
    ASSERT_TRUE(eventually([&] { return screen(pane).find("word-129-abc") != std::string::npos; }));

    AttachClient client(pane);
    ASSERT_TRUE(client.sees("word-129-abc"));
    client.bytes.clear();
    client.send(QuoltTerminal::resizeCommand(40, 30));
    // At 40 columns the line takes ten rows, below the command that printed it.
    ASSERT_TRUE(client.readUntil([&] {
        return pictureRow(client.bytes, 1) == "$ long" &&
               pictureRow(client.bytes, 2) == "first-row word-100-abc word-101-abc word";
    })) << client.bytes;
    int above = std::stoi(tmux({"display", "-p", "-t", pane, "#{history_size}"}));
    ASSERT_GT(above, 0) << "tmux kept the rows on its screen";

    // The program puts text at the top of its screen: the reader's top row is in tmux's history, so the
    // text comes in a new picture, on the row where tmux has it.
    client.bytes.clear();
    ok({"pane", "run", pane, "home"});
    ASSERT_TRUE(client.readUntil([&] {
        return pictureRow(client.bytes, above + 1).rfind("placed-at-top", 0) == 0;
    })) << client.bytes;
    EXPECT_EQ(client.bytes.find("\x1b[Hplaced-at-top"), std::string::npos);
}

TEST(PlacesByScreenPosition, TellsOutputThatMovesByScreenRowFromOutputThatFlows) {
    struct Case {
        std::string output;
        bool places;
    };
    std::vector<Case> cases{
        {"plain text\r\n", false},
        {"\x1b[2K\x1b[1A\x1b[G\x1b[31mred\x1b[0m\x1b[?25l", false}, // line erase, up, column, colour
        {"\x1b[H", true},
        {"\x1b[12;4Hx", true},
        {"\x1b[5d", true},
        {"\x1b[2J", true},
        {"\x1b[3;20r", true},
        {"\x1b[6n", true},
        {"\x1bM", true},
        {"\x1b"
         "c",
         true},
        {"cut \x1b[12", true},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(quolt::placesByScreenPosition(entry.output), entry.places) << entry.output;
}

} // namespace
} // namespace corvanta::testing
