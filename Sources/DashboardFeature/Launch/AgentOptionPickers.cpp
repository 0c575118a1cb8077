/*
 * Shows combo boxes for an agent, a model and an effort whose values live with the caller.
 * Choosing a model or an effort just writes it through its Binding. Choosing an agent also runs
 * boundValuesChanged(), which replaces values the new agent does not offer and then has rebuild()
 * refill the boxes. The boxes do not notice a value changed elsewhere, so the caller has to call
 * boundValuesChanged() after such a change.
 */
#include "DashboardFeature/Launch/AgentOptionPickers.h"

#include "CorvantaDomain/Sessions/AgentOptionName.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyledItemDelegate>

namespace corvanta {

namespace {

// Holds the version apart from the entry's text, so the delegate knows how much to cut off the
// end.
constexpr int versionRole = Qt::UserRole + 1;

// Draws an agent entry's version after its name in the secondary colour.
class AgentEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QString version = index.data(versionRole).toString();
        if (version.isEmpty())
            return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem name = option;
        initStyleOption(&name, index);
        QString full = name.text;
        // Takes off the version and the space before it: "Tool 1.2" has 8 characters and its
        // version 3, so the first 4 stay.
        name.text = full.left(full.size() - version.size() - 1);
        // The invalid index keeps the base class from filling the option from the entry again,
        // which would bring back the full text.
        QStyledItemDelegate::paint(painter, name, QModelIndex());
        // The name as drawn, then the version right after it.
        auto* style = option.widget ? option.widget->style() : nullptr;
        QRect textRect =
            style ? style->subElementRect(QStyle::SE_ItemViewItemText, &name, option.widget) : option.rect;
        // The width of the name in the entry's font; the version starts that far from the left
        // edge of the text.
        int offset = name.fontMetrics.horizontalAdvance(name.text);
        painter->save();
        painter->setPen(InterfaceColors::secondaryLabel(option.palette));
        painter->drawText(textRect.adjusted(offset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QLatin1Char(' ') + version);
        painter->restore();
    }
};

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

void fill(QComboBox* picker, const std::vector<std::string>& identifiers,
          const std::map<std::string, std::string>& names, const std::string& current) {
    picker->clear();
    // Stays -1 when the current value is not offered, which leaves the box without a selection.
    // Among duplicates the first match is taken.
    int chosen = -1;
    for (const auto& identifier : identifiers) {
        // Identifiers and names come from the agent tools' caches: shown as written.
        picker->addItem(text(AgentOptionName::display(identifier, names)), text(identifier));
        if (identifier == current && chosen < 0)
            chosen = picker->count() - 1;
    }
    // Set in every case, because a combo box selects its first entry by itself when it is filled
    // from empty.
    picker->setCurrentIndex(chosen);
}

} // namespace

