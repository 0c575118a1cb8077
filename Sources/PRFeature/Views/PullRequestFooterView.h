#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "TerminalUI/Foundation/DesktopActions.h"
#endif
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace corvanta {

class InterfaceStyle;
class LinkOpener;

// The footer under the pull-request tab. So far it carries the controls that copy a pull request's
// open feedback: the Reviews and Checks copy buttons and the "Copy unfiltered feedback" submenu.
class PullRequestFooterView : public QWidget {
    Q_OBJECT
public:
    // What the footer reads beside its model; all outlive it.
    struct Environment {
        UserDefaults* defaults = nullptr; // fonts, "utilityTab" and "pullRequestCacheGeneration"
        LinkOpener* links = nullptr;
        DesktopActions desktop{};            // its isCommandHeld tells a Ctrl-click
        std::function<bool()> isShiftHeld{}; // empty reads the keyboard
    };

    // The face of a copy button: the title alone, or with the copy symbol and the count.
    struct CopyLabel {
        QString plain;               // the title, then " " and the count when there is one
        std::optional<QString> rich; // title, symbol and count as styled text
        bool operator==(const CopyLabel&) const = default;
    };
    // What the copy controls count for a pull request.
    struct CopyCounts {
        std::int64_t reviews = 0; // unresolved GitHub conversations and open local findings
        std::int64_t checks = 0;  // failing check links
        bool offersChecks = false;
        bool operator==(const CopyCounts&) const = default;
    };

    PullRequestFooterView(std::shared_ptr<PullRequestsModel> model, Environment environment,
                          QWidget* parent = nullptr);

    static CopyLabel copyLabel(const QString& title, std::int64_t count, const InterfaceStyle& style);
    CopyCounts copyCounts(const PullRequestSummary& summary) const;
    // The Reviews and Checks buttons side by side.
    QWidget* copyButtons(const PullRequestSummary& summary);
    // "All unresolved reviews" and "Failing CI logs", as a submenu titled "Copy unfiltered feedback".
    QMenu* rawFeedbackMenu(const PullRequestSummary& summary, QWidget* parent);

private:
    bool modifierHeld() const;
    std::shared_ptr<PullRequestsModel> model_;
    Environment environment_;
};

} // namespace corvanta
