#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "fakes/FakeEventPoster.h"
#include "fakes/FakeInputSources.h"
#include "fakes/FakeKeyboardTap.h"
#include "fakes/ManualScheduler.h"
#include "fakes/FakeTextField.h"

namespace vextil::fakes {

// The user's side of the fake platform. User keys go through the tap exactly
// as the desktop would deliver them (characters from the key code, Shift,
// Caps Lock and the current layout, as the us and ru XKB layouts give them)
// and reach the text field when the tap lets them; posted events reach the
// field on the main thread, in order, the marked ones having passed the tap,
// the re-posted ones routed again.
class FakeDesktop {
public:
    FakeDesktop(FakeKeyboardTap& tap, FakeEventPoster& poster, FakeInputSources& sources, FakeTextField& field,
                ManualScheduler& scheduler);
    ~FakeDesktop();

    void keyDown(int64_t keyCode, uint64_t modifiers = 0);
    void keyUp(int64_t keyCode, uint64_t modifiers = 0);
    void press(int64_t keyCode, uint64_t modifiers = 0);
    void flagsChanged(uint64_t modifiers);
    void click();

    // Types the text with the keys that give it in the current layout. Between
    // keys the virtual time moves by `interval` (the typing runs meanwhile).
    // Characters without a key in the current layout are skipped.
    void type(const std::string& text, Seconds interval = Seconds(0.08));
    // Types by physical keys: the text names QWERTY keys ("ghbdtn "), whatever
    // layout is current.
    void typeKeys(const std::string& qwertyKeys, Seconds interval = Seconds(0.08));
    // The key code and Shift that give the character in a layout.
    std::optional<std::pair<int64_t, bool>> keyFor(const std::string& character, bool russian) const;

    // What a key gives now (empty for keys that type no character).
    std::string charactersFor(int64_t keyCode, uint64_t modifiers) const;
    // What a key gives in the us or ru(winkeys) XKB layout, as the X server
    // computes it (empty for keys that type no character).
    std::string layoutCharacter(int64_t keyCode, bool russian, bool shift, bool capsLock) const;

    // As an X server: a posted key (and a layout switch in line with them)
    // reaches the field at once, in the order the server takes them, and the
    // tap's copy of it comes `delay` later, after keys the user typed meanwhile.
    void setTapEchoDelay(Seconds delay) { echoDelay_ = delay; }

    // Marked events that the tap's handler tried to delete (must stay 0).
    int deletedMarkedEvents() const { return deletedMarked_; }

private:
    void deliverFromOutside(KeyEvent event);
    void onPosted(const KeyEvent& event);
    void pause(Seconds interval);
    KeyEvent makeEvent(EventType type, int64_t keyCode, uint64_t modifiers) const;
    uint64_t stateFlags() const;
    void syncModifierState();

    FakeKeyboardTap& tap_;
    FakeEventPoster& poster_;
    FakeInputSources& sources_;
    FakeTextField& field_;
    ManualScheduler& scheduler_;
    QwertyJcukenLayoutConverter converter_;
    std::map<std::string, std::pair<int64_t, bool>> enKeys_, ruKeys_;
    uint64_t heldModifiers_ = 0;
    int deletedMarked_ = 0;
    std::optional<Seconds> echoDelay_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil::fakes
