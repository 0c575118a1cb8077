/*
 * Sets up the scrolling file list, keeps its slots in step with the model and decides which files
 * are collapsed. Model changes arrive in modelChanged, which rebuilds the slots, refreshes the
 * built sections, redraws the conversations or follows the find target, according to the field.
 * slots_ and slotIndex_ belong together: the index holds positions in the vector, and rebuildSlots
 * replaces both. A slot starts without a widget and build creates it on demand. Collapse changes
 * reset the slot's cached sizes before settle lays the list out again.
 */
#include "ReviewFeature/Diff/ReviewFileListView.h"

#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"
#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/HunkMeasurer.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvanta {

ReviewFileListView::ReviewFileListView(ReviewModel& model, LocalReviewModel* localReview,
                                       std::string worktreePath, Collaborators collaborators, QWidget* parent)
    : QScrollArea(parent), model_(&model), localReview_(localReview), worktreePath_(std::move(worktreePath)),
      collaborators_(std::move(collaborators)), measurer_(std::make_shared<HunkMeasurer>()),
      content_(new QWidget) {
    // The fallback is a member of this object, so the pointer stays valid as long as the list
    // does. It must be set before the styles below read it.
    if (collaborators_.defaults == nullptr)
        collaborators_.defaults = &fallbackDefaults_;
    if (!collaborators_.asker)
        collaborators_.asker = messageBoxAsker();
    const InterfaceStyle style(*collaborators_.defaults);
    // layoutContent sets the content's size itself; a resizable widget would be stretched to the
    // viewport instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    content_->setObjectName(QStringLiteral("reviewFileListContent"));
    content_->installEventFilter(this);
    setWidget(content_);

    header_ = new QWidget(content_);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerTitle_ = new QLabel(QStringLiteral("Conversations"), header_);
    headerTitle_->setTextFormat(Qt::PlainText);
    headerTitle_->setFont(style.font(TextStyle::headline));
    headerRow->addWidget(headerTitle_);
    headerRow->addStretch(1);
    copyButton_ = new CopyReviewConversationsButton({}, header_);
    headerRow->addWidget(copyButton_);

    outside_ = new QWidget(content_);
    auto* outsideColumn = new QVBoxLayout(outside_);
    outsideColumn->setContentsMargins(0, 0, 0, 0);
    outsideColumn->setSpacing(spacing);
    auto* outsideTitle = new QLabel(QStringLiteral("Outside the selected diff"), outside_);
    // refreshPalette finds the label by this name and uses the result unchecked, so both places
    // must keep the same string.
    outsideTitle->setObjectName(QStringLiteral("outsideTitle"));
    outsideTitle->setTextFormat(Qt::PlainText);
    outsideTitle->setFont(style.font(TextStyle::callout));
    outsideColumn->addWidget(outsideTitle);
    outsideRows_ = new ConversationColumn(outside_);
    outsideColumn->addWidget(outsideRows_);
    header_->installEventFilter(this);
    outside_->installEventFilter(this);

    // These numbers stand in for real heights until a section is built. A headline font 17 high
    // gives max(17, 22) + 4 = 26. The closer they are, the less the list shifts when sections
    // appear.
    const QFontMetrics headline(style.font(TextStyle::headline, std::nullopt, true));
    headerEstimate_ = std::max(headline.height(), 22) + 4;
    hunkHeaderEstimate_ = QFontMetrics(style.font(TextStyle::caption, std::nullopt, true)).height();
    codeLineEstimate_ = QFontMetrics(CodeStyle(*collaborators_.defaults).font()).lineSpacing();

    // The field travels as an int because the header merely forward-declares ReviewModel and so
    // cannot name its nested enum.
    connect(&model, &ReviewModel::changed, this,
            [this](ReviewModel::Field field) { modelChanged(static_cast<int>(field)); });
    if (localReview_)
        connect(localReview_, &LocalReviewModel::changed, this, [this](LocalReviewModel::Field field) {
            if (field == LocalReviewModel::Field::review || field == LocalReviewModel::Field::isOutdated)
                refreshConversations();
        });
    if (collaborators_.observed)
        collaborators_.observed->onChange("pullRequestCacheGeneration", this,
                                          [this] { refreshConversations(); });
    // Scrolling by the user builds what comes into reach. Changes the layout makes to the bar are
    // skipped, as its own loop already deals with them.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!layingOut_)
            ensureVisibleBuilt();
    });

    // A match that is already current when the list is created counts as followed, so the list
    // does not jump to it. The slots come last because their refresh needs the header and outside
    // widgets made above.
    lastFindTarget_ = model.currentFindTarget();
    refreshPalette();
    rebuildSlots();
}

