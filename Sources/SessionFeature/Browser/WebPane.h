#pragma once

#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;

namespace corvanta {

// The web view of one worktree's browser pane. It loads what the pane asks for only when the view shows
// another address, hides the view while the pane is inactive (the page stays loaded), and reports every
// committed navigation back to the pane. It decides nothing about navigations.
class WebPane : public QWidget {
    Q_OBJECT
public:
    using ProcessCallback = std::function<void(std::optional<std::int32_t>)>;
    using NavigationCallback = std::function<void(const QUrl&)>;

    // Observes the view's committed navigations: the process id first, then the address.
    struct Coordinator {
        ProcessCallback onProcess;
        NavigationCallback onNavigate;

        void didCommit(const QWebEngineView& view) const;
    };

    // The view shares `profile`'s cookies, caches and site storage; the profile must outlive it. Loads
    // nothing until the first `update`.
    WebPane(QWebEngineProfile& profile, bool isActive, ProcessCallback onProcess,
            NavigationCallback onNavigate, QWidget* parent = nullptr);
    ~WebPane() override;

    // Shows the view when active, hides it otherwise, and loads `request` unless the view already shows it.
    void update(const std::optional<QUrl>& request, bool isActive);

    QWebEngineView& webView() const { return *view_; }

private:
    QWebEngineView* view_;
    Coordinator coordinator_;
};

} // namespace corvanta
