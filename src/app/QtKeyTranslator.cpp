/*
 * Turns a Qt key press or release into the core's KeyEvent in two steps: find the key code, then
 * decide which kind of event it is. On the xcb platform the code comes from the X keycode;
 * elsewhere, or when that lookup yields nothing, it comes from static tables keyed by Qt key. A
 * key that carries a modifier flag becomes a flags change, the rest become key down or key up. The
 * tables are built on first use and stay constant, so nothing carries over from one event to the
 * next.
 */
#include "app/QtKeyTranslator.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <unordered_map>

#include "platform/x11/X11KeyMap.h"

namespace vextil {
namespace {

// Qt bits without a counterpart here, such as KeypadModifier, are dropped. Qt has no Caps Lock
// modifier, so that bit is not set from here.
uint64_t flagsFromQt(Qt::KeyboardModifiers m) {
    uint64_t flags = 0;
    if (m & Qt::ShiftModifier) flags |= EventFlags::Shift;
    if (m & Qt::ControlModifier) flags |= EventFlags::Control;
    if (m & Qt::AltModifier) flags |= EventFlags::Option;
    if (m & Qt::MetaModifier) flags |= EventFlags::Command;
    return flags;
}

// Keys are listed by their unshifted symbol, so Key_Exclam finds nothing although Key_1 does.
// Backtab shares 48 with Tab because Qt reports Shift+Tab as a key of its own.
const std::unordered_map<int, int64_t>& mainKeys() {
    static const std::unordered_map<int, int64_t> table = {
        {Qt::Key_A, 0},   {Qt::Key_B, 11},  {Qt::Key_C, 8},   {Qt::Key_D, 2},   {Qt::Key_E, 14},
        {Qt::Key_F, 3},   {Qt::Key_G, 5},   {Qt::Key_H, 4},   {Qt::Key_I, 34},  {Qt::Key_J, 38},
        {Qt::Key_K, 40},  {Qt::Key_L, 37},  {Qt::Key_M, 46},  {Qt::Key_N, 45},  {Qt::Key_O, 31},
        {Qt::Key_P, 35},  {Qt::Key_Q, 12},  {Qt::Key_R, 15},  {Qt::Key_S, 1},   {Qt::Key_T, 17},
        {Qt::Key_U, 32},  {Qt::Key_V, 9},   {Qt::Key_W, 13},  {Qt::Key_X, 7},   {Qt::Key_Y, 16},
        {Qt::Key_Z, 6},   {Qt::Key_0, 29},  {Qt::Key_1, 18},  {Qt::Key_2, 19},  {Qt::Key_3, 20},
        {Qt::Key_4, 21},  {Qt::Key_5, 23},  {Qt::Key_6, 22},  {Qt::Key_7, 26},  {Qt::Key_8, 28},
        {Qt::Key_9, 25},  {Qt::Key_QuoteLeft, 50}, {Qt::Key_Minus, 27}, {Qt::Key_Equal, 24},
        {Qt::Key_BracketLeft, 33}, {Qt::Key_BracketRight, 30}, {Qt::Key_Backslash, 42},
        {Qt::Key_Semicolon, 41}, {Qt::Key_Apostrophe, 39}, {Qt::Key_Comma, 43}, {Qt::Key_Period, 47},
        {Qt::Key_Slash, 44}, {Qt::Key_Space, 49}, {Qt::Key_Return, 36}, {Qt::Key_Enter, 36},
        {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48}, {Qt::Key_Escape, 53}, {Qt::Key_Backspace, 51},
        {Qt::Key_Delete, 117}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Up, 126},
        {Qt::Key_Down, 125}, {Qt::Key_Home, 115}, {Qt::Key_End, 119}, {Qt::Key_PageUp, 116},
        {Qt::Key_PageDown, 121}, {Qt::Key_Insert, 114}, {Qt::Key_Clear, 71},
        {Qt::Key_Shift, 56}, {Qt::Key_Control, 59}, {Qt::Key_Alt, 58}, {Qt::Key_AltGr, 61},
        {Qt::Key_Meta, 55}, {Qt::Key_Super_L, 55}, {Qt::Key_Super_R, 54}, {Qt::Key_CapsLock, 57},
    };
    return table;
}

// Holds the digits, operators and Enter whose codes differ on the keypad: Enter is 76 here and 36
// in the main table. Period and Comma share 65, as the decimal key yields either one depending on
// the layout.
const std::unordered_map<int, int64_t>& keypadKeys() {
    static const std::unordered_map<int, int64_t> table = {
        {Qt::Key_0, 82}, {Qt::Key_1, 83}, {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86},
        {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89}, {Qt::Key_8, 91}, {Qt::Key_9, 92},
        {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Minus, 78}, {Qt::Key_Period, 65},
        {Qt::Key_Comma, 65}, {Qt::Key_Slash, 75}, {Qt::Key_Enter, 76}, {Qt::Key_Equal, 81},
        {Qt::Key_Clear, 71},
    };
    return table;
}

} // namespace