ReviewFileListView::~ReviewFileListView() = default;

void ReviewFileListView::refreshPalette() {
    auto* title = outside_->findChild<QLabel*>(QStringLiteral("outsideTitle"));
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    title->setPalette(secondary);
    refreshHeaderRow();
}

void ReviewFileListView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshPalette();
}

// Slots without a section are passed over in the loops below, since they have no widget to
// refresh. Where a refresh can change heights, remeasureAll follows it; otherwise the layout would
// go on using the old ones.
void ReviewFileListView::modelChanged(int raw) {
    using Field = ReviewModel::Field;
    const auto field = static_cast<Field>(raw);
    switch (field) {
    case Field::files:
        rebuildSlots();
        break;
    case Field::selections:
    case Field::findQuery:
        for (auto& slot : slots_)
            if (slot.section)
                slot.section->refreshHunks();
        remeasureAll();
        break;
    case Field::excludedFromCommit:
    case Field::showsUncommitted:
    case Field::scope:
    case Field::stackTarget:
    case Field::commitTarget:
    case Field::isRepositoryAvailable:
        for (auto& slot : slots_)
            if (slot.section)
                slot.section->refreshHeader();
        remeasureAll();
        break;
    case Field::threads:
    case Field::pendingResolution:
        refreshConversations();
        break;
    case Field::currentFind:
    case Field::findTargets:
        followFindTarget();
        break;
    default:
        break;
    }
}

// Replaces the slots with the model's current files and carries over each section whose file is
// unchanged, which spares building it again. If the model is gone, the list ends up empty.
void ReviewFileListView::rebuildSlots() {
    std::unordered_map<std::string, QPointer<DiffFileSection>> kept;
    for (auto& slot : slots_)
        if (slot.section)
            kept.emplace(slot.file.path, slot.section);
    std::vector<Slot> fresh;
    fresh.reserve(model_ ? model_->files().size() : 0);
    slotIndex_.clear();
    if (model_) {
        for (const auto& file : model_->files()) {
            // Paths a, b, a give two slots, with a at 0 and b at 1; the first entry wins.
            if (slotIndex_.contains(file.path))
                continue; // one section per path
            Slot slot;
            slot.file = file;
            // The path alone is not enough: a section showing an older version of the file stays
            // in kept and is deleted below.
            if (auto found = kept.find(file.path); found != kept.end() && found->second->file() == file) {
                slot.section = found->second;
                // Taking the entry out of kept is what saves the section from the deletion loop.
                kept.erase(found);
            }
            // The size before the push is the position the new slot is about to get.
            slotIndex_.emplace(file.path, fresh.size());
            fresh.push_back(std::move(slot));
        }
    }
    for (auto& [path, section] : kept)
        delete section.data();
    slots_ = std::move(fresh);
    // Carried-over sections may have been set up under other collapse settings, so they receive
    // the current state again.
    for (auto& slot : slots_)
        if (slot.section)
            applyCollapse(slot);
    refreshConversations();
}

DiffFileSection* ReviewFileListView::section(const std::string& path) const {
    auto found = slotIndex_.find(path);
    return found == slotIndex_.end() ? nullptr : slots_[found->second].section.data();
}

std::size_t ReviewFileListView::builtSectionCount() const {
    std::size_t count = 0;
    for (const auto& slot : slots_)
        if (slot.section)
            ++count;
    return count;
}

std::optional<int> ReviewFileListView::sectionTop(const std::string& path) const {
    auto found = slotIndex_.find(path);
    if (found == slotIndex_.end())
        return std::nullopt;
    // The value dates from the last layout; a new slot holds 0 until layoutContent places it.
    return slots_[found->second].top;
}

