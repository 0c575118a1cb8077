/*
 * Forwards notifications and counts to an optional desktop notifier, and keeps the count for the
 * window title.
 */
#include "Shell/WindowBadge.h"

namespace corvanta {

WindowBadge::WindowBadge(std::shared_ptr<DesktopNotifier> desktop, QObject* parent)
    : QObject(parent), desktop_(std::move(desktop)) {}

void WindowBadge::post(const std::string& title, const std::string& body) {
    if (desktop_)
        desktop_->post(title, body);
}

void WindowBadge::showCount(int count) {
    count = std::max(count, 0);
    // The desktop is told on every call, even for an unchanged count; the signal is emitted only
    // on a change.
    if (desktop_)
        desktop_->showCount(count);
    if (count == count_)
        return;
    count_ = count;
    emit countChanged(count_);
}

QString WindowBadge::badgedTitle(const QString& title, int count) {
    if (count <= 0)
        return title;
    return QStringLiteral("(%1) %2").arg(count).arg(title);
}

} // namespace corvanta
