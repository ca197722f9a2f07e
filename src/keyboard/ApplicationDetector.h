#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vextil {

class Workspace;

// Sorts the frontmost application by its id (the lists of ApplicationIds.h).
class ApplicationDetector {
public:
    enum class ApplicationType { Browser = 0, Canvas = 1, Desktop = 2 };

    static ApplicationType detect(const Workspace& workspace);
    static ApplicationType typeOf(std::string_view bundleIdentifier);

    // The frontmost application's id, absent when there is none.
    static std::optional<std::string> frontmostBundleIdentifier(const Workspace& workspace);
    // Whether the frontmost application is a terminal emulator.
    static bool isTerminalFrontmost(const Workspace& workspace);
};

} // namespace vextil
