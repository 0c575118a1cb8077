#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvanta {

// Signals every change of the system clock (set by hand, by time synchronisation stepping it, or on
// resume): a real-time timer armed far ahead is cancelled by the kernel whenever the clock is set.
// Where the kernel offers no such timer, it watches nothing.
class ClockChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ClockChangeWatcher(QObject* parent = nullptr);
    ~ClockChangeWatcher() override;

    bool isWatching() const { return descriptor_ >= 0; }

signals:
    void clockChanged();

private:
    void arm();
    void readable();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvanta
