#pragma once

#include "Utility/UtilityLayerFactories.h"
#include "Utility/UtilityTab.h"

#include <QWidget>
#include <functional>

namespace corvanta {

class ErrorsPane;

// The review, editor, pull-request and Messages layers of one selected worktree. The first three are
// made once and kept, hidden while another tab is chosen, so they keep their state across tab
// switches; the Messages pane exists only while its tab is chosen.
class SwitchedUtility : public QWidget {
    Q_OBJECT
public:
    SwitchedUtility(const UtilityLayerFactories& factories, WorktreeItem selected, WorktreeItem reviewTarget,
                    PullRequestsTarget pullRequests, std::function<ErrorsPane*(QWidget* parent)> makeMessages,
                    QWidget* parent = nullptr);

    const WorktreeItem& selected() const { return selected_; }
    const std::string& reviewTargetPath() const { return reviewTargetPath_; }

    // Shows the chosen tab's layer; the shell and browser tabs are not this layer's.
    void setTab(UtilityTab tab);
    // A new review target remakes the review and pull-request layers; the editor stays. The same
    // target with new facts (another branch checked out, new rows) reaches the kept pull-request layer.
    void setTargets(const WorktreeItem& reviewTarget, const PullRequestsTarget& pullRequests);

    QWidget* reviewLayer() const { return review_; }
    QWidget* editorLayer() const { return editor_; }
    QWidget* pullRequestsLayer() const { return pullRequests_; }
    ErrorsPane* messages() const { return messages_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* adopt(QWidget* layer, const char* name);
    void layOut();

    const UtilityLayerFactories& factories_;
    WorktreeItem selected_;
    std::string reviewTargetPath_;
    PullRequestsTarget pullRequestsTarget_;
    std::function<ErrorsPane*(QWidget*)> makeMessages_;
    UtilityTab tab_ = UtilityTab::review;
    QWidget* review_ = nullptr;
    QWidget* editor_ = nullptr;
    QWidget* pullRequests_ = nullptr;
    ErrorsPane* messages_ = nullptr;
};

} // namespace corvanta
