#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vextil {

// Names of the virtual key codes (ANSI positions) shared by the hotkey
// parser, the recorder and the layout converter. Tables are built once.
class KeyCodeMapper {
public:
    KeyCodeMapper() = delete;

    // Code -> lower-case name (100 entries).
    static const std::unordered_map<uint16_t, std::string>& keyNames();
    // Name -> code, the inverse plus the aliases "enter" and "esc".
    static const std::unordered_map<std::string, uint16_t>& keyCodesByName();

    static std::optional<std::string> name(uint16_t keyCode);
    // The name with its first character upper-cased ("f5" -> "F5").
    static std::optional<std::string> displayName(uint16_t keyCode);
    // Looks the lower-cased name up.
    static std::optional<uint16_t> keyCode(std::string_view name);
};

} // namespace vextil
