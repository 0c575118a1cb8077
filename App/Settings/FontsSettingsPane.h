#pragma once

#include <QWidget>
#include <vector>

namespace corvanta {

class FontSettingsSection;
class ObservableDefaults;
struct FontFamilies;

// The font and size of each group of text; the styles follow the keys, so every window changes at once.
class FontsSettingsPane : public QWidget {
    Q_OBJECT
public:
    FontsSettingsPane(ObservableDefaults& defaults, const FontFamilies& families, QWidget* parent = nullptr);

    const std::vector<FontSettingsSection*>& sections() const { return sections_; }

private:
    std::vector<FontSettingsSection*> sections_;
};

} // namespace corvanta
