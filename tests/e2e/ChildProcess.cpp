/*
 * Starts a program with fork and execvp, then follows it by polling waitpid. A positive pid_
 * stands for a child not yet reaped. Once the child has ended, running() stores its raw wait
 * status and resets pid_, and waitExit() and terminate() build on that.
 */
#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vextil::e2e {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           int keepFd, const std::string& stdoutPath) {
    pid_ = fork();
    if (pid_ != 0) return;
    // putenv keeps the pointer instead of copying; the strings stay valid because the child never
    // returns from this constructor.
    for (const auto& kv : extraEnv) putenv(const_cast<char*>(kv.c_str()));
    if (!stdoutPath.empty()) {
        int fd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
    } else {
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 1);
    }
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails. _exit skips the exit handlers inherited from the test process;
    // waitExit() then gives 32512, which is 127 << 8.
    _exit(127);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) terminate();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // Otherwise both objects would signal and reap the same child.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) terminate();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        // The system may reuse a reaped pid, so it must not be signalled again.
        pid_ = -1;
        return false;
    }
    return true;
}

int ChildProcess::waitExit(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

int ChildProcess::terminate(int timeoutMs) {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = waitExit(timeoutMs);
    // The child outlasted the timeout. SIGKILL cannot be caught, so the wait can block without a
    // limit of its own.
    if (status == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        return -1;
    }
    return status;
}

} // namespace vextil::e2e
