/*
 * Turns store notifications, on whichever thread they arrive, into a signal on the main thread.
 * Watching records a baseline value and observes the key; each notification then leads to a fresh
 * read that is compared with that baseline.
 */
#include "CorvantaUI/Kit/ObservableDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace corvanta {

ObservableDefaults::ObservableDefaults(UserDefaults& store, QObject* parent)
    : QObject(parent), store_(store) {}

ObservableDefaults::~ObservableDefaults() = default;

void ObservableDefaults::watch(const std::string& key) {
    // A repeated watch must neither reset the baseline nor observe the key twice.
    if (watched_.count(key))
        return;
    auto& entry = watched_[key];
    entry.last = store_.object(key);
    QPointer<ObservableDefaults> self(this);
    entry.observation = store_.observe(key, [self](const std::string& changedKey) {
        auto* application = QCoreApplication::instance();
        if (application && QThread::currentThread() != application->thread()) {
            // Only the main thread looks through the pointer; here it is merely copied.
            QMetaObject::invokeMethod(
                application,
                [self, changedKey] {
                    if (self)
                        self->deliver(changedKey);
                },
                Qt::QueuedConnection);
            return;
        }
        if (self)
            self->deliver(changedKey);
    });
}

void ObservableDefaults::deliver(const std::string& key) {
    auto it = watched_.find(key);
    if (it == watched_.end())
        return;
    // Read at delivery, not at notification: writes B and C queued together give one signal, and
    // the second delivery finds C unchanged.
    auto now = store_.object(key);
    if (now == it->second.last)
        return;
    // Stored before the signal, so a slot that writes the key again compares with the new value.
    it->second.last = std::move(now);
    emit changed(QString::fromStdString(key));
}

} // namespace corvanta
