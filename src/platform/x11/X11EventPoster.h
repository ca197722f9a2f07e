#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <X11/extensions/XInput.h>

#include "platform/EventPoster.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11PostedKeys.h"
#include "platform/x11/XkbKeymap.h"

namespace vextil {

// Synthetic keyboard input through XTest on a connection of its own, posted on
// the core keyboard itself (not its XTest keyboard, whose first key after the
// user's makes every toolkit read the keymap again). Text goes
// by keymap lookup in the current group; characters the keymap lacks go
// through spare keycodes that are remapped for them.
class X11EventPoster final : public EventPoster {
public:
    static std::unique_ptr<X11EventPoster> create(std::shared_ptr<X11PostedKeys> posted,
                                                  const std::string& displayName = {});
    ~X11EventPoster() override;

    bool postKey(int64_t keyCode, bool down, uint64_t flags, bool marked = true) override;
    // One look at the held modifiers for all of them, not one per key.
    bool postKeyPresses(int64_t keyCode, int count, uint64_t flags) override;
    bool postText(const std::string& text, uint64_t flags, bool marked = true) override;
    bool repost(const KeyEvent& event) override;
    bool sendOn(const KeyEvent& event) override { return reinject(event); }
    uint64_t currentModifierFlags() const override;
    bool capsLockOn() const override;
    bool canSelectSourceInLine() const override { return true; }
    // The group of that place (the sources are the XKB groups in order),
    // locked on this connection, so after every key posted before it.
    bool postSourceSelection(size_t enabledIndex) override;
    // The server queues synthetic keys and every client reads its events in
    // order: no application needs a pause between them.
    Seconds pauseBetweenKeys() const override { return Seconds(0); }

    // A user key that a grab withheld and the hub let pass: sent on to the
    // application, marked so that it is not routed again.
    bool reinject(const KeyEvent& event);
    // The user's keyboard released a key that we hold down for the user (a
    // press sent on, a modifier pressed again after a chord): our press goes
    // up too, or it would stay down and repeat.
    void releaseSentAgain(unsigned keycode);
    // A held modifier key's direction, which its event (FlagsChanged, known
    // by its timestamp) does not carry; a held key sent on takes it from here.
    void noteHeldModifier(unsigned keycode, double timestamp, bool down);
    // Re-reads the keymap; called when the tap saw a mapping change.
    void keymapChanged();
    // Returns once the server has every key posted so far.
    void sync();
    // Whether a key of ours is down on the core keyboard. The server keeps
    // that apart from the user's keys but tells no client.
    bool holdsDown(unsigned keycode) const;

private:
    X11EventPoster(X11Display display, std::shared_ptr<X11PostedKeys> posted);

    struct HeldModifier {
        unsigned keycode;
        bool pressedByUs;  // else: the user's, released by us
    };
    struct XkbSnapshot {
        int group = 0;
        unsigned lockMods = 0;
        unsigned baseMods = 0;
        char keysDown[32] = {};
    };
    std::optional<XkbKeymap::Stroke> usableStroke(char32_t cp, const XkbSnapshot& s) const;
    XkbSnapshot state() const;
    bool sendAgain(const KeyEvent& event, X11PostedKeys::Kind kind);
    void fakeKey(unsigned keycode, bool down, X11PostedKeys::Kind kind);
    // `keysDown`: the core keyboard's keys if just read, else they are read.
    void beginChord(uint64_t flags, X11PostedKeys::Kind kind, const char* keysDown = nullptr);
    void endChord(X11PostedKeys::Kind kind);
    std::vector<unsigned> heldModifierKeycodes(const char* keysDown = nullptr) const;
    // A keyboard of the user's (not XTest) has the key down now.
    bool userKeyboardHolds(unsigned keycode) const;
    bool typeCodePoint(char32_t cp, XkbSnapshot& s, X11PostedKeys::Kind kind);
    void liftUserKey(unsigned keycode, XkbSnapshot& s, X11PostedKeys::Kind kind);
    void prepareSpareKeys(const std::u32string& text, const XkbSnapshot& s);
    std::optional<unsigned> spareKeyFor(char32_t cp) const;
    void remapKey(unsigned keycode, KeySym* syms);

    mutable std::mutex mutex_;
    X11Display display_;
    std::shared_ptr<X11PostedKeys> posted_;
    XkbKeymap keymap_;
    std::vector<HeldModifier> chordModifiers_;
    std::vector<XDevice*> keyboards_;  // slave keyboards (XInput 1 handles)
    std::vector<XDevice*> userKeyboards_;  // of them, all but the XTest ones
    int coreKeyboard_ = -1;  // where our keys are posted
    std::set<unsigned> postedDown_;  // keys we hold down there
    std::set<unsigned> sentAgainDown_;  // of them, those held for the user
    // The user's modifier keys a chord lifted and left up (let go meanwhile),
    // until their own held event goes on.
    std::set<unsigned> liftedForGood_;
    struct NotedModifier {
        unsigned keycode;
        double timestamp;
        bool down;
    };
    std::mutex notesMutex_;  // for notedModifiers_ alone
    std::deque<NotedModifier> notedModifiers_;
    // Spare keycodes and what they are mapped to now (0: nothing), most
    // recently used last.
    std::vector<std::pair<unsigned, char32_t>> spareKeys_;
};

} // namespace vextil
