#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace corvanta {

class ObservableDefaults;
class SettingsStepper;
struct FontFamilies;

// One group of text the user can set a font for: its keys, its own font and its wording.
struct FontGroup {
    QString title;
    std::string nameKey;
    std::string sizeKey;
    QString detail;
    QString defaultName;
    double defaultSize = 13;
    bool monospaced = false;
};

// The five groups, in page order, with this desktop's default sizes.
std::vector<FontGroup> fontGroups();

// A family picker, a size stepper and a reset button over one group's two keys.
class FontSettingsSection : public QWidget {
    Q_OBJECT
public:
    FontSettingsSection(FontGroup group, ObservableDefaults& defaults, const FontFamilies& families,
                        QWidget* parent = nullptr);

    const FontGroup& group() const { return group_; }
    // The stored name, or the default name when none is stored.
    QString fontName() const;
    // The stored size when above zero, else the group's own.
    double fontSize() const;
    // What the picker selects: the default name, else the family the stored name stands for.
    QString family() const;
    QStringList offered() const;

    QComboBox* picker() const { return picker_; }
    SettingsStepper* sizeStepper() const { return size_; }
    QPushButton* resetButton() const { return reset_; }

    void choose(const QString& family);
    void reset();
    void refresh();

private:
    FontGroup group_;
    ObservableDefaults& defaults_;
    const FontFamilies& families_;
    QComboBox* picker_;
    SettingsStepper* size_;
    QPushButton* reset_;
};

} // namespace corvanta
