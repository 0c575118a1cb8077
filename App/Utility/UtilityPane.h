#pragma once

#include "Utility/UtilityLayerFactories.h"
#include "Utility/UtilityTab.h"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QHBoxLayout;
class QScrollArea;
class QWebEngineProfile;

namespace corvanta {

class BrowserStack;
class ErrorsPane;
class RootView;
class ShellLayers;
class SwitchedUtility;
class UtilityTabStrip;

// The main window's utility pane: a header with the tab strip (while a row is selected), and below it
// three layers: the shells and the browser pages, which live on hidden across tab and worktree switches,
// and between them the review, editor, pull-request and Messages layer of the selected worktree, made
// only while the pane is shown on one of those tabs. The Messages tab needs no worktree: with nothing
// selected it is the pane's one layer, so the log can be read before the first repository.
class UtilityPane : public QWidget {
    Q_OBJECT
public:
    UtilityPane(RootView& root, QWidget* parent = nullptr);
    ~UtilityPane() override;

    // The makers of the review, editor and pull-request layers; empty layers until those views exist.
    UtilityLayerFactories factories;
    // The variables added to each new shell's environment; the session service's by default.
    std::function<std::map<std::string, std::string>()> shellEnvironment;
    // The browser pages' shared web profile; when unset, one of the pages' own over the application's
    // data folder, made with the first page.
    std::function<QWebEngineProfile&()> browserProfile;

    // Brings the header and the layers in step with the window's state.
    void refresh();

    QWidget* header() const { return header_; }
    // Where the header keeps controls after the tab strip, at its trailing end.
    QHBoxLayout* headerTrailing() const { return trailing_; }
    UtilityTabStrip* tabStrip() const { return strip_; }
    QScrollArea* tabScroller() const { return scroller_; }
    ShellLayers* shellLayers() const { return shells_; }
    // None until the first browser page is needed, or when the browser module could not be loaded.
    BrowserStack* browserLayers() const { return browsers_; }
    SwitchedUtility* switchedLayer() const { return switched_; }
    // The Messages tab shown while no row is selected; none otherwise.
    ErrorsPane* unselectedMessages() const { return unselectedMessages_; }

private:
    void refreshSwitched(const std::optional<WorktreeItem>& selection, UtilityTab tab, bool isShown);
    void refreshUnselectedMessages(bool isShown);
    ErrorsPane* makeMessages(QWidget* parent) const;
    BrowserStack* makeBrowsers();

    RootView& root_;
    QWidget* header_;
    QHBoxLayout* trailing_;
    QScrollArea* scroller_;
    UtilityTabStrip* strip_;
    QWidget* content_;
    ShellLayers* shells_;
    SwitchedUtility* switched_ = nullptr;
    ErrorsPane* unselectedMessages_ = nullptr;
    BrowserStack* browsers_ = nullptr;
    bool browsersFailed_ = false;
    bool isRefreshing_ = false;
    bool isClosing_ = false;
};

} // namespace corvanta
