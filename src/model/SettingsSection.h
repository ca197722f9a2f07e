#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace vextil {

// The sections of the settings window, in sidebar order.
enum class SettingsSection { general, exclusions, prompts, dictionary, symbolReplacement };

inline constexpr std::array<SettingsSection, 5> allSettingsSections = {
    SettingsSection::general, SettingsSection::exclusions, SettingsSection::prompts,
    SettingsSection::dictionary, SettingsSection::symbolReplacement};

// The raw value, which is also the section's id.
std::string_view rawValue(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view raw);
std::string_view title(SettingsSection section);
// The symbol image's name.
std::string_view icon(SettingsSection section);

} // namespace vextil
