#pragma once
#include <cstdint>
#include <string>

namespace vextil {

// The one event vocabulary of the core. Backends translate their own events
// into it; the numbers are the ones the routing rules are written in.
enum class EventType : uint32_t {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    OtherMouseDown = 25,
    TapDisabledByTimeout = 0xFFFFFFFE,
    TapDisabledByUserInput = 0xFFFFFFFF,
};

namespace EventFlags {
inline constexpr uint64_t CapsLock = 0x10000;
inline constexpr uint64_t Shift = 0x20000;
inline constexpr uint64_t Control = 0x40000;
inline constexpr uint64_t Option = 0x80000;   // Alt
inline constexpr uint64_t Command = 0x100000; // Super
inline constexpr uint64_t Help = 0x400000;
inline constexpr uint64_t SecondaryFn = 0x800000;
inline constexpr uint64_t Modifiers = 0x1E0000;          // Shift, Control, Option, Command
inline constexpr uint64_t NonShiftModifiers = 0x1C0000;  // Control, Option, Command
} // namespace EventFlags

// Who produced an event: the user, this program (marked), or a user event we
// held back and posted again.
enum class EventOrigin : uint8_t { User, Synthetic, Replayed };

// Fixed value carried by every marked synthetic event of this program.
inline constexpr uint64_t syntheticEventMarker = 0x56455854494C0001ULL; // "VEXTIL" + 1

struct KeyEvent {
    EventType type = EventType::KeyDown;
    // Wider than 16 bits on purpose: a code from outside may be out of range
    // and must be detectable rather than silently truncated.
    int64_t keyCode = 0;
    uint64_t flags = 0;
    std::string characters;  // what the key produces in the current layout, UTF-8
    EventOrigin origin = EventOrigin::User;
    uint64_t userData = 0;   // syntheticEventMarker on our own events
    double timestamp = 0;    // monotonic seconds
    // The backend could not withhold it: the application has it already, so
    // it must never be posted again.
    bool reachedApplication = false;
    // The keyboard group (the place of the input source in the enabled list)
    // the desktop typed it in, where the backend tells; -1 otherwise.
    int group = -1;

    bool isKey() const { return type == EventType::KeyDown || type == EventType::KeyUp; }
    bool isMouse() const {
        return type == EventType::LeftMouseDown || type == EventType::LeftMouseUp ||
               type == EventType::RightMouseDown || type == EventType::OtherMouseDown;
    }
    bool isMarked() const { return userData == syntheticEventMarker; }
};

} // namespace vextil
