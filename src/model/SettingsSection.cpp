/*
 * Gives each settings section its fixed texts and finds a section by its raw value. The accessors
 * index one constant table by the enum's value, while the reverse lookup scans the same table.
 */
#include "model/SettingsSection.h"

namespace vextil {
namespace {

struct SectionTexts {
    SettingsSection section;
    std::string_view raw, title, icon;
};

// Rows must stay in the enum's declaration order, because texts() indexes by value and never looks
// at the section field: prompts has value 2 and takes the third row.
constexpr SectionTexts kSections[] = {
    {SettingsSection::general, "general", "Общие", "gearshape"},
    {SettingsSection::exclusions, "exclusions", "Исключения", "app.badge.checkmark"},
    {SettingsSection::prompts, "prompts", "Промпты", "brain.head.profile"},
    {SettingsSection::dictionary, "dictionary", "Словарь", "book.closed"},
    {SettingsSection::symbolReplacement, "symbolReplacement", "Автоподмена", "character.textbox"},
};

const SectionTexts& texts(SettingsSection s) { return kSections[static_cast<size_t>(s)]; }

} // namespace

std::string_view rawValue(SettingsSection s) { return texts(s).raw; }
std::string_view title(SettingsSection s) { return texts(s).title; }
std::string_view icon(SettingsSection s) { return texts(s).icon; }

std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view raw) {
    for (const auto& t : kSections)
        if (t.raw == raw) return t.section;
    return std::nullopt;
}

} // namespace vextil
