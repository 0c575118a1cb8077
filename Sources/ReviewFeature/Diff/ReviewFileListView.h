#pragma once

// The scrolling body of the review screen: every file of the diff as a file section, the review
// conversations placed next to the code they discuss (pull-request threads and the local review's
// findings), a "Conversations" header with a copy button, and a closing block "Outside the selected
// diff" for conversations on paths the diff does not hold.
//
// Sections are built only as they come near the visible part of the list: until then a file takes the
// height its lines would need, and every hunk view of the list measures with one shared document.
// Collapsed files (generated ones unless the user opened them) build no hunk at all. The collapse-all
// flag and the per-file overrides belong to the review screen, which sets them and hears of changes.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "ReviewFeature/Diff/ConversationColumn.h"
#include "ReviewFeature/Diff/FileActionConfirmation.h"
#endif

#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace corvanta {

class CopyReviewConversationsButton;
class DiffFileSection;
class FileOpener;
class HunkMeasurer;
class LocalReviewModel;
class ObservableDefaults;
class ReviewModel;

class ReviewFileListView : public QScrollArea {
    Q_OBJECT
public:
    using CollapseOverrides = std::map<std::string, bool>; // path → collapsed

    struct Collaborators {
        const UserDefaults* defaults = nullptr; // fonts
        // Watched for "pullRequestCacheGeneration": each change redraws the pull-request threads' rows.
        ObservableDefaults* observed = nullptr;
        FileOpener* opener = nullptr;
        ConfirmationAsker asker;
        std::function<void(const QUrl&)> openLink;
        // Told of every change the list makes to the overrides.
        std::function<void(const CollapseOverrides&)> onCollapseOverridesChanged;
        // The list's context-menu commands, also added to the menus its hunks show themselves.
        std::function<void(QMenu&)> addListActions;
    };

    // The gap between sections and the margin around them.
    static constexpr int spacing = 8;

    ReviewFileListView(ReviewModel& model, LocalReviewModel* localReview, std::string worktreePath,
                       Collaborators collaborators, QWidget* parent = nullptr);
    ~ReviewFileListView() override;

    bool hideAllByDefault() const { return hideAllByDefault_; }
    void setHideAllByDefault(bool hide);
    const CollapseOverrides& collapseOverrides() const { return overrides_; }
    void setCollapseOverrides(CollapseOverrides overrides);

    // The override when there is one, else the collapse-all flag, else whether the file is generated.
    bool isCollapsed(const std::string& path) const;
    // Stores the opposite of the current state as the file's override.
    void toggleCollapse(const std::string& path);

    // The model's threads, then the stored local review's findings.
    std::vector<ReviewThread> conversations() const;

    // --- What is on screen ---
    std::size_t fileCount() const { return slots_.size(); }
    // The file's section when it has been built; none otherwise.
    DiffFileSection* section(const std::string& path) const;
    std::size_t builtSectionCount() const;
    // The top of the file's place in the list's content, built or not.
    std::optional<int> sectionTop(const std::string& path) const;
    QWidget* conversationsHeader() const { return header_; }
    CopyReviewConversationsButton* copyConversationsButton() const { return copyButton_; }
    QWidget* outsideBlock() const { return outside_; }
    ConversationColumn* outsideRows() const { return outsideRows_; }
    QWidget* content() const { return content_; }

    // Builds the sections near the visible part and lays the list out now.
    void settle();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Slot {
        DiffFile file;
        QPointer<DiffFileSection> section;
        int top = 0;
        int height = 0;
        int estimate = -1;      // the unbuilt height; -1 until computed
        int measuredWidth = -1; // the width the built section was last measured at; -1: measure again
    };

    // --- ReviewFileListView.cpp ---
    void modelChanged(int field);
    void rebuildSlots();
    DiffFileSection* build(Slot& slot);
    void applyCollapse(Slot& slot);
    // The built sections are measured again at the next layout.
    void remeasureAll();
    void refreshPalette();

    // --- ReviewFileListView+Layout.cpp ---
    int estimatedHeight(Slot& slot) const;
    int measuredHeight(QWidget* widget, int width) const;
    void layoutContent();
    void ensureVisibleBuilt();
    void scheduleLayout();
    void followFindTarget();

    // --- ReviewFileListView+Conversations.cpp ---
    std::vector<ConversationRowSpec> rowsAt(const DiffFile& file, std::optional<std::size_t> hunk);
    ConversationRowSpec localRow(const ReviewThread& finding, bool showsCodeContext);
    ConversationRowSpec remoteRow(const ReviewThread& thread);
    ReviewThreadRow::Inputs remoteInputs(const ReviewThread& thread) const;
    ReviewThreadRow::Environment rowEnvironment() const;
    void refreshConversations();
    void refreshHeaderRow();
    void refreshOutside();
    const std::vector<ReviewThread>& findings() const;

    QPointer<ReviewModel> model_;
    QPointer<LocalReviewModel> localReview_;
    std::string worktreePath_;
    Collaborators collaborators_;
    InMemoryUserDefaults fallbackDefaults_;
    bool hideAllByDefault_ = false;
    CollapseOverrides overrides_;

    std::shared_ptr<HunkMeasurer> measurer_;
    QWidget* content_;
    QWidget* header_;
    QLabel* headerTitle_;
    CopyReviewConversationsButton* copyButton_;
    QWidget* outside_;
    ConversationColumn* outsideRows_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string, std::size_t> slotIndex_;

    std::optional<std::string> lastFindTarget_;
    bool layingOut_ = false;
    bool layoutPending_ = false;
    int headerEstimate_ = 0;
    int hunkHeaderEstimate_ = 0;
    int codeLineEstimate_ = 0;
};

} // namespace corvanta