// Returns the existing section or creates one. The model must still be alive, as it is
// dereferenced here; ensureVisibleBuilt and followFindTarget check that first. The new section has
// no place until the next layoutContent.
DiffFileSection* ReviewFileListView::build(Slot& slot) {
    if (slot.section)
        return slot.section;
    DiffFileSection::Inputs inputs;
    inputs.file = slot.file;
    inputs.isCollapsed = isCollapsed(slot.file.path);
    // The callbacks keep a copy of the path, not the slot, because rebuildSlots replaces the
    // vector and a reference into it would dangle.
    const std::string path = slot.file.path;
    inputs.onToggleCollapse = [this, path] { toggleCollapse(path); };
    inputs.onEdit = [opener = collaborators_.opener, path, worktree = worktreePath_] {
        if (opener)
            opener->openRelativePath(path, std::nullopt, worktree);
    };
    // The slot is looked up at each call, so the rows are matched against the file the list holds
    // then. A path no longer listed yields no rows.
    inputs.conversations = [this, path](std::optional<std::size_t> hunk) {
        auto found = slotIndex_.find(path);
        if (found == slotIndex_.end())
            return std::vector<ConversationRowSpec>{};
        return rowsAt(slots_[found->second].file, hunk);
    };
    inputs.asker = collaborators_.asker;
    inputs.measurer = measurer_;
    inputs.addListActions = collaborators_.addListActions;
    slot.section = new DiffFileSection(std::move(inputs), *model_, *collaborators_.defaults, content_);
    // The filter turns the section's layout requests into a new measurement of its slot.
    slot.section->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    slot.section->show();
    return slot.section;
}

bool ReviewFileListView::isCollapsed(const std::string& path) const {
    // An override of false keeps a file open even when it is generated or the collapse-all flag is
    // set.
    if (auto found = overrides_.find(path); found != overrides_.end())
        return found->second;
    if (hideAllByDefault_)
        return true;
    return ReviewModel::isGenerated(path);
}

// Heights and tops keep their old values until the queued layout runs. Estimates stay, as they
// depend on the lines and the collapsed state.
void ReviewFileListView::remeasureAll() {
    for (auto& slot : slots_)
        slot.measuredWidth = -1;
    scheduleLayout();
}

void ReviewFileListView::applyCollapse(Slot& slot) {
    const bool collapsed = isCollapsed(slot.file.path);
    // Both cached sizes belong to the old state. The estimate serves a slot without a section, the
    // measured width one that has it.
    slot.estimate = -1;
    slot.measuredWidth = -1;
    if (slot.section)
        slot.section->setCollapsed(collapsed);
}

void ReviewFileListView::toggleCollapse(const std::string& path) {
    // The override stays even when it equals the default: a generated file toggled twice ends with
    // true, not without an entry.
    overrides_[path] = !isCollapsed(path);
    if (auto found = slotIndex_.find(path); found != slotIndex_.end())
        applyCollapse(slots_[found->second]);
    // The listener gets the whole map. If it hands the same map back through setCollapseOverrides,
    // the equality check there ends the round trip.
    if (collaborators_.onCollapseOverridesChanged)
        collaborators_.onCollapseOverridesChanged(overrides_);
    settle();
}

void ReviewFileListView::setHideAllByDefault(bool hide) {
    if (hideAllByDefault_ == hide)
        return;
    hideAllByDefault_ = hide;
    // Files with an override keep their state, but their sizes are still reset and worked out
    // again.
    for (auto& slot : slots_)
        applyCollapse(slot);
    settle();
}

void ReviewFileListView::setCollapseOverrides(CollapseOverrides overrides) {
    if (overrides_ == overrides)
        return;
    // The new map replaces the old one entirely, so a path missing from it returns to the
    // defaults. onCollapseOverridesChanged is not called, since this change comes from outside.
    overrides_ = std::move(overrides);
    for (auto& slot : slots_)
        applyCollapse(slot);
    settle();
}

} // namespace corvanta
