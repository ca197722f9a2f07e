/*
 * Turns a layout candidate into its macOS input source identifier through a fixed, stateless
 * switch.
 */
#include "keyboard/InputSourceCandidate.h"

namespace vextil {

// The views point at string literals, so callers may keep them without copying.
std::string_view identifier(InputSourceCandidate candidate) {
    switch (candidate) {
    case InputSourceCandidate::ABC: return "com.apple.keylayout.ABC";
    case InputSourceCandidate::US: return "com.apple.keylayout.US";
    case InputSourceCandidate::USInternationalPC: return "com.apple.keylayout.USInternational-PC";
    case InputSourceCandidate::Russian: return "com.apple.keylayout.Russian";
    case InputSourceCandidate::RussianWin: return "com.apple.keylayout.RussianWin";
    case InputSourceCandidate::RussianPhonetic: return "com.apple.keylayout.Russian-Phonetic";
    case InputSourceCandidate::RussianTypography: return "org.keylayout.typography.russian";
    case InputSourceCandidate::RussianYandex: return "ru.yandex.keyboard.russian";
    }
    // Reached when the value matches no case, such as a stray integer cast; the view is empty and
    // its data() is null.
    return {};
}

} // namespace vextil
