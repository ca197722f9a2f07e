#pragma once
#include "platform/Paths.h"

namespace vextil {

// The XDG base directories, each with the product folder "Vextil".
class XdgPaths final : public Paths {
public:
    // executableDir: where the running binary lives. Installed as
    // <prefix>/bin/vextil, its resources are <prefix>/share/vextil; a build
    // without that folder beside it reads its source tree's resources/.
    explicit XdgPaths(std::filesystem::path executableDir = {});
    std::filesystem::path dataDir() const override;
    std::filesystem::path logDir() const override;
    std::filesystem::path configDir() const override;
    std::vector<std::filesystem::path> resourceDirs() const override;

private:
    std::filesystem::path executableDir_;
};

} // namespace vextil
