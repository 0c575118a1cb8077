#pragma once

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace corvanta {

// Turns the signals that end a desktop session's programs (SIGTERM at log-out, shutdown or `kill`,
// SIGINT from a terminal, SIGHUP when the terminal goes) into the application's own quit, so that
// typing is kept and children are ended as when the user quits. The handler only writes the signal's
// number into a pipe; `quit` runs on the main thread when the pipe is read. A second signal, once the
// quit has begun, ends the process as the system would. One instance per process, on the main thread.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void readable();

    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvanta
