#pragma once

#include "SessionFeature/Browser/BrowserPane.h"

#include <QObject>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWebEngineView;

namespace corvanta {

// Which browser pages are open: one record per worktree with a live browser pane, in the order the
// worktrees were first recorded. The panes write it; the sessions manager lists it. Main thread only.
class BrowserPanes final : public QObject {
    Q_OBJECT
public:
    BrowserPanes() = default;

    // The registry every browser pane and the sessions manager share; made on first use.
    static BrowserPanes& shared();

    const std::vector<BrowserPane>& all() const { return all_; }

    // Inserts the record, or replaces the record of its worktree in place.
    void record(const BrowserPane& pane);
    // Drops the record of the worktree, if there is one.
    void remove(const std::string& worktreePath);

    // The process that renders the view's page; none before the page has a live renderer.
    static std::optional<std::int32_t> processIdentifier(const QWebEngineView& view);
    // A process id as the web engine reports it: only a positive value that fits 32 bits names a process.
    static std::optional<std::int32_t> processIdentifier(qint64 value);

signals:
    // After every change of `all()`; a write that leaves the list as it was signals nothing.
    void changed();

private:
    void assign(std::vector<BrowserPane> list);

    std::vector<BrowserPane> all_;
};

} // namespace corvanta
