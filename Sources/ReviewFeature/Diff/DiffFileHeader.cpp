/*
 * Builds a changed file's header row once, then keeps it in step with the review model. What
 * depends on the file alone is fixed at construction; refresh decides from the model whether the
 * tick, reset and delete buttons show. Ticks go straight to the model, collapse and edit go out
 * through callbacks, and reset and delete pass through the asker before a detached coroutine runs
 * the model's edit.
 */
#include "ReviewFeature/Diff/DiffFileHeader.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/DiffStatText.h"
#include "ReviewFeature/Diff/FileCollapseCaret.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace corvanta {

namespace {

// One line of text cut in the middle when it does not fit.
class MiddleElidedText : public QWidget {
public:
    MiddleElidedText(QString text, const QFont& font, QWidget* parent)
        : QWidget(parent), text_(std::move(text)) {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Assistive tools get the whole text, however much of it the painting cuts away.
        setAccessibleName(text_);
    }
    QString shown() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, std::max(width(), 1)); }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
    }
    // Lets a layout squeeze the text to the width of three ellipses; otherwise a long path would
    // force the whole row to stay wide.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown());
    }

private:
    QString text_;
};

// Takes its arguments by value because the coroutine outlives the click that started it, and the
// frame must own what it uses after suspending. Nobody awaits the returned task, so an exception
// has no caller to reach and ends here. The model is tested once, before the edit starts, and is
// not touched after the await.
QCoro::Task<> runDetached(QPointer<ReviewModel> model, DiffFile file, bool remove) {
    if (!model)
        co_return;
    try {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto editing = remove ? model->deleteFile(file) : model->resetFile(file);
        co_await editing;
    } catch (...) {
        // The model reports its own failures in its status line.
    }
}

} // namespace

DiffFileHeader::DiffFileHeader(DiffFile file, ReviewModel& model, bool isCollapsed, Actions actions,
                               const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), model_(&model), actions_(std::move(actions)) {
    const InterfaceStyle style(defaults);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    tick_ = new QCheckBox(this);
    tick_->setAccessibleName(QStringLiteral("Commit this file"));
    // `clicked` fires for the user's presses but not for setChecked, so refresh can set the tick
    // without writing back to the model.
    connect(tick_, &QCheckBox::clicked, this, [this](bool on) {
        if (model_)
            model_->setCommitting(on, file_.path);
    });
    row->addWidget(tick_);

    // The header keeps no collapsed state of its own: the press is passed on, and the owner
    // answers through setCollapsed.
    caret_ = new FileCollapseCaret(
        isCollapsed,
        [this] {
            if (actions_.onToggleCollapse)
                actions_.onToggleCollapse();
        },
        style.font(TextStyle::caption, QFont::DemiBold), this);
    row->addWidget(caret_);

    path_ = new MiddleElidedText(DiffFileView::oneLinePath(file_.path),
                                 style.font(TextStyle::headline, std::nullopt, true), this);
    row->addWidget(path_);

    copyPath_ = iconButton("doc.on.doc", QStringLiteral("Copy file path"),
                           QStringLiteral("Copy this file's path to the clipboard"));
    copyPath_->setIconSize(QSize(12, 12));
    // Copies the file's real path, not the one-line or shortened form that is drawn.
    connect(copyPath_, &QToolButton::clicked, this,
            [this] { copyToPasteboard(QString::fromStdString(file_.path)); });
    row->addWidget(copyPath_);

    // What the file is beside its lines: a binary, empty, renamed, mode-only, link or submodule change
    // has none or few to show, and is committed all the same.
    if (auto kind = file_.kindText(); !kind.empty()) {
        // Made only when there is a kind to show, so badge_ stays null for a plain change and its
        // users must test it.
        badge_ = new QLabel(QString::fromStdString(kind), this);
        badge_->setObjectName(QStringLiteral("fileKind"));
        // The kind can contain a file name; plain text keeps markup-like characters in it from
        // being rendered as rich text.
        badge_->setTextFormat(Qt::PlainText);
        badge_->setFont(style.font(TextStyle::caption));
        if (file_.isNew)
            hoverHelp(badge_, QStringLiteral("Added or untracked: the whole file is the diff"));
        row->addWidget(badge_);
    }

    row->addStretch(1);
    stats_ = new DiffStatText(file_.additions, file_.deletions,
                              style.font(TextStyle::callout, std::nullopt, true), this);
    row->addWidget(stats_);

    edit_ = iconButton("pencil", QStringLiteral("Edit file"),
                       QStringLiteral("Open this file in the built-in editor for review-time fixes"));
    connect(edit_, &QToolButton::clicked, this, [this] {
        if (actions_.onEdit)
            actions_.onEdit();
    });
    row->addWidget(edit_);

    reset_ = iconButton(
        "arrow.uturn.backward", QStringLiteral("Reset file"),
        QStringLiteral("Put this file back to what HEAD has, losing its uncommitted changes; asks first"));
    connect(reset_, &QToolButton::clicked, this, &DiffFileHeader::pressReset);
    row->addWidget(reset_);
    delete_ = iconButton("trash", QStringLiteral("Delete file"),
                         QStringLiteral("Delete this never-committed file from the worktree; asks first"));
    connect(delete_, &QToolButton::clicked, this, &DiffFileHeader::pressDelete);
    row->addWidget(delete_);

    // These come last because they dereference the tick and all four icon buttons, which must
    // exist by now.
    refreshIcons();
    refresh();
}

