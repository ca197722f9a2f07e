#include "fakes/FakeDesktop.h"

#include "core/KeyCodeMapper.h"
#include "core/Text.h"

namespace vextil::fakes {

namespace {
constexpr int64_t spaceKey = 49;
}

FakeDesktop::FakeDesktop(FakeKeyboardTap& tap, FakeEventPoster& poster, FakeInputSources& sources,
                         FakeTextField& field, ManualScheduler& scheduler)
    : tap_(tap), poster_(poster), sources_(sources), field_(field), scheduler_(scheduler) {
    for (const auto& [code, name] : KeyCodeMapper::keyNames()) {
        for (bool shift : {false, true}) {
            for (bool russian : {false, true}) {
                auto c = converter_.character(code, russian, shift, false);
                if (!c || text::characterCount(*c) != 1) continue;
                (russian ? ruKeys_ : enKeys_).emplace(*c, std::make_pair(int64_t(code), shift));
            }
        }
    }
    enKeys_[" "] = ruKeys_[" "] = {spaceKey, false};
    std::weak_ptr<bool> alive = alive_;
    poster_.setSink([this, alive](const KeyEvent& event) {
        // Posted from any queue; the desktop handles it on the main thread.
        scheduler_.postMain([this, alive, event] {
            if (alive.lock()) onPosted(event);
        });
    });
}

FakeDesktop::~FakeDesktop() { poster_.setSink(nullptr); }

uint64_t FakeDesktop::stateFlags() const {
    return heldModifiers_ | (sources_.capsLockOn() ? EventFlags::CapsLock : 0);
}

void FakeDesktop::syncModifierState() {
    tap_.modifierFlags = stateFlags();
    poster_.modifierFlags = stateFlags();
}

std::string FakeDesktop::charactersFor(int64_t keyCode, uint64_t modifiers) const {
    if (keyCode == spaceKey) return " ";
    auto c = converter_.character(static_cast<uint16_t>(keyCode), sources_.isRussianActive(),
                                  (modifiers & EventFlags::Shift) != 0, sources_.capsLockOn());
    if (!c || text::characterCount(*c) != 1) return {};
    return *c;
}

KeyEvent FakeDesktop::makeEvent(EventType type, int64_t keyCode, uint64_t modifiers) const {
    KeyEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.flags = modifiers | (sources_.capsLockOn() ? EventFlags::CapsLock : 0);
    if (type != EventType::FlagsChanged) e.characters = charactersFor(keyCode, modifiers);
    e.origin = EventOrigin::User;
    e.timestamp = scheduler_.monotonic().count();
    return e;
}

void FakeDesktop::deliverFromOutside(KeyEvent event) {
    syncModifierState();
    auto caps = tap_.capabilities();
    bool withholdable = !tap_.isEnabled() ? false
                        : caps.canDeleteAnyKey || (caps.canHoldUserKeys && tap_.isHoldingUserKeys()) ||
                              (caps.canDeleteInterceptedKeys && event.isKey() &&
                               tap_.isIntercepted(event.keyCode, event.flags & EventFlags::Modifiers));
    if (!withholdable) {
        // An observer sees the key after the application got it.
        field_.apply(event);
        tap_.deliver(event);
        return;
    }
    if (tap_.deliver(event) == TapVerdict::Pass) field_.apply(event);
}

void FakeDesktop::onPosted(const KeyEvent& event) {
    if (event.origin == EventOrigin::Replayed) {
        deliverFromOutside(event);
        return;
    }
    KeyEvent copy = event;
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
    heldModifiers_ = modifiers & EventFlags::Modifiers;
    deliverFromOutside(makeEvent(EventType::FlagsChanged, 0, modifiers));
}

void FakeDesktop::click() {
    KeyEvent e;
    e.type = EventType::LeftMouseDown;
    e.timestamp = scheduler_.monotonic().count();
    tap_.deliver(e);
}

std::optional<std::pair<int64_t, bool>> FakeDesktop::keyFor(const std::string& character, bool russian) const {
    const auto& keys = russian ? ruKeys_ : enKeys_;
    auto it = keys.find(character);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

void FakeDesktop::pause(Seconds interval) {
    if (interval > Seconds(0)) scheduler_.advance(interval);
}

void FakeDesktop::type(const std::string& text, Seconds interval) {
    for (const auto& c : text::characters(text)) {
        auto key = keyFor(c, sources_.isRussianActive());
        if (!key) continue;
        uint64_t modifiers = key->second ? EventFlags::Shift : 0;
        press(key->first, modifiers);
        pause(interval);
    }
}

void FakeDesktop::typeKeys(const std::string& qwertyKeys, Seconds interval) {
    for (const auto& c : text::characters(qwertyKeys)) {
        auto key = keyFor(c, false);
        if (!key) continue;
        press(key->first, key->second ? EventFlags::Shift : 0);
        pause(interval);
    }
}

} // namespace vextil::fakes
