#pragma once
#include <string>

namespace vextil {

// A translation as the server gave it, with the target code that was sent.
struct DeepLTranslation {
    std::string translatedText;
    std::string detectedSourceLanguage;
    std::string targetLanguage;  // "EN" or "RU"
    bool operator==(const DeepLTranslation&) const = default;
};

} // namespace vextil
