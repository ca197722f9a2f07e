#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "keyboard/ApplicationDetector.h"

namespace vextil {

class Workspace;

// Decides whether a copied selection looks like text being edited (and so may
// be converted) or like something captured by accident.
class ContextValidator {
public:
    struct ValidationResult {
        bool isValid = false;
        std::string reason;
        int64_t maxLength = 0;
        bool allowsMultiline = true;
        std::string appType;
    };

    // Judged by the type of the frontmost application at the moment of the call.
    static ValidationResult validate(std::string_view text, const Workspace& workspace);
    static ValidationResult validate(std::string_view text, ApplicationDetector::ApplicationType type);
};

} // namespace vextil
