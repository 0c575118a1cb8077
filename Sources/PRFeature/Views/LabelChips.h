#pragma once

// A list of GitHub label names shown as capsule chips that wrap into rows. Rebuilt from its list; it
// owns no state of its own.

#include <QWidget>
#include <string>
#include <vector>

namespace corvanta {

class UserDefaults;

class LabelChips : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;

    LabelChips(std::vector<std::string> picked, const UserDefaults& defaults, QWidget* parent = nullptr);

    const std::vector<std::string>& picked() const { return picked_; }

private:
    std::vector<std::string> picked_;
};

} // namespace corvanta
