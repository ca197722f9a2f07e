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
    void applyHold(bool hold);
    void queryDevices();
    void readInitialState();
    void handleEvent(XEvent& event);
    void handleXkb(XEvent& event);
    void handleRaw(int evtype, const void* data);
    void handleGrabbedPress(const void* data);
    void flushPendingRaw();
    void deliverKey(unsigned keycode, bool down, int sourceId, bool held);
    void deliverMouse(unsigned button, bool down);
    void post(KeyEvent event, bool held);
    void releaseSentAgain(unsigned keycode);
    void requestHold(bool hold, uint64_t serial);
    void confirmHoldWhenDue();
    void matchCoreCopy(unsigned keycode, bool down, int sourceId);
    bool awaitingGrab() const;
    void flushPendingSlaveKeys(bool held);
    std::optional<TapVerdict> askAndWait(const KeyEvent& event);
    void publishFlags();
    bool isHeldNow(int deviceId);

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
    int xtestKeyboard_ = -1;
    std::set<int> masters_;
    std::vector<int> slaveKeyboards_;
    int group_ = 0;
    unsigned lockedMods_ = 0;
    std::map<unsigned, uint64_t> pressedModifiers_;
    std::vector<GrabbedChord> grabbed_;
    std::set<unsigned> grabbedKeycodes_;
    std::set<int> heldDevices_;
    std::set<int> heldBefore_;  // the held devices before the last change
    int eventsBeforeHoldChange_ = 0;
    // The keys read with an ungrab are told apart by their core copies.
    bool sortingUngrab_ = false;
    std::chrono::steady_clock::time_point holdStarted_;
    struct PendingRaw {
        unsigned keycode;
        int sourceId;
        bool held;
    };
    std::optional<PendingRaw> pendingRaw_;
    // The hold request to confirm once the keys from before it are delivered.
    std::optional<uint64_t> holdToConfirm_;
    // The user's keys as their keyboards sent them, waiting for the core
    // keyboard's copies.
    struct PendingSlaveKey {
        unsigned keycode;
        bool down;
        int sourceId;
    };
    static constexpr size_t maxPendingSlaveKeys = 64;
    std::deque<PendingSlaveKey> pendingSlaveKeys_;
    uint64_t confirmedHold_ = 0;  // the last hold request confirmed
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
