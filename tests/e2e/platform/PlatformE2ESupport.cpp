/*
 * Starts and ends the processes the tests lean on: the private X server, the window manager and
 * the helper clients. Creating the server sets DISPLAY in this process, and children started later
 * inherit it.
 */
#include "PlatformE2ESupport.h"

#include <QThread>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace vextil::e2e {

XServer& XServer::instance() {
    static XServer server;
    return server;
}

// Xvfb picks a free display itself and writes its number and a newline to the pipe, so "99\n"
// becomes ":99". If a step fails, the display stays empty and ok() is false.
XServer::XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = std::make_unique<QProcess>();
    xvfb_->setProgram("Xvfb");
    // The write end is inherited by Xvfb only.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_->setArguments({"-displayfd", QString::number(fds[1]), "-noreset", "-screen", "0", "1280x800x24",
                         "-nolisten", "tcp"});
    xvfb_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec, and keeps the write end open across the exec.
    xvfb_->setChildProcessModifier([fd = fds[1]] { fcntl(fd, F_SETFD, 0); });
    xvfb_->start();
    // With this copy left open, the read below would not end if Xvfb died without a number.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

bool XServer::startWindowManager() {
    if (windowManager_) return true;
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->start("openbox", {"--sm-disable"});
    if (!windowManager_->waitForStarted(5000)) return false;
    QThread::msleep(500);  // openbox takes the root window's events
    return true;
}

XServer::~XServer() {
    for (auto* process : {windowManager_.get(), xvfb_.get()}) {
        if (!process) continue;
        process->terminate();
        if (!process->waitForFinished(2000)) process->kill();
    }
}

std::string selfPath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminating zero, so the length has to come from its result.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::unique_ptr<QProcess> startHelper(const QStringList& arguments, int readyTimeoutMs) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QString::fromStdString(selfPath()), arguments);
    if (!process->waitForStarted(5000)) return nullptr;
    bool ready = pumpUntil(
        [&] {
            process->waitForReadyRead(10);
            return process->canReadLine() && process->readLine().trimmed() == "ready";
        },
        readyTimeoutMs);
    // On a timeout the process object is destroyed here, which kills the child.
    return ready ? std::move(process) : nullptr;
}

} // namespace vextil::e2e
