#include "platform/x11/X11EventPoster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include "core/Text.h"
#include "platform/x11/X11KeyMap.h"
#include "platform/x11/X11Keysyms.h"

namespace vextil {
namespace {

constexpr size_t maxSpareKeys = 16;
constexpr size_t maxNotedModifiers = 64;
// Time given to other clients to fetch a changed keymap before keys that need
// it arrive.
constexpr auto mappingSettleTime = std::chrono::milliseconds(10);
constexpr uint64_t chordModifierBits[] = {EventFlags::Shift, EventFlags::Control, EventFlags::Option,
                                          EventFlags::Command};

char32_t typedCodePoint(char32_t cp) { return cp == U'\n' ? U'\r' : cp; }

} // namespace

std::unique_ptr<X11EventPoster> X11EventPoster::create(std::shared_ptr<X11PostedKeys> posted,
                                                       const std::string& displayName) {
    auto display = X11Display::open(displayName);
    if (!display || display->missingKeyboardExtension()) return nullptr;
    return std::unique_ptr<X11EventPoster>(new X11EventPoster(std::move(*display), std::move(posted)));
}

X11EventPoster::X11EventPoster(X11Display display, std::shared_ptr<X11PostedKeys> posted)
    : display_(std::move(display)), posted_(std::move(posted)), keymap_(display_.get()) {
    // Our XTest input must not wait for other clients' grabs to end.
    XTestGrabControl(display_, True);
    coreKeyboard_ = display_.coreKeyboardId();
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display_, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard) continue;
        XDevice* device = XOpenDevice(display_, devices[i].id);
        if (!device) continue;
        keyboards_.push_back(device);
        if (!devices[i].name || !std::strstr(devices[i].name, "XTEST")) userKeyboards_.push_back(device);
    }
    if (devices) XFreeDeviceList(devices);
    for (unsigned kc : keymap_.spareKeycodes()) {
        if (spareKeys_.size() == maxSpareKeys) break;
        spareKeys_.push_back({kc, 0});
    }
}

X11EventPoster::~X11EventPoster() {
    std::lock_guard lock(mutex_);
    for (auto& [keycode, cp] : spareKeys_) {
        if (cp == 0) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        remapKey(keycode, none);
    }
    for (XDevice* device : keyboards_) XCloseDevice(display_, device);
    XSync(display_, False);
}

void X11EventPoster::keymapChanged() {
    std::lock_guard lock(mutex_);
    keymap_.reload();
}

void X11EventPoster::sync() {
    std::lock_guard lock(mutex_);
    XSync(display_, False);
}

bool X11EventPoster::holdsDown(unsigned keycode) const {
    std::lock_guard lock(mutex_);
    return postedDown_.count(keycode) != 0;
}

X11EventPoster::XkbSnapshot X11EventPoster::state() const {
    XkbStateRec st{};
    XkbGetState(display_, XkbUseCoreKbd, &st);
    return {st.group, static_cast<unsigned>(st.locked_mods) & (LockMask | Mod2Mask),
            static_cast<unsigned>(st.base_mods)};
}

void X11EventPoster::fakeKey(unsigned keycode, bool down, X11PostedKeys::Kind kind) {
    if (down) {
        postedDown_.insert(keycode);
    } else {
        postedDown_.erase(keycode);
        sentAgainDown_.erase(keycode);
    }
    posted_->add(keycode, down, kind);
    display_.fakeCoreKey(coreKeyboard_, keycode, down);
}

std::vector<unsigned> X11EventPoster::heldModifierKeycodes(const char* keysDown) const {
    char keys[32] = {};
    if (keysDown) std::memcpy(keys, keysDown, sizeof keys);
    else XQueryKeymap(display_, keys);
    std::vector<unsigned> held;
    for (unsigned kc = 8; kc < 256; ++kc) {
        uint64_t flag = X11KeyMap::modifierFlag(kc);
        if (flag == 0 || flag == EventFlags::CapsLock) continue;
        if (keys[kc / 8] & (1 << (kc % 8))) held.push_back(kc);
    }
    return held;
}

