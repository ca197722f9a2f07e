#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vextil {

// Where the program keeps its files.
class Paths {
public:
    virtual ~Paths() = default;
    virtual std::filesystem::path dataDir() const = 0;    // $XDG_DATA_HOME/Vextil
    virtual std::filesystem::path logDir() const = 0;     // $XDG_STATE_HOME/Vextil
    virtual std::filesystem::path configDir() const = 0;  // $XDG_CONFIG_HOME/Vextil
    // Resource folders in lookup order, the development tree last.
    virtual std::vector<std::filesystem::path> resourceDirs() const = 0;

    // First resources/<subdir>/<name>, then <name> at the top of each folder.
    std::optional<std::filesystem::path> findResource(const std::string& name,
                                                      const std::string& subdir = {}) const {
        for (const auto& dir : resourceDirs()) {
            if (!subdir.empty() && std::filesystem::is_regular_file(dir / subdir / name)) return dir / subdir / name;
            if (std::filesystem::is_regular_file(dir / name)) return dir / name;
        }
        return std::nullopt;
    }
};

} // namespace vextil
