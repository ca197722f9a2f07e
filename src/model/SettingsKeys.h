#pragma once

namespace vextil {

// The keys of the user-facing settings; each value equals its name. Keys private
// to one component are written as literals there.
namespace SettingsKeys {
inline constexpr const char* autoReplacementEnabled = "autoReplacementEnabled";
inline constexpr const char* listContinuationEnabled = "listContinuationEnabled";
inline constexpr const char* translationEnabled = "translationEnabled";
inline constexpr const char* launchAtLogin = "launchAtLogin";
inline constexpr const char* caseSwitchHotkey = "caseSwitchHotkey";
inline constexpr const char* layoutSwitchHotkey = "layoutSwitchHotkey";
inline constexpr const char* translationHotkey = "translationHotkey";
inline constexpr const char* excludedPrograms = "excludedPrograms";
inline constexpr const char* customPrompts = "customPrompts";
inline constexpr const char* symbolReplacements = "symbolReplacements";
inline constexpr const char* betaChannelEnabled = "betaChannelEnabled";
} // namespace SettingsKeys

} // namespace vextil
