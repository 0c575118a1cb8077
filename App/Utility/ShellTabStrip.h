#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Terminal/ShellTabs.h"
#endif

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;

namespace corvanta {

class PlainButton;
class UserDefaults;

// The tabs of one worktree's shells, over the top of the shell area: each tab a title that selects the
// shell and a cross that ends it. The tabs share the width and the row scrolls when their titles do
// not fit; the selected tab is scrolled into view.
class ShellTabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 30;

    ShellTabStrip(std::function<void(std::int64_t)> onSelect, std::function<void(std::int64_t)> onClose,
                  const UserDefaults& defaults, QWidget* parent = nullptr);

    void setShells(std::vector<ShellTabs::Shell> shells, std::optional<std::int64_t> selected);
    const std::vector<ShellTabs::Shell>& shells() const { return shells_; }
    std::optional<std::int64_t> selected() const { return selected_; }
    std::optional<std::int64_t> hovered() const { return hovered_; }

    QWidget* tab(std::int64_t id) const;
    PlainButton* titleButton(std::int64_t id) const;
    PlainButton* closeButton(std::int64_t id) const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ShellTabView;
    void rebuild();
    void layOut();
    void refreshSelection();
    void scrollToSelected();
    void setHovered(std::int64_t id, bool entered);

    std::function<void(std::int64_t)> onSelect_;
    std::function<void(std::int64_t)> onClose_;
    const UserDefaults& defaults_;
    std::vector<ShellTabs::Shell> shells_;
    std::optional<std::int64_t> selected_;
    std::optional<std::int64_t> hovered_;
    QScrollArea* scroll_;
    QWidget* row_;
    std::map<std::int64_t, QWidget*> tabs_;
};

} // namespace corvanta
