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
    if (!executableDir_.empty()) {
        dirs.push_back(executableDir_ / "../share/vextil");
        dirs.push_back(executableDir_ / "resources");
    }
    dirs.emplace_back("/usr/share/vextil");
    dirs.emplace_back("/usr/local/share/vextil");
#ifdef VEXTIL_SOURCE_RESOURCES
    dirs.emplace_back(VEXTIL_SOURCE_RESOURCES);  // development runs from the source tree
#endif
    std::vector<std::filesystem::path> existing;
    std::error_code ec;
    for (auto& d : dirs)
        if (std::filesystem::is_directory(d, ec)) existing.push_back(std::filesystem::weakly_canonical(d, ec));
    return existing;
}

} // namespace vextil
