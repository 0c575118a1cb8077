#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare>, which the domain values need
#include "CorvantaDomain/Repositories/StackStanding.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#endif

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace corvanta {

// The strip in a worktree row's detail line that sums up the pull request of the row's branch: its
// number as a link and, while it is open, its checks, conflicts, review decision and unresolved
// conversations; within a stack of two or more, where the row stands. Holds no state and reads
// nothing; its only effect is asking to open a link.
class PullRequestBadge : public QWidget {
    Q_OBJECT
public:
    // Opens a link the badge was pressed for; answers whether it did. Unset, presses open nothing.
    using LinkHandler = std::function<bool(const QUrl&)>;

    // A standing of height below 2 shows nothing of a stack.
    explicit PullRequestBadge(PullRequestSummary pullRequest, StackStanding standing = {},
                              QString stackHelp = {}, QWidget* parent = nullptr);

    const PullRequestSummary& pullRequest() const { return pullRequest_; }
    const StackStanding& standing() const { return standing_; }
    void setStanding(StackStanding standing, QString stackHelp);
    void setLinkHandler(LinkHandler handler) { openLink_ = std::move(handler); }

    // The texts of the items, kept here so that the row and its tests speak the same words.
    static QString numberHelp(const PullRequestSummary& pullRequest);
    static QString checksHelp(const PullRequestSummary& pullRequest);
    static QString conversationsHelp(std::int64_t count);

private:
    void rebuild();
    void checksDot(QHBoxLayout* layout);
    void stateBadges(QHBoxLayout* layout);
    void open(const std::string& link) const;

    PullRequestSummary pullRequest_;
    StackStanding standing_;
    QString stackHelp_;
    LinkHandler openLink_;
    QHBoxLayout* layout_;
};

} // namespace corvanta
