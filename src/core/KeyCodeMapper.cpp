/*
 * A single table of names and codes feeds two maps, one for each direction; the map by name is
 * derived from the map by code and then gains the aliases. Both are function-local statics, built
 * on first use with the thread-safe initialisation C++ gives them, and are handed out as const
 * references. The lookups return no value for an unknown code or name.
 */
#include "core/KeyCodeMapper.h"

#include <utility>

#include "core/Text.h"

namespace vextil {
namespace {

// Codes and names must both stay unique, because emplace keeps the first entry and silently drops
// a later one. Code 0 is a real key, so it cannot stand for "no key".
constexpr std::pair<const char*, uint16_t> keyTable[] = {
    {"a", 0},        {"b", 11},       {"c", 8},        {"d", 2},        {"e", 14},
    {"f", 3},        {"g", 5},        {"h", 4},        {"i", 34},       {"j", 38},
    {"k", 40},       {"l", 37},       {"m", 46},       {"n", 45},       {"o", 31},
    {"p", 35},       {"q", 12},       {"r", 15},       {"s", 1},        {"t", 17},
    {"u", 32},       {"v", 9},        {"w", 13},       {"x", 7},        {"y", 16},
    {"z", 6},        {"0", 29},       {"1", 18},       {"2", 19},       {"3", 20},
    {"4", 21},       {"5", 23},       {"6", 22},       {"7", 26},       {"8", 28},
    {"9", 25},       {"`", 50},       {"-", 27},       {"=", 24},       {"[", 33},
    {"]", 30},       {"\\", 42},      {";", 41},       {"'", 39},       {",", 43},
    {".", 47},       {"/", 44},       {"space", 49},   {"return", 36},  {"tab", 48},
    {"escape", 53},  {"backspace", 51}, {"delete", 117}, {"f1", 122},   {"f2", 120},
    {"f3", 99},      {"f4", 118},     {"f5", 96},      {"f6", 97},      {"f7", 98},
    {"f8", 100},     {"f9", 101},     {"f10", 109},    {"f11", 103},    {"f12", 111},
    {"f13", 105},    {"f14", 107},    {"f15", 113},    {"f16", 106},    {"f17", 64},
    {"f18", 79},     {"f19", 80},     {"f20", 90},     {"left", 123},   {"right", 124},
    {"up", 126},     {"down", 125},   {"home", 115},   {"end", 119},    {"pageup", 116},
    {"pagedown", 121}, {"insert", 114}, {"numpad0", 82}, {"numpad1", 83}, {"numpad2", 84},
    {"numpad3", 85}, {"numpad4", 86}, {"numpad5", 87}, {"numpad6", 88}, {"numpad7", 89},
    {"numpad8", 91}, {"numpad9", 92}, {"multiply", 67}, {"add", 69},    {"subtract", 78},
    {"decimal", 65}, {"divide", 75},  {"numpadenter", 76}, {"clear", 71}, {"numpadequals", 81},
};
// Catches a row added or lost by accident, but not a duplicate.
static_assert(std::size(keyTable) == 100);

} // namespace

const std::unordered_map<uint16_t, std::string>& KeyCodeMapper::keyNames() {
    static const auto table = [] {
        std::unordered_map<uint16_t, std::string> names;
        for (auto& [name, code] : keyTable) names.emplace(code, name);
        return names;
    }();
    return table;
}

const std::unordered_map<std::string, uint16_t>& KeyCodeMapper::keyCodesByName() {
    static const auto table = [] {
        std::unordered_map<std::string, uint16_t> codes;
        // The first call here also builds the map by code if nothing has used it yet.
        for (auto& [code, name] : keyNames()) codes.emplace(name, code);
        // Aliases work in this direction only: "esc" finds 53, while 53 is still named "escape".
        codes.emplace("enter", 36);
        codes.emplace("esc", 53);
        return codes;
    }();
    return table;
}

std::optional<std::string> KeyCodeMapper::name(uint16_t keyCode) {
    const auto& names = keyNames();
    auto it = names.find(keyCode);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> KeyCodeMapper::displayName(uint16_t keyCode) {
    auto n = name(keyCode);
    if (!n) return std::nullopt;
    return text::capitalizeFirst(*n);
}

// Case is ignored but spaces are not trimmed, so "F5" is found and " f5" is not.
std::optional<uint16_t> KeyCodeMapper::keyCode(std::string_view name) {
    const auto& codes = keyCodesByName();
    auto it = codes.find(text::toLower(name));
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

} // namespace vextil
