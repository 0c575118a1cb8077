/*
 * Stacks a file's header, its hunks and the conversation columns between and after them. Hunk
 * widgets are built the first time the section is open and from then on only hidden, so the
 * refresh methods return early until that has happened. Line selections flow from the model into
 * the hunk texts and back through a toggle callback, while conversation rows come from a callback
 * in the inputs, asked once for each hunk and once for the file level.
 */
#include "ReviewFeature/Diff/DiffFileSection.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/DiffHunkTextView.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace corvanta {

DiffFileSection::DiffFileSection(Inputs inputs, ReviewModel& model, const UserDefaults& defaults,
                                 QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), model_(&model),
      captionFont_(InterfaceStyle(defaults).font(TextStyle::caption, std::nullopt, true)),
      codeFont_(CodeStyle(defaults).font()), column_(new QVBoxLayout(this)) {
    column_->setSpacing(2);
    header_ = new DiffFileHeader(
        inputs_.file, model, inputs_.isCollapsed,
        DiffFileHeader::Actions{inputs_.onToggleCollapse, inputs_.onEdit, inputs_.asker}, defaults, this);
    column_->addWidget(header_);
    applyMargins();
    // A section that starts collapsed builds no hunk widgets, which keeps a long list of closed
    // files cheap; setCollapsed builds them on first opening.
    if (!inputs_.isCollapsed)
        buildHunks();
}

void DiffFileSection::applyMargins() {
    column_->setContentsMargins(0, 0, 0, inputs_.isCollapsed ? 1 : 8);
}

// The colour comes from the section's palette but is set on the label's own copy, so it does not
// follow later palette changes by itself; changeEvent calls this again.
void DiffFileSection::paintSecondary(QLabel* label) const {
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    label->setPalette(secondary);
}

