/*
 * Simulates the path of keys between a user, the keyboard tap and the text field. User actions
 * become events stamped with the layout, modifiers and virtual time, then pass through the tap,
 * which may keep them from the field. Events from the poster come back through sinks set in the
 * constructor and run as main-thread tasks, or reach the field at once when an echo delay is set.
 * The scheduler must be advanced for queued tasks to run, which typing does between keys.
 */
#include "fakes/FakeDesktop.h"

#include "core/KeyCodeMapper.h"
#include "core/Text.h"

namespace vextil::fakes {

namespace {
constexpr int64_t spaceKey = 49;

// The US layout's symbols with Shift on the keys that are not letters.
char usShifted(char c) {
    static constexpr std::string_view plain = "`1234567890-=[]\\;',./";
    static constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";
    // The two strings run in parallel: '2' is at index 2 of the first, and index 2 of the second
    // is '@'. A character not listed comes back unchanged.
    auto i = plain.find(c);
    return i == std::string_view::npos ? c : shifted[i];
}

// ru(winkeys), the default Russian XKB layout, on the keys that do not carry
// a Cyrillic letter.
std::string russianSymbol(char c, bool shift) {
    switch (c) {
    case '1': return shift ? "!" : "1";
    case '2': return shift ? "\"" : "2";
    case '3': return shift ? "№" : "3";
    case '4': return shift ? ";" : "4";
    case '5': return shift ? "%" : "5";
    case '6': return shift ? ":" : "6";
    case '7': return shift ? "?" : "7";
    case '8': return shift ? "*" : "8";
    case '9': return shift ? "(" : "9";
    case '0': return shift ? ")" : "0";
    case '-': return shift ? "_" : "-";
    case '=': return shift ? "+" : "=";
    case '\\': return shift ? "/" : "\\";
    case '/': return shift ? "," : ".";
    default: return {};
    }
}
} // namespace

FakeDesktop::FakeDesktop(FakeKeyboardTap& tap, FakeEventPoster& poster, FakeInputSources& sources,
                         FakeTextField& field, ManualScheduler& scheduler)
    : tap_(tap), poster_(poster), sources_(sources), field_(field), scheduler_(scheduler) {
    // Builds the reverse maps by asking layoutCharacter for each key, shift state and layout, so
    // typing and key output cannot disagree. emplace keeps the first key found when two give the
    // same character.
    for (const auto& [code, name] : KeyCodeMapper::keyNames()) {
        for (bool shift : {false, true}) {
            for (bool russian : {false, true}) {
                auto c = layoutCharacter(code, russian, shift, false);
                if (c.empty()) continue;
                (russian ? ruKeys_ : enKeys_).emplace(c, std::make_pair(int64_t(code), shift));
            }
        }
    }
    // Space is entered by hand, unshifted in both layouts; charactersFor also answers it before
    // any layout lookup.
    enKeys_[" "] = ruKeys_[" "] = {spaceKey, false};
    // Tasks already queued in the scheduler can outlive this object. They hold only a weak
    // pointer, which expires with alive_, and check it before touching members.
    std::weak_ptr<bool> alive = alive_;
    poster_.setSink([this, alive](const KeyEvent& event) {
        // The server gives it to the grab that took a hotkey, not to the field.
        if (tap_.isGrabbingChord()) return;
        // The field gets the key now and the tap a copy later, already flagged as having reached
        // the application. A Delete verdict can no longer stop it and is only counted, for marked
        // events.
        if (echoDelay_) {
            field_.apply(event);
            KeyEvent copy = event;
            copy.reachedApplication = true;
            scheduler_.postMainAfter(*echoDelay_, [this, alive, copy]() mutable {
                if (alive.lock() && tap_.deliver(copy) == TapVerdict::Delete && copy.isMarked()) ++deletedMarked_;
            });
            return;
        }
        // Posted from any queue; the desktop handles it on the main thread.
        scheduler_.postMain([this, alive, event] {
            if (alive.lock()) onPosted(event);
        });
    });
    // In line with the posted keys, as the X server takes a group lock.
    poster_.setSourceSink([this, alive](size_t enabledIndex) {
        auto select = [this, alive, enabledIndex] {
            if (!alive.lock()) return;
            auto enabled = sources_.enabledSourceIDs();
            // The enabled list is read when the selection runs, not when it is posted; an index
            // beyond it is ignored.
            if (enabledIndex < enabled.size()) sources_.select(enabled[enabledIndex]);
        };
        if (echoDelay_) select();
        else scheduler_.postMain(select);
    });
}

FakeDesktop::~FakeDesktop() {
    // The sinks capture this object, so the poster must drop them before it goes.
    poster_.setSink(nullptr);
    poster_.setSourceSink(nullptr);
}

uint64_t FakeDesktop::stateFlags() const {
    return heldModifiers_ | (sources_.capsLockOn() ? EventFlags::CapsLock : 0);
}

void FakeDesktop::syncModifierState() {
    tap_.modifierFlags = stateFlags();
    poster_.modifierFlags = stateFlags();
}

std::string FakeDesktop::layoutCharacter(int64_t keyCode, bool russian, bool shift, bool capsLock) const {
    auto name = KeyCodeMapper::name(static_cast<uint16_t>(keyCode));
    if (!name || name->size() != 1) return {};
    char key = (*name)[0];
    // Caps Lock acts on letters only, and Shift undoes it there.
    bool upper = shift != capsLock;
    if (key >= 'a' && key <= 'z' && !russian) return std::string(1, upper ? char(key - 'a' + 'A') : key);
    if (!russian) return std::string(1, shift ? usShifted(key) : key);
    // Keys whose conversion is a letter take it, with case as above. The others fall through to
    // the symbol table, which looks at Shift alone.
    if (auto letter = converter_.toRussian(static_cast<unsigned char>(key)); letter && text::isLetter(*letter)) {
        std::string out;
        text::appendUtf8(out, *letter);
        return upper ? text::toUpper(out) : out;
    }
    return russianSymbol(key, shift);
}

std::string FakeDesktop::charactersFor(int64_t keyCode, uint64_t modifiers) const {
    if (keyCode == spaceKey) return " ";
    return layoutCharacter(keyCode, sources_.isRussianActive(), (modifiers & EventFlags::Shift) != 0,
                           sources_.capsLockOn());
}

KeyEvent FakeDesktop::makeEvent(EventType type, int64_t keyCode, uint64_t modifiers) const {
    KeyEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.flags = modifiers | (sources_.capsLockOn() ? EventFlags::CapsLock : 0);
    // A modifier change types nothing, so its characters stay empty.
    if (type != EventType::FlagsChanged) e.characters = charactersFor(keyCode, modifiers);
    e.origin = EventOrigin::User;
    e.timestamp = scheduler_.monotonic().count();
    // As the X server tags a key with the group it was typed in.
    auto enabled = sources_.enabledSourceIDs();
    auto current = sources_.currentSourceID();
    auto place = current ? std::find(enabled.begin(), enabled.end(), *current) : enabled.end();
    // The group is the position of the current source among the enabled ones; if it is not among
    // them, the group keeps its default.
    if (place != enabled.end()) e.group = static_cast<int>(place - enabled.begin());
    return e;
}

void FakeDesktop::deliverFromOutside(KeyEvent event) {
    syncModifierState();
    auto caps = tap_.capabilities();
    // A key can be kept from the field only if the tap is enabled and either may delete any key,
    // is holding user keys now, or intercepts this very key with these modifiers. Otherwise the
    // field gets it first and the tap merely observes.
    bool withholdable = !tap_.isEnabled() ? false
                        : caps.canDeleteAnyKey || (caps.canHoldUserKeys && tap_.isHoldingUserKeys()) ||
                              (caps.canDeleteInterceptedKeys && event.isKey() &&
                               tap_.isIntercepted(event.keyCode, event.flags & EventFlags::Modifiers));
    if (!withholdable) {
        // An observer sees the key after the application got it.
        event.reachedApplication = true;
        field_.apply(event);
        tap_.deliver(event);
        return;
    }
    // Here the tap decides before the field sees anything; any verdict but Pass withholds the key.
    if (tap_.deliver(event) == TapVerdict::Pass) field_.apply(event);
}

void FakeDesktop::onPosted(const KeyEvent& event) {
    // When holds take effect late, a replayed key skips the routing below, so a hold still in
    // force cannot catch it again. Other replayed keys are routed like fresh user input.
    if (event.origin == EventOrigin::Replayed && tap_.capabilities().holdTakesEffectLater) {
        // Posted on a keyboard of its own that no hold covers, as a grab does.
        KeyEvent copy = event;
        copy.reachedApplication = true;
        field_.apply(copy);
        tap_.deliver(copy);
        return;
    }
    if (event.origin == EventOrigin::Replayed) {
        deliverFromOutside(event);
        return;
    }
    KeyEvent copy = event;
    // The field receives the event whatever the verdict; a Delete only raises the counter the
    // tests check.
    if (tap_.deliver(copy) == TapVerdict::Delete) ++deletedMarked_;
    field_.apply(event);
}

void FakeDesktop::keyDown(int64_t keyCode, uint64_t modifiers) {
    deliverFromOutside(makeEvent(EventType::KeyDown, keyCode, modifiers));
}

void FakeDesktop::keyUp(int64_t keyCode, uint64_t modifiers) {
    deliverFromOutside(makeEvent(EventType::KeyUp, keyCode, modifiers));
}

void FakeDesktop::press(int64_t keyCode, uint64_t modifiers) {
    keyDown(keyCode, modifiers);
    keyUp(keyCode, modifiers);
}

void FakeDesktop::flagsChanged(uint64_t modifiers) {
    // Stored before delivery, because deliverFromOutside publishes this state to the tap and the
    // poster first.
    heldModifiers_ = modifiers & EventFlags::Modifiers;
    deliverFromOutside(makeEvent(EventType::FlagsChanged, 0, modifiers));
}

void FakeDesktop::click() {
    KeyEvent e;
    e.type = EventType::LeftMouseDown;
    e.timestamp = scheduler_.monotonic().count();
    // A click goes to the tap alone; the field is not told.
    tap_.deliver(e);
}

std::optional<std::pair<int64_t, bool>> FakeDesktop::keyFor(const std::string& character, bool russian) const {
    const auto& keys = russian ? ruKeys_ : enKeys_;
    auto it = keys.find(character);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

void FakeDesktop::pause(Seconds interval) {
    // With a zero interval the scheduler is not touched, so tasks queued by one key stay queued
    // while the next is pressed.
    if (interval > Seconds(0)) scheduler_.advance(interval);
}

void FakeDesktop::type(const std::string& text, Seconds interval) {
    for (const auto& c : text::characters(text)) {
        // The layout is looked up for each character, since tasks run during a pause may switch it
        // in the middle of the text.
        auto key = keyFor(c, sources_.isRussianActive());
        if (!key) continue;
        uint64_t modifiers = key->second ? EventFlags::Shift : 0;
        press(key->first, modifiers);
        pause(interval);
    }
}

void FakeDesktop::typeKeys(const std::string& qwertyKeys, Seconds interval) {
    for (const auto& c : text::characters(qwertyKeys)) {
        // Finds keys by the us map whatever is active, so "ghbdtn" typed under the Russian layout
        // comes out as "привет".
        auto key = keyFor(c, false);
        if (!key) continue;
        press(key->first, key->second ? EventFlags::Shift : 0);
        pause(interval);
    }
}

} // namespace vextil::fakes
