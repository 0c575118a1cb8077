/*
 * Lets the user pick a family and a size for one group of text, over that group's two keys. The
 * store holds the state: choose(), reset() and the stepper write keys, and refresh() rebuilds the
 * controls from what the keys now say. A change made elsewhere arrives through onChange and takes
 * the same path. A missing name or a size not above zero falls back to the group's defaults.
 */
#include "Settings/FontSettingsSection.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "Settings/FontFamilies.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsStepper.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>

namespace corvanta {

// An empty default name stands for the system font. The last field picks the fixed-pitch list for
// the picker and the fixed system font as that fallback, so "Worktrees and branch names" gets a
// monospaced default without naming one.
std::vector<FontGroup> fontGroups() {
    return {
        {QStringLiteral("Interface text"), AppSettings::interfaceFontNameKey,
         AppSettings::interfaceFontSizeKey,
         QStringLiteral(
             "Labels, headings, captions, messages and conversations; every text style follows this "
             "size."),
         QString(), InterfaceStyle::defaultPointSize(), false},
        {QStringLiteral("Code and terminals"), AppSettings::codeFontNameKey, AppSettings::codeFontSizeKey,
         QStringLiteral("Terminals, editors, diffs, finder results and code blocks."),
         QString::fromUtf8(CodeStyle::defaultFontName), CodeStyle::defaultPointSize, true},
        {QStringLiteral("Repository names"), AppSettings::repositoryFontNameKey,
         AppSettings::repositoryFontSizeKey, QStringLiteral("Project headings in the left-hand sidebar."),
         QString(), RepositoryStyle::defaultPointSize(), false},
        {QStringLiteral("Worktrees and branch names"), AppSettings::nameFontNameKey,
         AppSettings::nameFontSizeKey,
         QStringLiteral("Names throughout the app; the status line under each follows interface text."),
         QString(), NameStyle::defaultPointSize(), true},
        {QStringLiteral("Utility tabs"), AppSettings::tabFontNameKey, AppSettings::tabFontSizeKey,
         QStringLiteral("The tabs at the top of the right-hand pane, and its shell tabs."), QString(),
         TabStyle::defaultPointSize(), false},
    };
}

FontSettingsSection::FontSettingsSection(FontGroup group, ObservableDefaults& defaults,
                                         const FontFamilies& families, QWidget* parent)
    : QWidget(parent), group_(std::move(group)), defaults_(defaults), families_(families),
      picker_(new QComboBox(this)), reset_(new QPushButton(QStringLiteral("Reset"), this)) {
    UserDefaults& store = defaults_.store();
    // The lambdas read group_ through this each time they run. The constructor's group argument
    // has already been moved from, so the body must use the member throughout.
    size_ = new SettingsStepper(
        {9, 32, 1},
        {[this] { return fontSize(); }, [this, &store](double value) { store.set(group_.sizeKey, value); },
         [](double value) {
             // Shows whole points by dropping the fraction: a stored 13.5 reads "13 pt" and stays
             // 13.5.
             return QString::number(static_cast<long long>(std::trunc(value))) + QStringLiteral(" pt");
         }},
        this);

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(makeSettingsHeader(group_.title));
    form->addRow(QStringLiteral("Font"), picker_);
    auto* sizeRow = new QWidget(this);
    auto* sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->addWidget(size_, 0, Qt::AlignVCenter);
    sizeLayout->addWidget(reset_, 0, Qt::AlignVCenter);
    sizeLayout->addStretch();
    form->addRow(QStringLiteral("Size"), sizeRow);
    form->addRow(makeSettingsCaption(group_.detail));

    hoverHelp(reset_, QStringLiteral("Restore the original font and size for ") + group_.title.toLower());
    // activated fires for the user's choice and not for setCurrentIndex, so refresh() cannot
    // trigger a write. The item's data is stored, not its text, because the first row's text ends
    // in " (default)".
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { choose(picker_->itemData(index).toString()); });
    connect(reset_, &QPushButton::clicked, this, &FontSettingsSection::reset);
    defaults_.onChange(group_.nameKey, this, [this] { refresh(); });
    defaults_.onChange(group_.sizeKey, this, [this] { refresh(); });
    refresh();
}

QString FontSettingsSection::fontName() const {
    std::optional<std::string> stored = defaults_.store().string(group_.nameKey);
    return stored ? QString::fromStdString(*stored) : group_.defaultName;
}

double FontSettingsSection::fontSize() const {
    double stored = defaults_.store().number(group_.sizeKey);
    return stored > 0 ? stored : group_.defaultSize;
}

QString FontSettingsSection::family() const {
    QString name = fontName();
    // The default name is returned before any lookup, so it still matches the picker's first row
    // when that font is not installed.
    if (name == group_.defaultName)
        return group_.defaultName;
    return familyOfFontName(name, families_.installed);
}

QStringList FontSettingsSection::offered() const {
    // A stored family outside the group's list is added at its end: a proportional family stored
    // for a monospaced group stays visible although the fixed-pitch list lacks it.
    return offeredFamilies(group_.monospaced ? families_.monospace : families_.installed, family(),
                           group_.defaultName);
}

void FontSettingsSection::choose(const QString& family) {
    defaults_.store().set(group_.nameKey, family.toStdString());
    refresh();
}

void FontSettingsSection::reset() {
    // Writes the default values and leaves both keys set, so fontName() and fontSize() then read
    // them from the store and not through their fallbacks.
    defaults_.store().set(group_.nameKey, group_.defaultName.toStdString());
    defaults_.store().set(group_.sizeKey, group_.defaultSize);
    refresh();
}

void FontSettingsSection::refresh() {
    // The selection is worked out from the store, not from the picker, so clearing the picker
    // below loses nothing.
    QString selected = family();
    {
        // The list is rebuilt each time because offered() depends on the selection: a family added
        // just for the old choice has to go once another is picked. The blocker hides the index
        // changes this causes.
        QSignalBlocker blocker(picker_);
        picker_->clear();
        picker_->addItem(defaultFamilyName(group_.defaultName, group_.defaultSize, group_.monospaced) +
                             QStringLiteral(" (default)"),
                         group_.defaultName);
        // The default font can appear twice, in the first row and under its own name. Picking
        // either stores the same name, and the next refresh selects the first row.
        for (const QString& offeredFamily : offered())
            picker_->addItem(offeredFamily, offeredFamily);
        // offered() contains any selection other than the default, so the search should find it;
        // the clamp turns a miss, -1, into the default row.
        int index = selected == group_.defaultName ? 0 : picker_->findData(selected);
        picker_->setCurrentIndex(std::max(index, 0));
    }
    size_->refresh();
    // Comparing the sizes exactly works because reset() writes this very default and fontSize()
    // falls back to it. The raw name is compared, not the family it resolves to.
    reset_->setEnabled(!(fontName() == group_.defaultName && fontSize() == group_.defaultSize));
}

} // namespace corvanta
