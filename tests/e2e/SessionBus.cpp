/*
 * Starts dbus-daemon with the write end of a pipe and reads its address from the other end up to
 * the newline.
 */
#include "SessionBus.h"

#include <poll.h>
#include <unistd.h>

namespace vextil::e2e {

SessionBus::SessionBus(const std::filesystem::path& runtimeDir, std::vector<std::string> extraArgs,
                       std::vector<std::string> extraEnv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--print-address=" + std::to_string(fds[1])};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    extraEnv.push_back("XDG_RUNTIME_DIR=" + runtimeDir.string());
    daemon_ = ChildProcess(argv, extraEnv, fds[1]);
    // With this copy closed, read() can report the end of the pipe if the daemon exits without a
    // newline.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
}

} // namespace vextil::e2e
