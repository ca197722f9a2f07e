/*
 * Checks whether a system layout shortcut really changed the input source, and changes it
 * otherwise. hotkeyPressed records the source and posts validateSwitch; if the source is still the
 * same and the desktop binds that chord to switching, forceSwitch selects the other language and
 * verifies it, with one further try.
 */
#include "keyboard/LayoutSwitchMonitor.h"

#include <algorithm>

#include "core/KeyEvent.h"

namespace vextil {

namespace {
constexpr uint16_t spaceKeyCode = 49;
constexpr Seconds validationDelay{0.2};
constexpr double pressDebounce = 1.0;
} // namespace

uint64_t LayoutSwitchMonitor::SystemLayoutHotkey::chordModifiers() const {
    switch (kind) {
    case Kind::CmdSpace: return EventFlags::Command;
    case Kind::CtrlSpace: return EventFlags::Control;
    case Kind::CtrlShiftSpace: return EventFlags::Control | EventFlags::Shift;
    // Only a custom shortcut uses the stored flags; they are masked so that other bits cannot
    // spoil the exact comparison in matches.
    case Kind::Custom: return flags & EventFlags::Modifiers;
    }
    return 0;
}

uint16_t LayoutSwitchMonitor::SystemLayoutHotkey::chordKeyCode() const {
    return kind == Kind::Custom ? keyCode : spaceKeyCode;
}

bool LayoutSwitchMonitor::SystemLayoutHotkey::matches(uint64_t modifiers, int64_t code) const {
    // The modifiers must be equal, not merely included: Command+Shift+Space does not match
    // CmdSpace.
    return modifiers == chordModifiers() && code == chordKeyCode();
}

LayoutSwitchMonitor::LayoutSwitchMonitor(InputSourceManager& inputSources, Scheduler& scheduler, const Clock& clock)
    : inputSources_(inputSources), scheduler_(scheduler), clock_(clock),
      supportedHotkeys_{{SystemLayoutHotkey::Kind::CmdSpace},
                        {SystemLayoutHotkey::Kind::CtrlSpace},
                        {SystemLayoutHotkey::Kind::CtrlShiftSpace}} {}

LayoutSwitchMonitor::~LayoutSwitchMonitor() {
    if (pendingValidation_) pendingValidation_->cancel();
}

std::optional<LayoutSwitchMonitor::SystemLayoutHotkey> LayoutSwitchMonitor::match(uint64_t flags,
                                                                                  int64_t keyCode) const {
    uint64_t modifiers = flags & EventFlags::Modifiers;
    // A key without modifiers is never a shortcut, even if a custom entry were to hold no
    // modifiers.
    if (modifiers == 0) return std::nullopt;
    for (const auto& hotkey : supportedHotkeys_)
        if (hotkey.matches(modifiers, keyCode)) return hotkey;
    return std::nullopt;
}

void LayoutSwitchMonitor::hotkeyPressed(const SystemLayoutHotkey& hotkey) {
    double now = clock_.monotonic().count();
    // The interval counts from the last finished validation, not from the last press. A press at
    // 5.0 s is validated at about 5.2, and presses up to 6.2 are then ignored.
    if (now - lastValidationTime_ <= pressDebounce) return;
    // Has to be read now, as the baseline that the later check compares with.
    layoutBeforeHotkey_ = inputSources_.currentInputSourceID();
    detectedHotkey_ = hotkey;
    hotkeyPressTime_ = now;
    isMonitoring_ = true;
    std::weak_ptr<bool> alive = alive_;
    pendingValidation_ = scheduler_.postMainAfter(validationDelay, [this, alive] {
        if (alive.lock()) validateSwitch();
    });
}

bool LayoutSwitchMonitor::isBoundToSourceSwitching(const SystemLayoutHotkey& hotkey) const {
    // A chord the desktop does not bind to switching must not switch behind
    // the user's back (it may belong to another program).
    auto bound = inputSources_.sources().sourceSwitchShortcuts();
    KeyChord chord{hotkey.chordKeyCode(), hotkey.chordModifiers()};
    return std::find(bound.begin(), bound.end(), chord) != bound.end();
}

void LayoutSwitchMonitor::validateSwitch() {
    // After a reset a validation still on its way finds nothing to check and leaves the debounce
    // time alone.
    if (!isMonitoring_ || !layoutBeforeHotkey_ || !detectedHotkey_) return;
    auto current = inputSources_.currentInputSourceID();
    // An unknown current source forces nothing, as it cannot be shown that the switch failed.
    if (current && *current == *layoutBeforeHotkey_ && isBoundToSourceSwitching(*detectedHotkey_)) forceSwitch();
    reset();
    lastValidationTime_ = clock_.monotonic().count();
}

void LayoutSwitchMonitor::forceSwitch() {
    auto current = inputSources_.currentInputSourceID();
    // An unknown source counts as not Russian, so the switch then goes to Russian.
    bool toRussian = !(current && InputSourceManager::isRussianIdentifier(*current));
    auto previousID = current;
    if (!inputSources_.selectFirst(toRussian)) return;
    inputSources_.checkSwitch(previousID, [this, alive = std::weak_ptr<bool>(alive_), toRussian,
                                           previousID](bool switched) {
        if (!alive.lock()) return;
        // The verdict is passed as skip: a switch that worked ends here, a failed one is selected
        // once more. The empty completion makes that the last try.
        inputSources_.switchLayout(switched, toRussian, previousID, [](bool) {});
    });
}

void LayoutSwitchMonitor::reset() {
    isMonitoring_ = false;
    layoutBeforeHotkey_.reset();
    detectedHotkey_.reset();
}

} // namespace vextil
