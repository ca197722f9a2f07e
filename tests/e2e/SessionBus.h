#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vextil::e2e {

// A D-Bus daemon of the test's own, started with its given config (a session
// bus by default); its activated services (the accessibility bus among them)
// start with the given environment, so with the test's runtime folder.
class SessionBus {
public:
    explicit SessionBus(const std::filesystem::path& runtimeDir, std::vector<std::string> extraArgs = {"--session"},
                        std::vector<std::string> extraEnv = {});
    // Empty when the daemon gave none within 10 s.
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

} // namespace vextil::e2e
