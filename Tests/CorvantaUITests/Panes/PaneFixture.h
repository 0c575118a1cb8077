#pragma once

// An agent or shell pane on fake channels, a hand-moved clock and a private error log.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/Panes/TerminalRepresentable+Coordinator.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/StalledPaneOverlay.h"
#include "CorvantaUITests/Support/FakeClock.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "CorvantaUITests/Terminal/TerminalTestSupport.h"
#include "FakeTerminalChannel.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace corvanta::testing {

// Runs what is queued on the event loop: flushes, frame observations, stops.
inline void settle() {
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// The visible rows of a terminal view, each ended by a line feed.
inline std::string screenText(const PaneTerminalView& view) {
    std::string text;
    for (const auto& row : view.snapshot().visibleRows)
        text += row.text + "\n";
    return text;
}

class PaneFixture : public ::testing::Test {
protected:
    PaneFixture() { application(); }

    TerminalPaneServices services() {
        return {&errors, [this](const std::string& link) { opened.push_back(link); }, channels.factory(),
                clock.scheduler()};
    }

    // An agent pane of the given size (none: zero), shown, with its events handled.
    std::unique_ptr<TerminalPaneView> agentPane(QSize size = {640, 384}, std::vector<std::string> command = {
                                                                             "quolt", "attach", "%1"}) {
        auto pane = std::make_unique<TerminalPaneView>(std::move(command), true, true, std::nullopt, nullptr,
                                                       nullptr, nullptr, 0, observable, services());
        pane->resize(size);
        pane->show();
        settle();
        return pane;
    }

    // Spawns the pane's newest client and lets the pane draw `bytes` through it.
    FakeTerminalChannel& attached(const std::string& bytes = {}) {
        auto& channel = channels.last();
        channel.spawn();
        if (!bytes.empty())
            channel.frame(bytes);
        return channel;
    }

    std::vector<std::string> errorTexts(bool isError = true) const {
        std::vector<std::string> texts;
        for (const auto& entry : errors.entries())
            if (entry.isError == isError)
                texts.push_back(entry.message);
        return texts;
    }

    InMemoryUserDefaults defaults;
    ObservableDefaults observable{defaults};
    ErrorLog errors;
    FakeClock clock;
    FakeChannels channels;
    std::vector<std::string> opened;
};

} // namespace corvanta::testing
