/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call of onTerminate on the Qt event loop. The handler
 * writes one byte into one end of a socket pair, and a QSocketNotifier on the other end drains it
 * and runs the callback. signalPipe is a single global, so it serves one instance at a time.
 */
#include "platform/linux/termination_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ps {

namespace {

int signalPipe[2] = {-1, -1};

// Interrupts whatever code set errno last: it must find it as it left it.
void forwardSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // The socket is nonblocking, so a full buffer drops the byte instead of stalling the handler;
    // the bytes already pending still wake the notifier.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onTerminate)
    : onTerminate_(std::move(onTerminate)) {
    // Without the pair, no handlers are installed and the signals keep their default actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains until empty, so a burst of signals gives a single onTerminate call.
        while (::read(signalPipe[1], buffer, sizeof buffer) > 0) {
        }
        if (onTerminate_) {
            onTerminate_();
        }
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// Default actions come back before the sockets close, so no handler writes into a closed
// descriptor.
TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    notifier_.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

}  // namespace ps