// Key_5 gives 87 on the keypad and 23 elsewhere. A keypad key missing from the keypad table falls
// through to the later lookups, so Left with Num Lock off still gives 123.
std::optional<int64_t> QtKeyTranslator::keyCodeForQtKey(int qtKey, bool onKeypad) {
    if (onKeypad)
        if (auto it = keypadKeys().find(qtKey); it != keypadKeys().end()) return it->second;
    // The index relies on Qt numbering F1 to F20 consecutively, so the array needs exactly 20
    // entries in that order: F5 is index 4, hence 96.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20) {
        static constexpr int64_t functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                                   103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
        return functionKeys[qtKey - Qt::Key_F1];
    }
    if (auto it = mainKeys().find(qtKey); it != mainKeys().end()) return it->second;
    return std::nullopt;
}

// Keep in step with the modifier entries of mainKeys(): one that returned 0 here would be sent as
// an ordinary key down.
uint64_t QtKeyTranslator::modifierFlagForQtKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift: return EventFlags::Shift;
    case Qt::Key_Control: return EventFlags::Control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return EventFlags::Option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return EventFlags::Command;
    case Qt::Key_CapsLock: return EventFlags::CapsLock;
    default: return 0;
    }
}

std::optional<KeyEvent> QtKeyTranslator::translate(const QKeyEvent& e) {
    // Qt also delivers ShortcutOverride as a QKeyEvent; without this check it would pass for a
    // release.
    if (e.type() != QEvent::KeyPress && e.type() != QEvent::KeyRelease) return std::nullopt;
    const bool press = e.type() == QEvent::KeyPress;
    std::optional<int64_t> code;
    uint64_t modifierFlag = 0;
    // The X keycode names the physical key whatever the layout; the Qt key
    // would name a Cyrillic letter under the Russian layout.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && e.nativeScanCode() != 0) {
        code = X11KeyMap::virtualKeyCode(e.nativeScanCode());
        modifierFlag = X11KeyMap::modifierFlag(e.nativeScanCode());
    }
    // The flag is looked up again along with the code, so both describe the same key.
    if (!code) {
        code = keyCodeForQtKey(e.key(), e.modifiers() & Qt::KeypadModifier);
        modifierFlag = modifierFlagForQtKey(e.key());
    }
    if (!code) return std::nullopt;

    KeyEvent out;
    out.keyCode = *code;
    out.flags = flagsFromQt(e.modifiers());
    if (modifierFlag != 0) {
        // The modifier's own bit follows the key itself, whichever state the
        // platform reported with it.
        out.type = EventType::FlagsChanged;
        // Caps Lock is a toggle, so press and release say nothing about its state and its bit is
        // left alone. For held modifiers, releasing Shift with Control down leaves only Control.
        if (modifierFlag != EventFlags::CapsLock) {
            if (press) out.flags |= modifierFlag;
            else out.flags &= ~modifierFlag;
        }
    } else {
        out.type = press ? EventType::KeyDown : EventType::KeyUp;
    }
    return out;
}

} // namespace vextil
