#include "platform/linux/XdgPaths.h"

#include <cstdlib>

namespace vextil {
namespace {

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? std::filesystem::path(h) : std::filesystem::temp_directory_path();
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && *v == '/') return std::filesystem::path(v) / "Vextil";
    return home() / fallback / "Vextil";
}

} // namespace

XdgPaths::XdgPaths(std::filesystem::path executableDir) : executableDir_(std::move(executableDir)) {}

std::filesystem::path XdgPaths::dataDir() const { return xdg("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path XdgPaths::logDir() const { return xdg("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path XdgPaths::configDir() const { return xdg("XDG_CONFIG_HOME", ".config"); }

std::vector<std::filesystem::path> XdgPaths::resourceDirs() const {
    std::vector<std::filesystem::path> dirs;
    if (const char* r = std::getenv("VEXTIL_RESOURCES"); r && *r == '/') dirs.emplace_back(r);
    std::error_code ec;
    // An installed program uses its own prefix's resources and nothing else:
    // neither its source tree nor another installation's files.
    auto installed = executableDir_.empty() ? std::filesystem::path() : executableDir_ / ".." / "share" / "vextil";
    if (!installed.empty() && std::filesystem::is_directory(installed, ec)) dirs.push_back(installed);
#ifdef VEXTIL_SOURCE_RESOURCES
    else dirs.emplace_back(VEXTIL_SOURCE_RESOURCES);  // a build run from its tree
#endif
    std::vector<std::filesystem::path> existing;
    for (auto& d : dirs)
        if (std::filesystem::is_directory(d, ec)) existing.push_back(std::filesystem::weakly_canonical(d, ec));
    return existing;
}

} // namespace vextil
