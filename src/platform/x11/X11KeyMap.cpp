/*
 * Translates key numbers between X and the core, and tells which modifier flag a key holds. Two
 * constant lists keyed by evdev code feed all of it: the long one is expanded once into a pair of
 * arrays, one for each direction, that the keycode lookups index, and the short modifier list is
 * scanned as it is. A key without an entry gives an empty optional, or flag 0.
 */
#include "platform/x11/X11KeyMap.h"

#include <array>
#include <utility>

#include "core/KeyEvent.h"

namespace vextil {
namespace {

constexpr unsigned evdevOffset = 8;

// evdev code -> virtual key code (ANSI positions; ISO 102nd key as the section key).
constexpr std::pair<unsigned, int64_t> evdevTable[] = {
    {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},
    {8, 26},    {9, 28},    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},
    {15, 48},   {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},
    {22, 32},   {23, 34},   {24, 31},   {25, 35},   {26, 33},   {27, 30},   {28, 36},
    {29, 59},   {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},    {35, 4},
    {36, 38},   {37, 40},   {38, 37},   {39, 41},   {40, 39},   {41, 50},   {42, 56},
    {43, 42},   {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},   {49, 45},
    {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},   {55, 67},   {56, 58},
    {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},
    {64, 97},   {65, 98},   {66, 100},  {67, 101},  {68, 109},  {69, 71},   {71, 89},
    {72, 91},   {73, 92},   {74, 78},   {75, 86},   {76, 87},   {77, 88},   {78, 69},
    {79, 83},   {80, 84},   {81, 85},   {82, 82},   {83, 65},   {86, 10},   {87, 103},
    {88, 111},  {96, 76},   {97, 62},   {98, 75},   {100, 61},  {102, 115}, {103, 126},
    {104, 116}, {105, 123}, {106, 124}, {107, 119}, {108, 125}, {109, 121}, {110, 114},
    {111, 117}, {117, 81},  {125, 55},  {126, 54},  {127, 110}, {183, 105}, {184, 107},
    {185, 113}, {186, 106}, {187, 64},  {188, 79},  {189, 80},  {190, 90},
};

// The left-hand key stands before the right-hand one for each flag, since keycodeForModifier
// returns the first match: Shift gives 42 + 8 = 50, not 54 + 8 = 62.
constexpr std::pair<unsigned, uint64_t> modifierTable[] = {
    {42, EventFlags::Shift},   {54, EventFlags::Shift},   {29, EventFlags::Control},
    {97, EventFlags::Control}, {56, EventFlags::Option},  {100, EventFlags::Option},
    {125, EventFlags::Command}, {126, EventFlags::Command}, {58, EventFlags::CapsLock},
};

// Both arrays start at -1 for "no key", because 0 is a real virtual key code (evdev 30, X keycode
// 38). A new row needs an evdev code below 248 and a virtual code from 0 to 127, or the
// constructor writes past an array.
struct Tables {
    std::array<int64_t, 256> toVirtual{};
    std::array<int, 128> toX{};
    Tables() {
        toVirtual.fill(-1);
        toX.fill(-1);
        for (auto [evdev, vk] : evdevTable) {
            toVirtual[evdev + evdevOffset] = vk;
            toX[static_cast<size_t>(vk)] = static_cast<int>(evdev + evdevOffset);
        }
    }
};

// Built on the first call; the language runs this initialization once even when threads race, and
// the tables are only read afterwards.
const Tables& tables() {
    static const Tables t;
    return t;
}

} // namespace

std::optional<int64_t> X11KeyMap::virtualKeyCode(unsigned xKeycode) {
    if (xKeycode >= 256) return std::nullopt;
    int64_t vk = tables().toVirtual[xKeycode];
    if (vk < 0) return std::nullopt;
    return vk;
}

std::optional<unsigned> X11KeyMap::xKeycode(int64_t virtualKeyCode) {
    if (virtualKeyCode < 0 || virtualKeyCode >= 128) return std::nullopt;
    int x = tables().toX[static_cast<size_t>(virtualKeyCode)];
    if (x < 0) return std::nullopt;
    return static_cast<unsigned>(x);
}

uint64_t X11KeyMap::modifierFlag(unsigned xKeycode) {
    for (auto [evdev, flag] : modifierTable)
        if (evdev + evdevOffset == xKeycode) return flag;
    return 0;
}

std::optional<unsigned> X11KeyMap::keycodeForModifier(uint64_t flag) {
    for (auto [evdev, f] : modifierTable)
        if (f == flag) return evdev + evdevOffset;
    return std::nullopt;
}

} // namespace vextil
