#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace corvanta {

class ObservableDefaults;
class SettingsLabel;

// Asks the user for a directory, starting in `start`; none when cancelled.
using DirectoryChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;
// The desktop's modal directory dialog: directories only, one at a time.
std::optional<QString> chooseDirectoryWithDialog(QWidget* parent, const QString& start);

// One directory setting: the path in use, "Choose…" and, while a directory is stored, "Default".
class LocationRow : public QWidget {
    Q_OBJECT
public:
    LocationRow(QString title, std::function<QString()> fallback, std::string key,
                ObservableDefaults& defaults, DirectoryChooser chooser, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    QString fallback() const { return fallback_(); }
    // The stored path; empty when the fallback applies.
    QString stored() const;
    // What the row shows: the stored path, else the fallback.
    QString shownPath() const;

    void choose();
    void refresh();

    SettingsLabel* pathLabel() const { return path_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* defaultButton() const { return reset_; }

private:
    QString title_;
    std::function<QString()> fallback_;
    std::string key_;
    ObservableDefaults& defaults_;
    DirectoryChooser chooser_;
    SettingsLabel* path_;
    QPushButton* choose_;
    QPushButton* reset_;
};

} // namespace corvanta
