#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "FeedbackFeature/Control/FeedbackControlOperations.h"
#endif

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvanta {

class FeedbackStatusView;
class FileOpener;
class ObservableDefaults;
class ReviewScreenSheets;
class ReviewToolbar;
class ReviewView;

// Fills a review screen's column around its diff: the toolbar row and its divider at the top, the
// automation status line above the diff list, and the two sheets over the screen. It follows every
// worktree change of the screen, and disables the whole screen while the last commit is being amended.
class ReviewScreenLayout : public QObject {
    Q_OBJECT
public:
    static constexpr int toolbarMargin = 8;

    struct Environment {
        ObservableDefaults* defaults = nullptr;
        // Makes the toolbar's feedback-loop control; none leaves it out.
        std::optional<FeedbackControlOperations> feedback;
        FileOpener* opener = nullptr;
        std::function<void()> openSettings;
        std::function<void(const QUrl&)> openLink;
    };

    // Made as the screen's child; it goes with the screen.
    ReviewScreenLayout(ReviewView& screen, Environment environment);

    ReviewToolbar* toolbar() const { return toolbar_; }
    FeedbackStatusView* status() const;
    ReviewScreenSheets* sheets() const { return sheets_; }

private:
    void bindModels();
    void remakeStatus();
    void refresh();

    ReviewView& screen_;
    Environment environment_;
    ReviewToolbar* toolbar_ = nullptr;
    ReviewScreenSheets* sheets_ = nullptr;
    QPointer<FeedbackStatusView> status_;
    std::string statusPath_;
    QMetaObject::Connection amendingChanges_;
};

} // namespace corvanta
