/*
 * Carries a signal from its handler to the event loop through a pipe: writeSignal sends the number
 * as one byte, the notifier fires when the read end has data, and readSignals passes the bytes to
 * the callback. The pipe and the saved dispositions are file-wide, since a plain signal handler
 * receives no object pointer.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace vextil {
namespace {

constexpr std::array<int, 2> handledSignals{SIGTERM, SIGINT};
int pipeFds[2] = {-1, -1};
struct sigaction previous[handledSignals.size()];

void writeSignal(int signal) {
    // The handler can interrupt code that has yet to look at errno, so the value is put back.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing more is safe here; a full pipe already holds a wake-up.
    [[maybe_unused]] auto written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

bool makePipe() {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) return true;
    pipeFds[0] = pipeFds[1] = -1;
    return false;
}

void closePipe() {
    for (int& fd : pipeFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // An open pipe means another instance holds the handlers. This one then has no notifier_,
    // which tells its destructor to leave the shared state alone.
    if (pipeFds[0] >= 0 || !makePipe()) return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    active_ = true;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        active_ = ::sigaction(handledSignals[i], &action, &previous[i]) == 0 && active_;
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    // The old dispositions return before the pipe closes, so that no later signal writes to a
    // closed or reused descriptor.
    for (size_t i = 0; i < handledSignals.size(); ++i) ::sigaction(handledSignals[i], &previous[i], nullptr);
    notifier_.reset();
    closePipe();
}

void TerminationSignals::readSignals() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(pipeFds[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (onSignal_) onSignal_(bytes[i]);
}

} // namespace vextil