void X11EventPoster::beginChord(uint64_t flags, X11PostedKeys::Kind kind, const char* keysDown) {
    endChord(kind);  // a chord left open by a lost key up
    auto held = heldModifierKeycodes(keysDown);
    for (unsigned kc : held) {
        if (flags & X11KeyMap::modifierFlag(kc)) continue;
        fakeKey(kc, false, kind);
        chordModifiers_.push_back({kc, false});
    }
    for (uint64_t bit : chordModifierBits) {
        if (!(flags & bit)) continue;
        bool ours = std::any_of(postedDown_.begin(), postedDown_.end(),
                                [bit](unsigned kc) { return X11KeyMap::modifierFlag(kc) == bit; });
        if (ours) continue;
        // A modifier the user still holds can come up at any moment (a hotkey
        // released quickly) and would turn our Ctrl+C into a plain "c": we
        // hold our own, on a key of that modifier the user does not hold.
        std::optional<unsigned> free;
        for (unsigned kc = 8; kc < 256 && !free; ++kc)
            if (X11KeyMap::modifierFlag(kc) == bit && std::find(held.begin(), held.end(), kc) == held.end()) free = kc;
        if (free) {
            fakeKey(*free, true, kind);
            chordModifiers_.push_back({*free, true});
        }
    }
}

bool X11EventPoster::userKeyboardHolds(unsigned keycode) const {
    for (XDevice* device : userKeyboards_) {
        XDeviceState* state = XQueryDeviceState(display_, device);
        if (!state) continue;
        bool down = false;
        auto* cls = state->data;
        for (int i = 0; i < state->num_classes; ++i) {
            if (cls->c_class == KeyClass) {
                auto* keys = reinterpret_cast<XKeyState*>(cls);
                down = down || (keycode / 8 < 32 && (keys->keys[keycode / 8] & (1 << (keycode % 8))));
            }
            cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
        }
        XFreeDeviceState(state);
        if (down) return true;
    }
    return false;
}

void X11EventPoster::endChord(X11PostedKeys::Kind kind) {
    // Ours go up; the user's, which we lifted, go down again as they were,
    // unless the user let go meanwhile: pressed by us, no release of the
    // user's would come to take it up again.
    for (auto it = chordModifiers_.rbegin(); it != chordModifiers_.rend(); ++it) {
        if (!it->pressedByUs && !userKeyboardHolds(it->keycode)) {
            liftedForGood_.insert(it->keycode);
            continue;
        }
        fakeKey(it->keycode, !it->pressedByUs, kind);
        // Down as ours for the user now: up with the user's key.
        if (!it->pressedByUs) sentAgainDown_.insert(it->keycode);
    }
    chordModifiers_.clear();
}

bool X11EventPoster::postKey(int64_t keyCode, bool down, uint64_t flags, bool marked) {
    auto kc = X11KeyMap::xKeycode(keyCode);
    if (!kc) return false;
    auto kind = marked ? X11PostedKeys::Kind::Own : X11PostedKeys::Kind::Replayed;
    std::lock_guard lock(mutex_);
    if (down) {
        beginChord(flags & EventFlags::Modifiers, kind);
        fakeKey(*kc, true, kind);
    } else {
        fakeKey(*kc, false, kind);
        endChord(kind);
    }
    XFlush(display_);
    return true;
}

bool X11EventPoster::postKeyPresses(int64_t keyCode, int count, uint64_t flags) {
    auto kc = X11KeyMap::xKeycode(keyCode);
    if (!kc) return false;
    std::lock_guard lock(mutex_);
    beginChord(flags & EventFlags::Modifiers, X11PostedKeys::Kind::Own);
    for (int i = 0; i < count; ++i) {
        fakeKey(*kc, true, X11PostedKeys::Kind::Own);
        fakeKey(*kc, false, X11PostedKeys::Kind::Own);
    }
    endChord(X11PostedKeys::Kind::Own);
    XFlush(display_);
    return true;
}

void X11EventPoster::remapKey(unsigned keycode, KeySym* syms) {
    XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, syms, 1);
    // A physical keyboard that is grabbed (held) is detached from the core
    // keyboard and misses the change; the server would switch back to its
    // keymap at its next key. So every keyboard gets the same mapping.
    for (XDevice* device : keyboards_)
        XChangeDeviceKeyMapping(display_, device, static_cast<int>(keycode), 2, syms, 1);
}

std::optional<unsigned> X11EventPoster::spareKeyFor(char32_t cp) const {
    for (auto& [keycode, mapped] : spareKeys_)
        if (mapped == cp) return keycode;
    return std::nullopt;
}

void X11EventPoster::prepareSpareKeys(const std::u32string& text, const XkbSnapshot& s) {
    std::set<char32_t> needed;
    for (char32_t cp : text)
        if (!usableStroke(cp, s)) needed.insert(cp);
    bool changed = false;
    for (char32_t cp : needed) {
        auto used = std::find_if(spareKeys_.begin(), spareKeys_.end(),
                                 [cp](const auto& e) { return e.second == cp; });
        if (used == spareKeys_.end()) {
            // The least recently used key that this batch does not need.
            used = std::find_if(spareKeys_.begin(), spareKeys_.end(),
                                [&](const auto& e) { return !needed.count(e.second); });
            if (used == spareKeys_.end()) continue;
            KeySym syms[2] = {X11Keysyms::keysym(cp), X11Keysyms::keysym(cp)};
            remapKey(used->first, syms);
            used->second = cp;
            changed = true;
        }
        std::rotate(used, used + 1, spareKeys_.end());
    }
    if (!changed) return;
    XSync(display_, False);
    keymap_.reload();
    std::this_thread::sleep_for(mappingSettleTime);
}

