/*
 * Stacks one section for each font group on a page and keeps the sections in that order for
 * callers.
 */
#include "Settings/FontsSettingsPane.h"

#include "Settings/FontSettingsSection.h"
#include "Settings/SettingsLabel.h"

#include <QVBoxLayout>

namespace corvanta {

FontsSettingsPane::FontsSettingsPane(ObservableDefaults& defaults, const FontFamilies& families,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    // The loop keeps the returned vector alive, so each group can be moved out of it. The sections
    // hold references to defaults and families, so both must outlive the pane.
    for (FontGroup& group : fontGroups()) {
        auto* section = new FontSettingsSection(std::move(group), defaults, families, this);
        sections_.push_back(section);
        page->addWidget(section);
        page->addSpacing(8);
    }
    page->addWidget(makeSettingsCaption(QStringLiteral(
        "Changes appear immediately in every window. Reset restores each group's original font and size.")));
    page->addStretch();
}

} // namespace corvanta
