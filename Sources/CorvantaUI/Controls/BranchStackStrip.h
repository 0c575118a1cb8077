#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/BranchStack.h"

#include <QScrollArea>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace corvanta {

class ObservableDefaults;

// A worktree's stack on one line: the base, then each branch from the bottom up, joined by arrows
// pointing to what each is built on. Clicking a branch asks to show its own changes; every name offers
// "Copy branch name". Scrolls sideways without a scroll bar when wider than its space.
class BranchStackStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr const char* checkedOutHelp =
        "The branch this worktree holds; its diff is the one you can change";
    static constexpr const char* otherHelp =
        "Show this branch's own changes; checking it out is a separate step";

    BranchStackStrip(BranchStack stack, std::string selected,
                     std::function<bool(const std::string&)> isEnabled,
                     std::function<void(const std::string&)> onSelect, const UserDefaults& defaults,
                     QWidget* parent = nullptr);

    // Redraws in the new fonts each time a font setting changes, while the strip lives.
    void followFonts(ObservableDefaults& defaults);

    // The items as shown, left to right (names and arrows), for tests and accessibility.
    QStringList itemTexts() const;
    QPushButton* buttonFor(const std::string& branch) const;
    QLabel* baseLabel() const { return base_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void applyFonts();
    void applyColours();

    const UserDefaults* defaults_;
    BranchStack stack_;
    std::string selected_;
    std::function<bool(const std::string&)> isEnabled_;
    std::function<void(const std::string&)> onSelect_;
    QLabel* base_ = nullptr;
    std::vector<std::pair<std::string, QPushButton*>> buttons_;
    std::vector<QLabel*> arrows_;
    std::vector<QWidget*> items_;
};

} // namespace corvanta