AgentOptionPickers::AgentOptionPickers(Binding<AgentKind> agent, Binding<std::string> model,
                                       Binding<std::string> effort,
                                       std::function<AgentChoices(AgentKind)> choices, bool showsAgent,
                                       QWidget* parent)
    : QWidget(parent), agent_(std::move(agent)), model_(std::move(model)), effort_(std::move(effort)),
      choices_(std::move(choices)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (showsAgent) {
        agentPicker_ = new QComboBox(this);
        agentPicker_->setAccessibleName(QStringLiteral("Agent"));
        agentPicker_->setIconSize(QSize(markSide, markSide));
        agentPicker_->setItemDelegate(new AgentEntryDelegate(agentPicker_));
        hoverHelp(agentPicker_, QString::fromLatin1(agentHelp));
        row->addWidget(agentPicker_);
        connect(agentPicker_, &QComboBox::activated, this, [this](int index) {
            // rebuild() adds the entries in the order of allAgentKinds, so the index leads
            // straight to the kind.
            if (rebuilding_ || index < 0 || index >= static_cast<int>(allAgentKinds.size()))
                return;
            agent_.set(allAgentKinds[static_cast<std::size_t>(index)]);
            boundValuesChanged();
        });
    }
    modelPicker_ = new QComboBox(this);
    modelPicker_->setAccessibleName(QStringLiteral("Model"));
    hoverHelp(modelPicker_, QString::fromLatin1(modelHelp));
    row->addWidget(modelPicker_);
    connect(modelPicker_, &QComboBox::activated, this, [this](int index) {
        // The entry's data holds the identifier; the visible text may be a display name and is not
        // written.
        if (!rebuilding_ && index >= 0)
            model_.set(modelPicker_->itemData(index).toString().toStdString());
    });
    effortPicker_ = new QComboBox(this);
    effortPicker_->setAccessibleName(QStringLiteral("Effort"));
    hoverHelp(effortPicker_, QString::fromLatin1(effortHelp));
    row->addWidget(effortPicker_);
    connect(effortPicker_, &QComboBox::activated, this, [this](int index) {
        if (!rebuilding_ && index >= 0)
            effort_.set(effortPicker_->itemData(index).toString().toStdString());
    });
    row->addStretch(1);
    // The bindings have to work already at this point: they are read here, and the model and
    // effort setters may be called, since shownAgent_ is still empty.
    boundValuesChanged();
}

// The delegate cuts the version and one space off the end, so a change to this format has to be
// made in paint() too.
QString AgentOptionPickers::agentTitle(AgentKind agent, const AgentChoices& choices) {
    QString title = text(std::string(displayName(agent)));
    if (choices.version)
        title += QLatin1Char(' ') + text(*choices.version);
    return title;
}

void AgentOptionPickers::boundValuesChanged() {
    auto agent = agent_.get();
    if (shownAgent_ != agent) {
        // Recorded before the reset, so a setter that calls back into this method finds the agent
        // unchanged and starts no second reset.
        shownAgent_ = agent;
        resetUnavailableChoices();
    }
    // Also runs for an unchanged agent. A model set elsewhere that the agent does not offer is
    // then kept, and its box shows no selection.
    rebuild();
}

void AgentOptionPickers::resetUnavailableChoices() {
    auto offers = choices_(agent_.get());
    // Two independent checks; a default is written even when its own list lacks it.
    if (std::find(offers.models.begin(), offers.models.end(), model_.get()) == offers.models.end())
        model_.set(offers.defaultModel);
    if (std::find(offers.efforts.begin(), offers.efforts.end(), effort_.get()) == offers.efforts.end())
        effort_.set(offers.defaultEffort);
}

void AgentOptionPickers::rebuild() {
    // The handlers ignore choices while this is set, so refilling the boxes does not write to the
    // bindings.
    rebuilding_ = true;
    auto agent = agent_.get();
    if (agentPicker_) {
        agentPicker_->clear();
        auto tint = palette().color(QPalette::WindowText);
        for (auto kind : allAgentKinds) {
            auto offers = choices_(kind);
            agentPicker_->addItem(SymbolIcons::icon(std::string(iconAssetName(kind)), tint),
                                  agentTitle(kind, offers));
            agentPicker_->setItemData(agentPicker_->count() - 1,
                                      offers.version ? text(*offers.version) : QString(), versionRole);
        }
        // Has to agree with the order of allAgentKinds, which gives the entries their positions.
        agentPicker_->setCurrentIndex(agent == AgentKind::codexCLI ? 1 : 0);
    }
    auto offers = choices_(agent);
    fill(modelPicker_, offers.models, offers.names, model_.get());
    fill(effortPicker_, offers.efforts, offers.names, effort_.get());
    rebuilding_ = false;
}

void AgentOptionPickers::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The agent icons are tinted with the text colour when added, so a new palette needs new
    // entries; without the agent box there is no icon to renew.
    if (event->type() == QEvent::PaletteChange && agentPicker_)
        rebuild();
}

} // namespace corvanta