QToolButton* DiffFileHeader::iconButton(const char* symbol, const QString& accessibilityLabel,
                                        const QString& help) {
    auto* button = new QToolButton(this);
    // The object name doubles as the icon's key: refreshIcons reads it back to draw the symbol, so
    // renaming a button changes its picture.
    button->setObjectName(QString::fromLatin1(symbol));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(accessibilityLabel);
    button->setIconSize(QSize(14, 14));
    hoverHelp(button, help);
    return button;
}

// Icons are drawn in a fixed colour, so they have to be made again whenever the palette changes;
// the badge's dimmer text colour is worked out anew for the same reason.
void DiffFileHeader::refreshIcons() {
    const QColor colour = palette().color(QPalette::WindowText);
    for (auto* button : {copyPath_, edit_, reset_, delete_})
        button->setIcon(SymbolIcons::icon(button->objectName().toStdString(), colour));
    if (badge_) {
        QPalette secondary = badge_->palette();
        secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
        badge_->setPalette(secondary);
    }
}

void DiffFileHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void DiffFileHeader::setCollapsed(bool isCollapsed) {
    caret_->setCollapsed(isCollapsed);
}

// The cast relies on the constructor putting a MiddleElidedText in path_; the member is a plain
// QWidget pointer because that class is local to this source file.
QString DiffFileHeader::shownPath() const {
    return static_cast<MiddleElidedText*>(path_)->shown();
}

// Once the model is gone the row keeps its last state.
void DiffFileHeader::refresh() {
    if (!model_)
        return;
    auto help =
        DiffFileView::commitTickHelp(model_->isReadOnly(), model_->showsUncommitted(), model_->scope());
    // No help text means that committing does not apply here, so the tick is hidden and its state
    // left as it was.
    tick_->setVisible(help.has_value());
    if (help) {
        hoverHelp(tick_, *help);
        // The model stores exclusions, not inclusions: a path absent from the set is ticked, so a
        // newly changed file starts ticked.
        tick_->setChecked(!model_->excludedFromCommit().contains(file_.path));
    }
    // One value drives both buttons, so at most one of them shows; any other action hides both.
    const auto action = DiffFileView::fileAction(model_->showsUncommitted(), file_.isNew);
    reset_->setVisible(action == DiffFileView::FileAction::reset);
    delete_->setVisible(action == DiffFileView::FileAction::remove);
}

// Without an asker nothing happens, so the edit cannot run unconfirmed. The callback holds copies
// of the model pointer and the file, not `this`, so an answer given after the header was destroyed
// still works.
void DiffFileHeader::pressReset() {
    if (!actions_.asker)
        return;
    actions_.asker(this, FileActionConfirmation::reset(file_.path),
                   [model = model_, file = file_] { runDetached(model, file, false); });
}

// Follows the same path as pressReset, with the last argument true so that runDetached picks
// deleteFile.
void DiffFileHeader::pressDelete() {
    if (!actions_.asker)
        return;
    actions_.asker(this, FileActionConfirmation::deletion(file_.path),
                   [model = model_, file = file_] { runDetached(model, file, true); });
}

} // namespace corvanta
