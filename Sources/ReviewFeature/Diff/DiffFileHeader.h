#pragma once

// The header row of one changed file in the review: the commit tick, the collapse caret, the path, a
// copy-path button, the file's kind ("new file", "binary, 12 bytes", "renamed from …"), the line counts, an edit button and, while the uncommitted
// changes are shown, a reset or delete button that asks first. The row reads the review model afresh
// on every `refresh`; resetting and deleting go through the model's own file edits.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "ReviewFeature/Diff/FileActionConfirmation.h"
#endif

#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QToolButton;

namespace corvanta {

class DiffStatText;
class FileCollapseCaret;
class ReviewModel;

class DiffFileHeader : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onToggleCollapse;
        std::function<void()> onEdit;
        ConfirmationAsker asker;
    };

    DiffFileHeader(DiffFile file, ReviewModel& model, bool isCollapsed, Actions actions,
                   const UserDefaults& defaults, QWidget* parent = nullptr);

    const DiffFile& file() const { return file_; }
    void setCollapsed(bool isCollapsed);
    // Re-reads the model: whether there is a tick and how it stands, and which file action is offered.
    void refresh();

    // The presses of the reset and delete buttons: each asks first.
    void pressReset();
    void pressDelete();

    QCheckBox* commitTick() const { return tick_; }
    FileCollapseCaret* caret() const { return caret_; }
    // The path as drawn: on one line, cut in the middle when the row is too narrow.
    QWidget* pathView() const { return path_; }
    QString shownPath() const;
    QToolButton* copyPathButton() const { return copyPath_; }
    // The kind of the file; none for a plain change of lines.
    QLabel* newFileBadge() const { return badge_; }
    DiffStatText* statText() const { return stats_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* resetButton() const { return reset_; }
    QToolButton* deleteButton() const { return delete_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QToolButton* iconButton(const char* symbol, const QString& accessibilityLabel, const QString& help);
    void refreshIcons();

    DiffFile file_;
    QPointer<ReviewModel> model_;
    Actions actions_;
    QCheckBox* tick_ = nullptr;
    FileCollapseCaret* caret_ = nullptr;
    QWidget* path_ = nullptr;
    QToolButton* copyPath_ = nullptr;
    QLabel* badge_ = nullptr;
    DiffStatText* stats_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* reset_ = nullptr;
    QToolButton* delete_ = nullptr;
};

} // namespace corvanta
