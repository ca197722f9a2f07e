#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vextil {

class Accessibility;
class Workspace;

// Recognises the Canva design editor in a browser: from the page address, or
// failing that from the focused window's title.
class UniversalCanvaDetector {
public:
    static constexpr std::string_view canvaDomain = "canva.com";
    static constexpr int threshold = 15;

    struct DetectionResult {
        bool detected = false;
        int confidence = 0;
        std::string method;  // "URL" or "Pattern"
        std::string detail;
    };
    struct Score {
        int score = 0;
        std::vector<std::string> indicators;
    };

    static DetectionResult detect(const Workspace& workspace, Accessibility& accessibility);
    static std::optional<std::string> currentURL(const Workspace& workspace, Accessibility& accessibility);
    static DetectionResult detectByWindowTitles(const Workspace& workspace, Accessibility& accessibility);
    // Words match on word boundaries; the pixel sizes are searched as patterns.
    static Score score(std::string_view title);
};

} // namespace vextil