std::optional<XkbKeymap::Stroke> X11EventPoster::usableStroke(char32_t cp, const XkbSnapshot& s) const {
    return keymap_.strokeFor(cp, s.group, s.lockMods);
}

void X11EventPoster::liftUserKey(unsigned keycode, XkbSnapshot& s, X11PostedKeys::Kind kind) {
    if (!(s.keysDown[keycode / 8] & (1 << (keycode % 8)))) return;
    // A key the user still holds (the trigger letter, whose key types the
    // replacement's last character) would not go down again for us: the core
    // keyboard ignores a press of a key that is down. Ours goes down (ignored
    // there) and up, which lifts it; the user's own release is ignored then.
    fakeKey(keycode, true, kind);
    fakeKey(keycode, false, kind);
    s.keysDown[keycode / 8] &= static_cast<char>(~(1 << (keycode % 8)));
}

bool X11EventPoster::typeCodePoint(char32_t cp, XkbSnapshot& s, X11PostedKeys::Kind kind) {
    if (auto stroke = usableStroke(cp, s)) {
        liftUserKey(stroke->keycode, s, kind);
        auto shift = X11KeyMap::keycodeForModifier(EventFlags::Shift);
        if (stroke->shift) fakeKey(*shift, true, kind);
        fakeKey(stroke->keycode, true, kind);
        fakeKey(stroke->keycode, false, kind);
        if (stroke->shift) fakeKey(*shift, false, kind);
        return true;
    }
    if (auto spare = spareKeyFor(cp)) {
        fakeKey(*spare, true, kind);
        fakeKey(*spare, false, kind);
        return true;
    }
    return false;
}

bool X11EventPoster::postText(const std::string& text, uint64_t flags, bool marked) {
    auto kind = marked ? X11PostedKeys::Kind::Own : X11PostedKeys::Kind::Replayed;
    std::u32string cps = text::toUtf32(text);
    for (auto& cp : cps) cp = typedCodePoint(cp);
    std::lock_guard lock(mutex_);
    auto s = state();
    XQueryKeymap(display_, s.keysDown);
    beginChord(0, kind, s.keysDown);
    bool ok = true;
    // In batches that the spare keycodes can hold.
    size_t start = 0;
    while (start < cps.size()) {
        std::set<char32_t> missing;
        size_t end = start;
        for (; end < cps.size(); ++end) {
            if (!usableStroke(cps[end], s)) missing.insert(cps[end]);
            if (missing.size() > spareKeys_.size() && end > start) break;
        }
        std::u32string batch = cps.substr(start, end - start);
        prepareSpareKeys(batch, s);
        // Clients apply Caps Lock to a spare key's letter; lift it meanwhile.
        bool liftCaps = (s.lockMods & LockMask) && !missing.empty();
        XkbSnapshot typing = s;
        if (liftCaps) {
            XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
            typing.lockMods &= ~LockMask;
        }
        for (char32_t cp : batch) ok = typeCodePoint(cp, typing, kind) && ok;
        std::memcpy(s.keysDown, typing.keysDown, sizeof s.keysDown);
        if (liftCaps) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
        XFlush(display_);
        start = end;
    }
    endChord(kind);
    XFlush(display_);
    return ok;
}

bool X11EventPoster::repost(const KeyEvent& event) {
    return sendAgain(event, X11PostedKeys::Kind::Replayed);
}

bool X11EventPoster::reinject(const KeyEvent& event) {
    return sendAgain(event, X11PostedKeys::Kind::Own);
}

