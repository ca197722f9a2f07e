/*
 * Decides whether a key down, or one modifier pressed and released alone, starts an action, and
 * runs that action while the user's keys are held back. Both event paths look for a handler and
 * pass its action to startAction, which opens processing at the host, waits for the hold and posts
 * the action to the main thread. The callbacks handed to the action close processing again,
 * matched by a generation number. The same handlers supply the chords the tap must be able to
 * delete, and a changed list is reported so the tap can follow.
 */
#include "keyboard/HotkeyDispatcher.h"

#include <algorithm>

#include "core/Scheduler.h"
#include "keyboard/ListContinuationManager.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SettingsKeys.h"
#include "model/SoundPlayerProtocol.h"
#include "platform/EventPoster.h"

namespace vextil {

namespace {

constexpr uint64_t loneModifierExclusive = 0xDE0000;  // Shift, Control, Option, Command, Help, secondary Fn

bool allIn(uint64_t flags, uint64_t mask) { return (flags & mask) == mask; }

// Without a player the result is an empty function, not one that calls through null.
std::function<void()> successSound(SoundPlayerProtocol* sounds) {
    if (!sounds) return {};
    return [sounds] { sounds->play(SoundPlayerProtocol::Sound::success); };
}

LayoutSwitchAction::Dependencies actionDependencies(const HotkeyDispatcher::Collaborators& c) {
    return {c.poster, c.pasteboard, c.accessibility, c.workspace, c.scheduler, c.clock, c.inputSources,
            c.permissions};
}

} // namespace

HotkeyDispatcher::HotkeyDispatcher(Collaborators c)
    : host_(c.host), defaults_(&c.defaults), poster_(c.poster), scheduler_(c.scheduler),
      promptHandler_(c.promptStore, c.promptProcessor, c.notifications, c.scheduler),
      translationHandler_(c.defaults, c.notifications, c.scheduler, c.pasteboard, c.translation),
      caseSwitchHandler_(c.defaults, c.notifications, c.scheduler, c.poster, c.pasteboard, c.workspace),
      layoutSwitchHandler_(c.defaults, c.notifications, c.scheduler, actionDependencies(c), c.tokenTracker,
                           std::move(c.exclusionFactory), &c.host),
      lists_(c.lists), accessibility_(c.accessibility), ownApplicationActive_(std::move(c.ownApplicationActive)) {
    // A modifier already down at this point must not look newly pressed at the first flags change.
    internalModifierState_ = poster_.currentModifierFlags();
    caseSwitchHandler_.processor().setSuccessSound(successSound(c.sounds));
    layoutSwitchHandler_.layoutSwitchAction().setSuccessSound(successSound(c.sounds));
    // The baseline for watchHotkeyChanges; it needs the handlers, defaults_ and lists_ in place.
    lastChords_ = interceptedChords();

    // The tap learns the new chords whenever a handler reloaded its hotkeys.
    auto changed = [this] { watchHotkeyChanges(); };
    promptHandler_.setReloadHandler(changed);
    translationHandler_.setReloadHandler(changed);
    caseSwitchHandler_.setReloadHandler(changed);
    layoutSwitchHandler_.setReloadHandler(changed);
    // Return is grabbed only in editable text; the focus tracker says where
    // the focus is, off the key path.
    if (lists_)
        focusObserver_ = accessibility_.notifications().observe(Accessibility::focusDidChange, Delivery::MainThread,
                                                                [this](const Notification&) { watchHotkeyChanges(); });
}

HotkeyDispatcher::~HotkeyDispatcher() = default;

// Runs after each handler reload and, with lists, each focus change, so it reports only a list
// that differs from the last one. The new list is stored before the handler is called.
void HotkeyDispatcher::watchHotkeyChanges() {
    auto chords = interceptedChords();
    if (chords == lastChords_) return;
    lastChords_ = std::move(chords);
    if (hotkeysChanged_) hotkeysChanged_();
}

void HotkeyDispatcher::replaceDefaults(KeyValueStoreProtocol& defaults) {
    // Set along with the handlers' stores because returnIsForLists reads through it; the check at
    // the end picks up a different list setting too.
    defaults_ = &defaults;
    translationHandler_.replaceDefaults(defaults);
    caseSwitchHandler_.replaceDefaults(defaults);
    layoutSwitchHandler_.replaceDefaults(defaults);
    watchHotkeyChanges();
}

// The callbacks may outlive this object, so each tests a weak reference to alive_ before using it.
// alive_ is the last member and is destroyed first, which turns the callbacks off before the
// handlers go. The copies of one completion share the done flag, so a second call does nothing.
HotkeyCallbacks HotkeyDispatcher::makeCallbacks(uint64_t generation, bool loneModifier) {
    std::weak_ptr<bool> alive = alive_;
    auto done = std::make_shared<bool>(false);
    HotkeyCallbacks callbacks;
    callbacks.suspend = [this, alive] {
        if (alive.lock()) host_.suspendTap();
    };
    callbacks.resume = [this, alive] {
        if (alive.lock()) host_.resumeTap();
    };
    callbacks.completion = [this, alive, done, generation, loneModifier] {
        if (*done || !alive.lock()) return;
        *done = true;
        // If action 2 starts while action 1 still runs, activeGeneration_ is 2; the late
        // completion of 1 does not match and leaves the hold to action 2.
        if (activeGeneration_ == generation) {
            // Cleared before endProcessing, which can send on a held hotkey and so start a new
            // action; clearing afterwards would wipe that action's generation. Numbers start at 1,
            // so 0 means none is active.
            activeGeneration_ = 0;
            host_.endProcessing();
            // Modifier changes made while the tap was off did not pass through handleFlagsChanged,
            // so the next comparison starts from the flags as they are now.
            internalModifierState_ = poster_.currentModifierFlags();
        }
        if (loneModifier) isolatedModifierCandidate_.reset();
    };
    return callbacks;
}

void HotkeyDispatcher::startAction(Action action, bool loneModifier) {
    // Asked for first, so that keys typed after the hotkey are held while the action still waits
    // for its turn.
    host_.beginProcessing();
    const uint64_t generation = ++actionGeneration_;
    activeGeneration_ = generation;
    HotkeyCallbacks callbacks = makeCallbacks(generation, loneModifier);
    std::weak_ptr<bool> alive = alive_;
    Scheduler* scheduler = &scheduler_;
    host_.whenUserKeysHeld([alive, scheduler, action = std::move(action), callbacks]() mutable {
        // Runs after the tap callback has returned and the key has been deleted.
        scheduler->postMain([alive, action = std::move(action), callbacks]() mutable {
            // The action carries plain pointers to this object or its handlers, so it may run only
            // while alive_ exists.
            if (alive.lock()) action(std::move(callbacks));
            else callbacks.finish();
        });
    });
}

ConfigurableHotkeyHandler* HotkeyDispatcher::configurableMatching(const KeyEvent& event) {
    for (ConfigurableHotkeyHandler* h : std::initializer_list<ConfigurableHotkeyHandler*>{
             &translationHandler_, &caseSwitchHandler_, &layoutSwitchHandler_})
        if (h->matches(event)) return h;
    return nullptr;
}

bool HotkeyDispatcher::dispatchHotkey(const KeyEvent& event) {
    if (host_.isRecordingHotkey()) return false;
    if (promptHandler_.prompt(event)) {
        // The event is captured by value: the action runs on a later turn, when the caller's event
        // may be gone.
        startAction([this, event](HotkeyCallbacks cb) { promptHandler_.runPrompt(event, std::move(cb)); }, false);
        return true;
    }
    if (auto* handler = configurableMatching(event)) {
        startAction([handler](HotkeyCallbacks cb) { handler->execute(std::move(cb)); }, false);
        return true;
    }
    // List continuation posts its own unmarked keys around a suspended tap, on
    // a later turn, and does not enter the processing state. A Return the
    // application has already (not grabbed) must not be answered again.
    if (event.keyCode == ListContinuationManager::returnKeyCode && !event.reachedApplication &&
        shouldContinueList()) {
        std::weak_ptr<bool> alive = alive_;
        return lists_->handleReturn(
            event, [this, alive] { if (alive.lock()) host_.suspendTap(); },
            [this, alive] { if (alive.lock()) host_.resumeTap(); });
    }
    // Reached by key downs that nothing claimed. A Return given to handleReturn does not get here,
    // whatever the answer was.
    if (lists_) lists_->noteKeyReachedApplication(event);
    return false;
}

// The test for our own window applies when Return arrives; the chord list depends on
// returnIsForLists alone. With no function set, our window counts as inactive.
bool HotkeyDispatcher::shouldContinueList() const {
    if (!returnIsForLists()) return false;
    return !(ownApplicationActive_ && ownApplicationActive_());
}

// Must ask the same handlers as actionForModifier: a modifier found there but not here would start
// an action without its release being listed for the tap to delete.
bool HotkeyDispatcher::loneModifierHasAction(ModifierKey modifier) const {
    if (promptHandler_.prompt(modifier)) return true;
    for (const ConfigurableHotkeyHandler* h : std::initializer_list<const ConfigurableHotkeyHandler*>{
             &translationHandler_, &caseSwitchHandler_, &layoutSwitchHandler_})
        if (h->matchesModifier(modifier)) return true;
    return false;
}

bool HotkeyDispatcher::returnIsForLists() const {
    // A grabbed Return costs the application its focus for a moment (GTK
    // closes completion pop-ups): only where a list can be continued.
    return lists_ && defaults_->boolean(SettingsKeys::listContinuationEnabled) && accessibility_.cachedIsEditableText();
}

std::optional<HotkeyDispatcher::Action> HotkeyDispatcher::actionForModifier(ModifierKey modifier) {
    if (promptHandler_.prompt(modifier))
        return [this, modifier](HotkeyCallbacks cb) { promptHandler_.runPrompt(modifier, std::move(cb)); };
    for (ConfigurableHotkeyHandler* h : std::initializer_list<ConfigurableHotkeyHandler*>{
             &translationHandler_, &caseSwitchHandler_, &layoutSwitchHandler_})
        if (h->matchesModifier(modifier)) return [h](HotkeyCallbacks cb) { h->execute(std::move(cb)); };
    return std::nullopt;
}

// Compares the flags before and after the event. Option pressed alone becomes the candidate; when
// its flag goes while it still is the candidate, its action starts. Another modifier in between
// clears the candidate.
bool HotkeyDispatcher::handleFlagsChanged(const KeyEvent& event) {
    if (host_.isRecordingHotkey()) return false;
    const uint64_t now = event.flags;
    const uint64_t before = internalModifierState_;
    internalModifierState_ = now;

    for (ModifierKey m : allModifierKeys) {
        const uint64_t mask = flagMask(m);
        // A press counts only if the modifier's whole mask is new and no other flag of the
        // exclusive set is on. Caps Lock is not in that set, so it does not stand in the way.
        if (allIn(now, mask) && !allIn(before, mask) && (now & loneModifierExclusive & ~mask) == 0)
            isolatedModifierCandidate_ = m;
    }
    for (ModifierKey m : allModifierKeys) {
        const uint64_t mask = flagMask(m);
        if (!allIn(before, mask) || allIn(now, mask) || isolatedModifierCandidate_ != m) continue;
        // Cleared before the lookup, so a release without an action leaves no candidate behind
        // either.
        isolatedModifierCandidate_.reset();
        // The release reaches the application unless a handler takes it.
        auto action = actionForModifier(m);
        if (!action) return false;
        startAction(std::move(*action), true);
        return true;
    }
    if (!isolatedModifierCandidate_) return false;
    const uint64_t mask = flagMask(*isolatedModifierCandidate_);
    // Shift followed by Command gives both flags, which is not Shift's mask, so the candidate goes
    // and releasing either key starts nothing.
    if ((now & EventFlags::SecondaryFn) || (now & EventFlags::Modifiers) != mask || (now & EventFlags::Help))
        isolatedModifierCandidate_.reset();
    return false;
}

std::vector<KeyChord> HotkeyDispatcher::interceptedChords() const {
    std::vector<KeyChord> chords = promptHandler_.interceptedChords();
    for (const ConfigurableHotkeyHandler* h : std::initializer_list<const ConfigurableHotkeyHandler*>{
             &translationHandler_, &caseSwitchHandler_, &layoutSwitchHandler_})
        if (auto chord = h->interceptedChord()) chords.push_back(*chord);
    // A lone modifier with an action: its release is not delivered.
    for (ModifierKey m : allModifierKeys) {
        // Only modifiers with an action are listed; the others keep reaching the application
        // undisturbed.
        if (!loneModifierHasAction(m)) continue;
        auto alone = KeyChord::alone(flagMask(m));
        chords.insert(chords.end(), alone.begin(), alone.end());
    }
    // Return must be deletable while lists continue; Shift+Return continues too.
    if (returnIsForLists()) {
        chords.push_back({ListContinuationManager::returnKeyCode, 0});
        chords.push_back({ListContinuationManager::returnKeyCode, EventFlags::Shift});
    }
    // A chord shared by two handlers is listed once, at its first place. The order stays stable,
    // which matters because watchHotkeyChanges compares the lists element by element.
    std::vector<KeyChord> unique;
    for (const auto& chord : chords)
        if (std::find(unique.begin(), unique.end(), chord) == unique.end()) unique.push_back(chord);
    return unique;
}

} // namespace vextil
