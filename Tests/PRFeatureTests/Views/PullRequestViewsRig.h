#pragma once

// What the pull-request views need around them in a test: settings in memory, an error log, and a link
// opener whose desktop records what it was asked to open, with a switch for the Ctrl key.

#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "PRFeature/Views/PullRequestRowView.h"

#include <QApplication>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::testing {

struct PullRequestViewsRig {
    QApplication& app = application();
    InMemoryUserDefaults defaults;
    ErrorLog log;
    bool ctrlHeld = false;
    std::vector<std::string> externallyOpened;
    LinkOpener links{defaults, log, desktop()};

    DesktopActions desktop() {
        DesktopActions actions;
        actions.isCommandHeld = [this] { return ctrlHeld; };
        actions.openUrl = [this](const QUrl& url) {
            externallyOpened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        };
        actions.startDetached = [this](const std::string& program, const std::vector<std::string>&) {
            externallyOpened.push_back(program);
        };
        return actions;
    }

    PullRequestRowView::Environment environment() { return {&defaults, &links}; }

    // The link last sent to the built-in browser tab, and how many were sent.
    std::optional<std::string> browserAddress() const {
        return defaults.string(UtilityTabTarget::addressKey);
    }
    std::int64_t browserRequests() const {
        auto value = defaults.object(UtilityTabTarget::requestKey);
        return value && value->is_number_integer() ? value->get<std::int64_t>() : 0;
    }
};

inline PullRequestSummary pullRequest(std::int64_t number,
                                      std::string title = "Teach the parser about tabs") {
    PullRequestSummary summary;
    summary.number = number;
    summary.title = std::move(title);
    summary.url = "https://github.com/acme/widgets/pull/" + std::to_string(number);
    summary.headBranch = "feature/parser-tabs-" + std::to_string(number);
    summary.baseBranch = "main";
    summary.author = "octocat";
    return summary;
}

// Lays out a widget at a width, as a window of its own would.
inline void layOut(QWidget& widget, int width, int height) {
    widget.resize(width, height);
    widget.show();
    widget.ensurePolished();
    if (widget.layout())
        widget.layout()->activate();
}

} // namespace corvanta::testing