bool X11EventPoster::sendAgain(const KeyEvent& event, X11PostedKeys::Kind kind) {
    auto kc = X11KeyMap::xKeycode(event.keyCode);
    if (!kc) return false;
    uint64_t flag = event.type == EventType::FlagsChanged ? X11KeyMap::modifierFlag(*kc) : 0;
    if (event.type == EventType::FlagsChanged && flag == 0) return false;
    if (!flag && !event.isKey()) return false;
    std::lock_guard lock(mutex_);
    if (flag == EventFlags::CapsLock) {
        // Only its press comes. Every keyboard has its own lock and the core
        // keyboard takes that of the keyboard typing: the lock goes to the
        // core keyboard and all.
        XkbStateRec st{};
        XkbGetState(display_, XkbUseCoreKbd, &st);
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, (st.locked_mods & LockMask) ? 0 : LockMask);
        XFlush(display_);
        return true;
    }
    bool down = event.type == EventType::KeyDown;
    if (flag) {
        // By the key's own direction, as the tap saw it: the flags still hold
        // Shift when one Shift is let go while the other is down.
        std::lock_guard notesLock(notesMutex_);
        auto noted = std::find_if(notedModifiers_.begin(), notedModifiers_.end(), [&](const NotedModifier& m) {
            return m.keycode == *kc && m.timestamp == event.timestamp;
        });
        if (noted != notedModifiers_.end()) {
            down = noted->down;
            notedModifiers_.erase(noted);
        } else {
            down = (event.flags & flag) != 0;
        }
    }
    // A modifier comes as a key too (sent on by the tap).
    const bool modifierKey = X11KeyMap::modifierFlag(*kc) != 0;
    if (!down && !postedDown_.count(*kc)) {
        // A release held back while the user's keyboard was grabbed belongs
        // to a press that went to the core keyboard from that keyboard. Our
        // release goes with a press of ours, which the core keyboard drops
        // while the key is down there. A key that is up there already needs
        // nothing: that press would type it.
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        if (!(keys[*kc / 8] & (1 << (*kc % 8)))) return true;
        // Never routed: it types nothing, and taken for a typed key it would
        // count as one (a Space typed twice ends a word twice).
        fakeKey(*kc, true, kind);
    }
    // A key typed with a Shift that a chord of ours lifted and did not press
    // again (the user had let go, the release held back behind this key)
    // gets that Shift again, or the capital comes out small.
    std::optional<unsigned> shiftForKey;
    if (modifierKey) liftedForGood_.erase(*kc);  // the user's own press or release goes on now
    auto isShift = [](unsigned k) { return X11KeyMap::modifierFlag(k) == EventFlags::Shift; };
    auto lifted = std::find_if(liftedForGood_.begin(), liftedForGood_.end(), isShift);
    if (down && !modifierKey && (event.flags & EventFlags::Shift) && lifted != liftedForGood_.end()) {
        auto held = heldModifierKeycodes();
        if (std::none_of(held.begin(), held.end(), isShift)) shiftForKey = *lifted;
    }
    if (shiftForKey) fakeKey(*shiftForKey, true, kind);
    fakeKey(*kc, down, kind);
    if (shiftForKey) fakeKey(*shiftForKey, false, kind);
    if (down) sentAgainDown_.insert(*kc);
    XFlush(display_);
    return true;
}

void X11EventPoster::noteHeldModifier(unsigned keycode, double timestamp, bool down) {
    // The tap's thread must not wait for keys being typed.
    std::lock_guard lock(notesMutex_);
    // Bounded: a note whose event went on another way is never taken.
    if (notedModifiers_.size() == maxNotedModifiers) notedModifiers_.pop_front();
    notedModifiers_.push_back({keycode, timestamp, down});
}

void X11EventPoster::releaseSentAgain(unsigned keycode) {
    std::lock_guard lock(mutex_);
    if (!sentAgainDown_.count(keycode) || !postedDown_.count(keycode)) return;
    // Pressed again by the user since: the core keyboard would take our
    // release for the new press's (a capital would come out small). Ours
    // goes up with that press's release.
    if (userKeyboardHolds(keycode)) return;
    // Already up on the core keyboard, which drops this second release.
    fakeKey(keycode, false, X11PostedKeys::Kind::Own);
    // A modifier pressed again meanwhile (capitals typed with a Shift each
    // come a few milliseconds apart) had its press taken up by ours: it goes
    // down again, as ours, and up with that press's release.
    if (X11KeyMap::modifierFlag(keycode) != 0 && userKeyboardHolds(keycode)) {
        fakeKey(keycode, true, X11PostedKeys::Kind::Own);
        sentAgainDown_.insert(keycode);
    }
    XFlush(display_);
}

bool X11EventPoster::postSourceSelection(size_t enabledIndex) {
    if (enabledIndex >= XkbNumKbdGroups) return false;
    std::lock_guard lock(mutex_);
    if (!XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(enabledIndex))) return false;
    XFlush(display_);
    return true;
}

bool X11EventPoster::capsLockOn() const {
    std::lock_guard lock(mutex_);
    return (state().lockMods & LockMask) != 0;
}

uint64_t X11EventPoster::currentModifierFlags() const {
    std::lock_guard lock(mutex_);
    uint64_t flags = 0;
    for (unsigned kc : heldModifierKeycodes()) flags |= X11KeyMap::modifierFlag(kc);
    if (state().lockMods & LockMask) flags |= EventFlags::CapsLock;
    return flags;
}

} // namespace vextil
