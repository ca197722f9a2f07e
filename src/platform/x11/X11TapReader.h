#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "core/Scheduler.h"
#include "platform/KeyboardTap.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11PostedKeys.h"
#include "platform/x11/XkbKeymap.h"

namespace vextil {

class X11EventPoster;

// The thread side of X11KeyboardTap: owns one connection, reads raw input and
// grab events, keeps the modifier and group state, and hands events to the
// main thread. Requests from the main thread are queued and picked up by the
// thread's loop.
class X11TapReader : public std::enable_shared_from_this<X11TapReader> {
public:
    struct Outlet {
        Scheduler* scheduler = nullptr;
        KeyboardTap::Handler handler;
        X11EventPoster* poster = nullptr;
        std::function<void()> keymapChanged;
        // The hold asked for is in effect (KeyboardTap::setHoldHandler).
        std::function<void(bool held)> holdInEffect;
    };

    static std::shared_ptr<X11TapReader> open(const std::string& displayName,
                                              std::shared_ptr<X11PostedKeys> posted,
                                              std::chrono::milliseconds verdictTimeout);
    ~X11TapReader();

    void run(Outlet outlet);  // the thread body; returns after stop()
    void stop();

    void requestChords(std::vector<KeyChord> chords);
    // The hub's own hold (KeyboardTap::holdUserKeys); main thread.
    void setHubHold(bool hold);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    uint64_t flags() const { return flags_; }
    std::vector<KeyChord> refused() const;

private:
    struct GrabbedChord {
        KeyChord chord;
        unsigned keycode;
        unsigned mods;
    };
    struct Verdict;

    X11TapReader(X11Display display, std::shared_ptr<X11PostedKeys> posted,
                 std::chrono::milliseconds verdictTimeout, int wakeFd);

    void wake();
    void applyRequests();
    void applyChords(const std::vector<KeyChord>& chords);
    void releaseChords();
    bool takenByAnotherClient(unsigned keycode, unsigned mods);
    void applyHold(bool hold, bool posterSynced = false);
    void queryDevices();
    void readInitialState();
    void readModifierKeys();
    // One event read from the server; XInput 2 events with the fields used.
    struct Input {
        XEvent event{};
        bool xi = false;
        int evtype = 0;
        int deviceid = 0;
        int sourceid = 0;
        unsigned detail = 0;
        Time time = 0;
        unsigned long serial = 0;
    };
    Input readInput();
    void takeQueuedInput();
    void handleInput(Input& input);
    void handleXkb(XEvent& event);
    void handleRaw(const Input& raw);
    void handleGrabbedPress(const Input& press);
    void handleLoneModifierPress(unsigned keycode, int sourceId, Time time, bool matchedRaw);
    bool handleRawWhileFrozen(unsigned keycode, bool down, int sourceId, bool key, Time time);
    void endFreeze(bool passModifier);
    void flushPendingRaw();
    void deliverKey(unsigned keycode, bool down, int sourceId, bool held, Time time);
    std::optional<KeyEvent> keyEvent(unsigned keycode, bool down, int sourceId, bool held, Time time);
    // When the server had the event, on our clock (a KeyEvent's timestamp).
    double eventTime(Time serverTime);
    void deliverMouse(unsigned button, bool down);
    void post(KeyEvent event, bool held, bool down);
    void sendOn(const KeyEvent& event, bool down);
    void sendOnUnnamed(unsigned keycode, bool down);
    void releaseSentAgain(unsigned keycode);
    void requestHold(bool hold, uint64_t serial);
    // Brings in every event the server sent before now.
    bool hasUnreadInput();
    void confirmHoldWhenDue();
    std::optional<TapVerdict> askAndWait(const KeyEvent& event);
    void reportTimeout();
    void publishFlags();
    uint64_t modifierFlag(unsigned keycode) const;
    unsigned xState() const;
    bool isHeld(int deviceId, unsigned long serial);
    // A raw key event of ours, not the core keyboard's copy of a device's.
    bool isOwnKey(const Input& raw) const;

    X11Display display_;
    std::shared_ptr<X11PostedKeys> posted_;
    std::chrono::milliseconds verdictTimeout_;
    int wakeFd_;
    int xiOpcode_ = -1;
    int xkbEventBase_ = 0;
    Outlet outlet_;
    XkbKeymap keymap_;

    // Thread state.
    int masterKeyboard_ = 3;
    std::set<int> masters_;
    std::vector<int> slaveKeyboards_;
    int group_ = 0;
    unsigned lockedMods_ = 0;
    std::map<unsigned, uint64_t> pressedModifiers_;
    std::vector<GrabbedChord> grabbed_;
    std::set<unsigned> grabbedKeycodes_;
    std::set<int> heldDevices_;
    // Which keyboards were held from which request on. An event carries the
    // number of the last request the server had processed when it made the
    // event, so a key read after a grab or an ungrab still tells whether it
    // came through the grab.
    struct HoldEdge {
        unsigned long serial;
        std::set<int> held;
    };
    std::deque<HoldEdge> holdEdges_{HoldEdge{0, {}}};
    int eventsBeforeHoldChange_ = 0;
    std::chrono::steady_clock::time_point holdStarted_;
    struct PendingRaw {
        unsigned keycode;
        int sourceId;
        bool held;
        Time time;
    };
    // Events read ahead of the loop (after the keyboard was let go).
    std::deque<Input> inputs_;
    std::optional<PendingRaw> pendingRaw_;
    // The hold request to confirm once the keys from before it are delivered.
    std::optional<uint64_t> holdToConfirm_;
    // Keys typed during a hold that the core has no code for, sent on by us
    // and still down as posted by us.
    std::set<unsigned> unnamedSentDown_;
    // Modifier keys grabbed alone (a lone-modifier hotkey). While one is
    // pressed alone the core keyboard is frozen with its press: its release
    // is withheld when the hub takes it, any other key lets the press go on.
    std::set<unsigned> loneModifierKeycodes_;
    struct FrozenModifier {
        unsigned keycode;
        Time time;
        // Keys released since wait behind the press; they must reach the
        // application even when the modifier does not.
        bool othersQueued = false;
    };
    std::optional<FrozenModifier> frozen_;
    // The least difference between our clock and the server's seen in this
    // stretch of time and the one before (so that clocks that drift apart
    // are followed), in milliseconds modulo 2^32 (the server's time wraps).
    std::optional<int32_t> leastLagMs_, leastLagBeforeMs_;
    double lagStretchStart_ = 0;
    // Keys of a level shift (AltGr): no Option, whatever their place.
    std::set<unsigned> levelShiftKeys_;
    std::set<unsigned> levelShiftsDown_;
    unsigned levelShiftMods_ = 0;
    std::vector<KeyChord> chords_;
    // The hold asked for and not yet applied: an ungrab waits for the held
    // keys in flight.
    std::optional<std::pair<bool, uint64_t>> holdChange_;

    // Shared with the main thread.
    std::atomic<bool> enabled_{true};
    std::atomic<bool> hubHolds_{false};
    std::atomic<uint64_t> holdSerial_{0};  // written on the main thread
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> flags_{0};
    // Held keys handed to the main thread whose verdict is not yet carried out.
    std::atomic<int> heldInFlight_{0};
    mutable std::mutex requestMutex_;
    std::optional<std::vector<KeyChord>> chordRequest_;
    std::optional<std::pair<bool, uint64_t>> holdRequest_;
    std::vector<KeyChord> refused_;
};

} // namespace vextil
