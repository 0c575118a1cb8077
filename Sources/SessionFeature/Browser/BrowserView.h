#pragma once

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "SessionFeature/Browser/BrowserPanes.h"

#include <QUrl>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QToolButton;
class QWebEngineProfile;

namespace corvanta {

struct Date;
class UserDefaults;
class WebPane;

// The browser of one worktree: an address field, a reset button and the page. The pane remembers its
// address per worktree for a day, takes the addresses that links elsewhere in the application send to
// the browser while it is the active pane, follows the page's own navigations into the address field,
// and keeps its page in the browser page registry while it lives.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    // The remembered addresses of every worktree: one line per worktree, "path\taddress\tseconds".
    static constexpr const char* storedAddressesKey = "browserAddresses";
    // The address a link last asked the browser to show, and the counter a sender moves on after writing it.
    // A remembered address is forgotten when it is this many seconds old.
    static constexpr double rememberedSeconds = 86400;

    // Restores the worktree's remembered address (or, when active, the requested one) once the event
    // loop runs. `profile` must outlive the pane.
    BrowserView(std::string worktreePath, bool isActive, UserDefaults& defaults, QWebEngineProfile& profile,
                QWidget* parent = nullptr, BrowserPanes& registry = BrowserPanes::shared());
    // Drops the page from the registry; the remembered address stays.
    ~BrowserView() override;

    const std::string& worktreePath() const { return worktreePath_; }
    bool isActive() const { return isActive_; }
    // The owner passes whether this is the pane of the selected worktree while the browser tab shows.
    void setActive(bool active);

    // Acts on a cross-window request; the owner calls it after every change of
    // `UtilityTabTarget::requestKey`. Only the active pane takes it, and only for an http or https address.
    void takeRequest();

    QString address() const;
    const std::optional<QUrl>& request() const { return request_; }
    WebPane& webPane() const { return *webPane_; }

    // The remembered addresses by worktree that are less than a day old at `now`; a later line for a
    // path replaces an earlier one; malformed lines are skipped.
    static std::map<std::string, std::string> addresses(std::string_view stored, Date now);
    // The times of the lines that carry one, without expiry.
    static std::map<std::string, Date> seenTimes(std::string_view stored);
    // The stored text after setting `worktreePath`'s address (an empty address forgets it) at `now`;
    // expired lines fall away.
    static std::string remembering(std::string_view stored, const std::string& worktreePath,
                                   const std::string& address, Date now);

    // An address a link may send: http or https with a host.
    static bool acceptsRequestedAddress(const QString& address);
    // A typed address that would run script in the page instead of loading one.
    static bool isScriptAddress(const QString& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void reset();
    void follow(const QUrl& url);
    void remember();
    void restore();
    void addressChanged();
    void setAddress(const QString& address);
    bool editingAddress() const;
    std::string storedAddresses() const;
    void refresh();

    std::string worktreePath_;
    bool isActive_;
    UserDefaults& defaults_;
    BrowserPanes& registry_;
    std::optional<QUrl> request_;

    QLineEdit* addressField_;
    QToolButton* resetButton_;
    WebPane* webPane_;
    QWidget* emptyState_;
};

} // namespace corvanta
