#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "PRFeature/Model/PullRequestsModel.h"
#endif
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class UserDefaults;

// The composer of the pull-request tab: with no pull request it composes a new one for the listed
// branch, with one it edits that pull request's title and body.
class PullRequestCreateForm : public QWidget {
    Q_OBJECT
public:
    // What the form reads beside its model; all outlive it.
    struct Environment {
        UserDefaults* defaults = nullptr; // fonts
        // Asks before typed text is replaced; empty asks with a message box.
        std::function<bool(const QString& title, const QString& text)> confirm{};
    };

    PullRequestCreateForm(std::shared_ptr<PullRequestsModel> model, std::optional<PullRequestSummary> editing,
                          Environment environment, QWidget* parent = nullptr);

private:
    std::shared_ptr<PullRequestsModel> model_;
    std::optional<PullRequestSummary> editing_;
    Environment environment_;
};

} // namespace corvanta
