#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

namespace vextil::e2e {

// A program started for a test and ended (SIGTERM, then SIGKILL) with it.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                 int keepFd = -1, const std::string& stdoutPath = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends SIGTERM and waits (bounded); the exit status, or -1.
    int terminate(int timeoutMs = 3000);
    // The exit status once it ended by itself within the time, else -1.
    int waitExit(int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace vextil::e2e