void DiffFileSection::buildHunks() {
    if (built_)
        return;
    // Set before the work because the two refreshes at the end of this method do nothing while it
    // is false.
    built_ = true;
    const auto& hunks = inputs_.file.hunks;
    blocks_.reserve(hunks.size());
    for (std::size_t index = 0; index < hunks.size(); ++index) {
        Block block;
        block.block = new QWidget(this);
        auto* stack = new QVBoxLayout(block.block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        block.header = new QLabel(DiffFileView::hunkHeaderText(hunks[index]), block.block);
        block.header->setTextFormat(Qt::PlainText);
        block.header->setFont(captionFont_);
        block.header->setTextInteractionFlags(Qt::TextSelectableByMouse);
        paintSecondary(block.header);
        stack->addWidget(block.header);
        block.text = new DiffHunkTextView(block.block);
        if (inputs_.measurer)
            block.text->setMeasurer(inputs_.measurer);
        stack->addWidget(block.text);
        block.block->setObjectName(QString::fromStdString(
            DiffFileView::hunkIdentity(inputs_.file.path, static_cast<std::int64_t>(index))));
        // The block and its text offer one menu: "Copy hunk" and the list's commands, since a right-click
        // over the lines the user selected is where those commands are looked for.
        for (QWidget* target : {static_cast<QWidget*>(block.block), static_cast<QWidget*>(block.text),
                                static_cast<QWidget*>(block.header)}) {
            target->setContextMenuPolicy(Qt::CustomContextMenu);
            // The point arrives in the coordinates of the widget that was clicked, so each
            // connection captures its own target to map it to the screen.
            connect(target, &QWidget::customContextMenuRequested, this,
                    [this, index, target](const QPoint& at) {
                        auto* menu = hunkMenu(index, this);
                        // Every right-click makes a new menu owned by the section; without this
                        // they would pile up until the section is destroyed. popup returns at
                        // once, so the menu cannot be deleted here.
                        menu->setAttribute(Qt::WA_DeleteOnClose);
                        menu->popup(target->mapToGlobal(at));
                    });
        }
        column_->addWidget(block.block);
        // The column is a sibling of the block, not its child: hiding the block leaves it showing,
        // so setCollapsed must hide it separately.
        block.conversations = new ConversationColumn(this);
        column_->addWidget(block.conversations);
        blocks_.push_back(block);
    }
    fileLevel_ = new ConversationColumn(this);
    column_->addWidget(fileLevel_);
    refreshHunks();
    refreshConversations();
}

// The first opening builds the hunks, and buildHunks fills them itself. Later changes only switch
// visibility, so the widgets and their state survive a collapse.
void DiffFileSection::setCollapsed(bool isCollapsed) {
    if (inputs_.isCollapsed == isCollapsed)
        return;
    inputs_.isCollapsed = isCollapsed;
    header_->setCollapsed(isCollapsed);
    applyMargins();
    if (!isCollapsed && !built_) {
        buildHunks();
    } else if (built_) {
        for (auto& block : blocks_) {
            block.block->setVisible(!isCollapsed);
            if (isCollapsed)
                block.conversations->setVisible(false);
        }
        // Opening does not simply show the columns again: refreshConversations reads the rows
        // anew, since updates were skipped while collapsed, and columns without rows stay hidden.
        if (isCollapsed)
            fileLevel_->setVisible(false);
        else
            refreshConversations();
    }
    updateGeometry();
}

void DiffFileSection::refreshHeader() {
    header_->refresh();
}

// Describes the file afresh and applies that description to the existing text views, one per hunk.
// The callbacks carry their own copy of the file and test the model each time they are called. A
// path with no entry in the model's selections leaves the description's default selection in
// place.
void DiffFileSection::refreshHunks() {
    if (!built_ || !model_)
        return;
    DiffFileView view;
    view.file = inputs_.file;
    view.findRanges = [model = model_](const QString& text) {
        return model ? model->findRanges(text) : std::vector<TextRange>{};
    };
    if (auto found = model_->selections().find(inputs_.file.path); found != model_->selections().end())
        view.selections = found->second;
    view.toggle = [model = model_, file = inputs_.file](const DiffSelection& selection) {
        if (model)
            model->toggle(file, selection);
    };
    view.codeFont = codeFont_;
    view.palette = palette();
    for (std::size_t index = 0; index < blocks_.size(); ++index)
        view.selectableHunk(static_cast<std::int64_t>(index), inputs_.file.hunks[index], blocks_[index].text);
}

// Without a conversations callback every column receives an empty list and hides itself.
void DiffFileSection::refreshConversations() {
    if (!built_ || inputs_.isCollapsed)
        return;
    auto rowsAt = [this](std::optional<std::size_t> hunk) {
        return inputs_.conversations ? inputs_.conversations(hunk) : std::vector<ConversationRowSpec>{};
    };
    for (std::size_t index = 0; index < blocks_.size(); ++index)
        blocks_[index].conversations->show(rowsAt(index));
    fileLevel_->show(rowsAt(std::nullopt));
}

// Gives null before the hunks are built and for an index past the end: with two hunks, 0 and 1
// find a column and 2 gives null. An empty optional means the file level.
ConversationColumn* DiffFileSection::conversationsAt(std::optional<std::size_t> hunk) const {
    if (!built_)
        return nullptr;
    if (!hunk)
        return fileLevel_;
    return *hunk < blocks_.size() ? blocks_[*hunk].conversations : nullptr;
}

// The rectangle is in the section's coordinates and covers the hunk's header and lines, not the
// conversations below them.
std::optional<QRect> DiffFileSection::hunkGeometry(std::size_t index) const {
    if (!built_ || inputs_.isCollapsed || index >= blocks_.size())
        return std::nullopt;
    return blocks_[index].block->geometry();
}

QMenu* DiffFileSection::hunkMenu(std::size_t index, QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    auto* copy = menu->addAction(QStringLiteral("Copy hunk"));
    copy->setToolTip(QStringLiteral("Copy this hunk's lines without their numbers or change markers"));
    // The text is taken when the menu is built, so the copy action needs nothing from the section
    // later; an index out of range copies an empty text.
    const QString text =
        index < inputs_.file.hunks.size() ? DiffFileView::copyText(inputs_.file.hunks[index]) : QString();
    connect(copy, &QAction::triggered, menu, [text] { copyToPasteboard(text); });
    if (inputs_.addListActions) {
        menu->addSeparator();
        inputs_.addListActions(*menu);
    }
    return menu;
}

void DiffFileSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && built_) {
        for (auto& block : blocks_)
            paintSecondary(block.header);
        // The hunk texts were handed a copy of the old palette, so they need the new one too.
        refreshHunks();
    }
}

} // namespace corvanta
