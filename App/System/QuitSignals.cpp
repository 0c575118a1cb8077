#include "System/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvanta {

namespace {

// A signal handler reaches nothing but what a static holds: the pipe's end it writes.
volatile sig_atomic_t signalPipe = -1;

void onSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    if (signalPipe >= 0)
        (void)::write(signalPipe, &byte, 1);
    errno = saved;
}

void handleWith(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : QuitSignals::handled)
        ::sigaction(number, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalPipe = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readable);
    handleWith(onSignal);
}

QuitSignals::~QuitSignals() {
    if (pipe_[0] < 0)
        return;
    handleWith(SIG_DFL);
    signalPipe = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::readable() {
    unsigned char byte = 0;
    if (::read(pipe_[0], &byte, 1) != 1)
        return;
    // The quit may take its time (children asked to stop, copies written): a second signal meanwhile
    // is the system's, or the user's, word that it should not wait.
    notifier_->setEnabled(false);
    handleWith(SIG_DFL);
    if (quit_)
        quit_();
}

} // namespace corvanta
