#pragma once

// One changed file of the review as a whole: its header row, then, unless collapsed, each hunk (a
// header line "@@ -a +b @@" and the selectable hunk text, with a "Copy hunk" context menu) followed by
// the conversations placed at that hunk, and last the conversations placed at the file. A collapsed file
// builds no hunk and no conversation until it is opened.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "ReviewFeature/Diff/ConversationColumn.h"
#include "ReviewFeature/Diff/FileActionConfirmation.h"
#endif

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace corvanta {

class DiffFileHeader;
class DiffHunkTextView;
class HunkMeasurer;
class ReviewModel;

class DiffFileSection : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        DiffFile file;
        bool isCollapsed = false;
        std::function<void()> onToggleCollapse;
        std::function<void()> onEdit;
        // The rows placed after a hunk (its index) or at the file level (none).
        std::function<std::vector<ConversationRowSpec>(std::optional<std::size_t> hunk)> conversations;
        ConfirmationAsker asker;
        // Shared by the sections of one list; each hunk view makes its own when none is given.
        std::shared_ptr<HunkMeasurer> measurer;
        // The commands of the list around the section, added below a hunk's own in its menu.
        std::function<void(QMenu&)> addListActions;
    };

    DiffFileSection(Inputs inputs, ReviewModel& model, const UserDefaults& defaults,
                    QWidget* parent = nullptr);

    const DiffFile& file() const { return inputs_.file; }
    bool isCollapsed() const { return inputs_.isCollapsed; }
    void setCollapsed(bool isCollapsed);

    // After a change of the model's selection, find query, commit selection or scope.
    void refreshHunks();
    void refreshHeader();
    // After a change of the conversations.
    void refreshConversations();

    DiffFileHeader* header() const { return header_; }
    // None while collapsed and never opened.
    bool hasBuiltHunks() const { return built_; }
    std::size_t hunkCount() const { return blocks_.size(); }
    QWidget* hunkBlock(std::size_t index) const { return blocks_.at(index).block; }
    QLabel* hunkHeader(std::size_t index) const { return blocks_.at(index).header; }
    DiffHunkTextView* hunkView(std::size_t index) const { return blocks_.at(index).text; }
    ConversationColumn* conversationsAt(std::optional<std::size_t> hunk) const;
    // The hunk's block top within the section; none when it is not shown.
    std::optional<QRect> hunkGeometry(std::size_t index) const;

    // The hunk's context menu: "Copy hunk", then the list's commands.
    QMenu* hunkMenu(std::size_t index, QWidget* parent) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Block {
        QWidget* block = nullptr;
        QLabel* header = nullptr;
        DiffHunkTextView* text = nullptr;
        ConversationColumn* conversations = nullptr;
    };

    void buildHunks();
    void applyMargins();
    void paintSecondary(QLabel* label) const;

    Inputs inputs_;
    QPointer<ReviewModel> model_;
    QFont captionFont_;
    QFont codeFont_;
    QVBoxLayout* column_;
    DiffFileHeader* header_;
    std::vector<Block> blocks_;
    ConversationColumn* fileLevel_ = nullptr;
    bool built_ = false;
};

} // namespace corvanta
