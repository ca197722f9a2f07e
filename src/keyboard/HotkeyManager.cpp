#include "keyboard/HotkeyManager.h"

#include <algorithm>
#include <utility>

#include "core/KeyCodeMapper.h"
#include "core/Text.h"
#include "keyboard/AccessibilityPermissionsMonitor.h"
#include "model/SettingsKeys.h"

namespace vextil {

namespace {
constexpr int64_t spaceKey = 49, deleteKey = 51, forwardDeleteKey = 117;
constexpr const char* permissionAlertMessage = "Требуются разрешения Accessibility";
constexpr const char* permissionAlertText =
    "Vextil обнаружил отзыв разрешений Accessibility. Функциональность приостановлена. "
    "Предоставьте разрешения в Системных настройках для продолжения работы.";

bool isKeyOrFlags(const KeyEvent& e) { return e.isKey() || e.type == EventType::FlagsChanged; }

bool hasSingleCharacterName(int64_t keyCode) {
    auto name = KeyCodeMapper::name(static_cast<uint16_t>(keyCode));
    return name && text::characterCount(*name) == 1;
}
} // namespace

HotkeyManager::HotkeyManager(Dependencies deps) : deps_(std::move(deps)) {
    inputSourceManager_ = std::make_unique<InputSourceManager>(deps_.inputSources, deps_.scheduler);
    tokenTracker_ = std::make_unique<TokenTracker>(TokenTracker::Dependencies{
        *inputSourceManager_, deps_.clock, deps_.scheduler, deps_.workspace, deps_.accessibility, &deps_.permissions});
    autoReplacer_ = std::make_unique<AutoReplacer>(AutoReplacer::Dependencies{
        deps_.dictionaries, deps_.scheduler, deps_.notifications, deps_.resourceDirs});
    replacementExecutor_ = std::make_unique<ReplacementExecutor>(deps_.poster, deps_.scheduler);
    layoutSwitchMonitor_ = std::make_unique<LayoutSwitchMonitor>(*inputSourceManager_, deps_.scheduler, deps_.clock);
    if (SoundPlayerProtocol* sounds = deps_.sounds)
        replacementExecutor_->setWordChangedSound([sounds] { sounds->play(SoundPlayerProtocol::Sound::wordChanged); });
    autoReplacer_->setExecutor(replacementExecutor_.get());
    // The language of the words before a word counts only while no click,
    // caret move or other application came between them.
    autoReplacer_->setTokenTracker(tokenTracker_.get());
    tokenTracker_->setExecutor(replacementExecutor_.get());

    internalModifierState_ = deps_.tap.currentModifierFlags();
    capsLockState_ = (internalModifierState_ & EventFlags::CapsLock) != 0;
    tokenTracker_->setCapsLockState(capsLockState_);

    permissionObserver_ = deps_.notifications.observe(
        accessibilityPermissionsDidChangeNotification, Delivery::MainThread,
        [this](const Notification& note) { handleAccessibilityPermissionsChanged(note); });
    if (deps_.workspace)
        wakeObserver_ = deps_.workspace->notifications().observe(Workspace::didWake, Delivery::MainThread,
                                                                 [this](const Notification&) { handleSystemWake(); });
    updateSymbolMappings(loadSymbolMappings(deps_.defaults));
    symbolObserver_ = deps_.notifications.observe(
        symbolReplacementsDidChangeNotification, Delivery::MainThread, [this](const Notification& note) {
            if (auto mappings = note.get<SymbolMappings>(symbolMappingsKey)) updateSymbolMappings(*mappings);
        });
}

HotkeyManager::~HotkeyManager() {
    layoutSwitchMonitor_->reset();
    if (processingTimer_) processingTimer_->cancel();
    if (deps_.tap.exists()) deps_.tap.setEnabled(false);
}

// ---- Tap life ----

void HotkeyManager::start() {
    isOptionKeyRegistered_ = true;
    if (deps_.permissions.hasPermissions()) createTap();
}

void HotkeyManager::installEventTap() {
    if (isOptionKeyRegistered_) createTap();
}

void HotkeyManager::createTap() {
    // One live tap at a time: a re-creation replaces the old one.
    if (deps_.tap.exists()) deps_.tap.destroy();
    std::weak_ptr<bool> alive = alive_;
    bool created = deps_.tap.create([this, alive](KeyEvent& event) {
        return alive.lock() ? handleTapEvent(event) : TapVerdict::Pass;
    });
    if (!created) return;
    deps_.tap.setHoldHandler([this, alive](bool) {
        if (alive.lock()) handleHoldInEffect();
    });
    deps_.tap.setEnabled(true);
    refreshModifierState();
    refreshInterceptedKeys();
    auto place = inputSourceManager_->placeInEffect();
    lastTypedGroup_ = place ? static_cast<int>(*place) : -1;
}

void HotkeyManager::refreshModifierState() {
    internalModifierState_ = deps_.tap.currentModifierFlags();
    capsLockState_ = (internalModifierState_ & EventFlags::CapsLock) != 0;
    tokenTracker_->setCapsLockState(capsLockState_);
}

void HotkeyManager::setHotkeyDispatch(HotkeyDispatch* dispatch) {
    dispatch_ = dispatch;
    refreshInterceptedKeys();
}

void HotkeyManager::refreshInterceptedKeys() {
    interceptedChords_ = dispatch_ ? dispatch_->interceptedChords() : std::vector<KeyChord>{};
    if (deps_.tap.exists()) deps_.tap.setInterceptedKeys(interceptedChords_);
}

void HotkeyManager::handleAccessibilityPermissionsChanged(const Notification& note) {
    auto granted = note.get<bool>("hasPermissions");
    if (!granted) return;
    if (*granted) {
        installEventTap();
        return;
    }
    if (deps_.tap.exists()) {
        deps_.tap.setEnabled(false);
        deps_.tap.destroy();
    }
    // Without a tap nothing would ever post the held keys.
    if (isProcessing_) finishProcessing(std::nullopt);
    std::weak_ptr<bool> alive = alive_;
    deps_.scheduler.postMain([this, alive] {
        if (alive.lock() && alertPresenter_) alertPresenter_(permissionAlertMessage, permissionAlertText);
    });
}

void HotkeyManager::handleSystemWake() {
    if (deps_.tap.exists()) {
        deps_.tap.setEnabled(true);
        refreshModifierState();
    } else if (isOptionKeyRegistered_) {
        installEventTap();
    } else {
        refreshModifierState();
    }
    if (isProcessing_) finishProcessing(std::nullopt);
}

void HotkeyManager::updateSymbolMappings(SymbolMappings mappings) {
    std::lock_guard lock(symbolMappingsCache_.lock);
    symbolMappingsCache_.mappings = std::move(mappings);
}

// ---- HotkeyHost ----

void HotkeyManager::beginProcessing() {
    uint64_t generation = beginEpisode(EpisodeKind::Hotkey);
    // The keys that reach the application before the hold is in effect are
    // noted: the action may convert the typed word over them.
    if (holdingUserKeys_ && deps_.tap.capabilities().holdTakesEffectLater)
        pendingHotkeyHold_.emplace().generation = generation;
}

void HotkeyManager::whenUserKeysHeld(std::function<void()> start) {
    // Until the tap holds the keys it has not ended the grab that took the
    // hotkey either: a copy chord posted now would go to that grab.
    if (pendingHotkeyHold_ && !pendingHotkeyHold_->inEffect && isProcessing_ &&
        pendingHotkeyHold_->generation == processingGeneration_) {
        pendingHotkeyHold_->onHeld = std::move(start);
        return;
    }
    start();
}

void HotkeyManager::endProcessing() {
    // Only a hotkey episode is the hotkey side's to end.
    if (isProcessing_ && episodeKind_ == EpisodeKind::Hotkey)
        finishProcessing(std::nullopt);
}

bool HotkeyManager::convertTypedWord(std::function<void(bool)> done) {
    if (!isProcessing_ || episodeKind_ != EpisodeKind::Hotkey || replacementExecutor_->isExecuting() ||
        forcedConversion_)
        return false;
    tokenTracker_->hasToken();
    const auto& symbols = tokenTracker_->currentToken().symbols;
    if (symbols.empty() || !tokenTracker_->mayReplaceToken()) return false;
    std::string typed = tokenTracker_->tokenText();
    std::string converted = converter_.convert(symbols);
    if (converted.empty() || converted == typed) return false;
    PlannedExecution plan;
    plan.token = typed;
    plan.deleteCount = static_cast<int>(symbols.size());
    plan.text = converted;
    plan.layout = TokenTracker::conversionTargetLayout(symbols);
    autoReplacer_->plannedExecution = std::move(plan);
    forcedConversion_ = ForcedConversion{symbols, converted, std::move(done)};
    // As the automatic replacement: typed once the hold is in effect, over
    // the keys that slipped through before it.
    if (pendingHotkeyHold_ && !pendingHotkeyHold_->inEffect) return true;
    runForcedConversion();
    return true;
}

void HotkeyManager::runForcedConversion() {
    std::vector<KeyEvent> keys;
    bool callOff = false;
    if (pendingHotkeyHold_) {
        keys = std::exchange(pendingHotkeyHold_->keysBeforeHold, {});
        callOff = pendingHotkeyHold_->callOff;
    }
    if (callOff || !rebasePlannedReplacement(keys) || !executeReplacement(false)) {
        autoReplacer_->clearPlannedExecution();
        tokenTracker_->reset();
        if (auto forced = std::exchange(forcedConversion_, std::nullopt); forced && forced->done) forced->done(false);
    }
}

void HotkeyManager::suspendTap() {
    isSuspendedByUs_ = true;
    if (deps_.tap.exists()) deps_.tap.setEnabled(false);
}

void HotkeyManager::resumeTap() {
    isSuspendedByUs_ = false;
    if (deps_.tap.exists()) deps_.tap.setEnabled(true);
    refreshModifierState();
}

// ---- Processing episodes ----

uint64_t HotkeyManager::beginEpisode(EpisodeKind kind) {
    isProcessing_ = true;
    episodeKind_ = kind;
    processingStartTime_ = now();
    uint64_t generation = ++processingGeneration_;
    auto caps = deps_.tap.capabilities();
    if (!caps.canDeleteAnyKey && caps.canHoldUserKeys) {
        // Asked again while the hold is on (an episode started by a key the
        // last one held, sent on now): the new confirmation comes after the
        // keys being sent on with it, so no typing overtakes them.
        holdingUserKeys_ = true;
        deps_.tap.holdUserKeys(true);
    }
    if (processingTimer_) processingTimer_->cancel();
    std::weak_ptr<bool> alive = alive_;
    // A stuck action must not hold the user's keys until the next key.
    processingTimer_ = deps_.scheduler.postMainAfter(Seconds(processingTimeLimit), [this, alive, generation] {
        if (alive.lock() && isProcessing_ && processingGeneration_ == generation) finishProcessing(std::nullopt);
    });
    return generation;
}

void HotkeyManager::finishProcessing(std::optional<KeyboardLayout> targetLayout) {
    isProcessing_ = false;
    if (processingTimer_) {
        processingTimer_->cancel();
        processingTimer_.reset();
    }
    if (pendingReplacement_) {
        // It never typed: the word stands as the user left it.
        pendingReplacement_.reset();
        autoReplacer_->clearPlannedExecution();
        tokenTracker_->reset();
    }
    if (auto hold = std::exchange(pendingHotkeyHold_, std::nullopt);
        hold && (hold->callOff || !hold->keysBeforeHold.empty())) {
        // Keys that reached the application during the action and that the
        // tracker never got: the tracked word is no longer what stands there.
        tokenTracker_->reset();
    }
    if (!rebasedKeys_.empty()) {
        // Keys that reached the application and that the tracker never got.
        tokenTracker_->reset();
        rebasedKeys_.clear();
    }
    rebasedText_.clear();
    // The keys typed again after the replacement's text, as if they came now:
    // a word they complete is judged as any other (after a stall, whole words
    // can come before the hold). One may start the next replacement; the keys
    // after it are then ones that reached the application before its hold.
    for (KeyEvent key : std::exchange(retypedKeys_, {})) {
        key.reachedApplication = true;
        handleEvent(key, now());
    }
    // The held keys go out while the hold is still on, so that no key typed
    // after it can overtake them.
    releaseHeldEvents(targetLayout);
    // A held chord may have started another action, which holds on.
    if (holdingUserKeys_ && !isProcessing_) {
        holdingUserKeys_ = false;
        deps_.tap.holdUserKeys(false);
    }
}

void HotkeyManager::releaseHeldEvents(std::optional<KeyboardLayout> targetLayout) {
    auto events = std::move(eventBuffer_);
    eventBuffer_.clear();
    for (auto& held : events) {
        auto& [event, typedIn] = held;
        // A held key started another episode: the rest wait for its end, as
        // they would have had they come now.
        if (isProcessing_) {
            eventBuffer_.push_back(std::move(held));
            continue;
        }
        // A key the desktop already typed in the target layout keeps its own
        // characters: the desktop's layout may place punctuation where the
        // built-in table does not (ru(winkeys) gives "?" on Shift+7).
        if (targetLayout && typedIn != *targetLayout && event.isKey() &&
            (event.flags & EventFlags::NonShiftModifiers) == 0)
            rewriteIntoLayout(event, *targetLayout, capsLockState_);
        // Routed here, as if it came now, and sent on marked. Routed from its
        // echo instead, it would reach the tracker after the held keys handed
        // on meanwhile, which the application gets after it (a word's first
        // letter taken for the last one's); and a held chord, sent on as a
        // user's key, our own grab would hand to the application and to us
        // once more (a second case switch, and a Redo in the editor). Only a
        // key nothing takes goes on; a modifier always does, or its held
        // press, gone on already, would stay down.
        event.origin = EventOrigin::Replayed;
        event.userData = 0;
        if (handleEvent(event, now()) == TapVerdict::Pass || event.type == EventType::FlagsChanged)
            deps_.poster.sendOn(event);
    }
}

void HotkeyManager::rewriteIntoLayout(KeyEvent& event, KeyboardLayout layout, bool capsLock) const {
    if (!hasSingleCharacterName(event.keyCode)) return;
    auto c = converter_.character(static_cast<uint16_t>(event.keyCode), layout == KeyboardLayout::RuRU,
                                  (event.flags & EventFlags::Shift) != 0, capsLock);
    if (c) event.characters = *c;
}

bool HotkeyManager::canWithhold(const KeyEvent& event) const {
    // Held back and posted again, it would come twice (a release as a press
    // and a release).
    if (event.reachedApplication) return false;
    auto caps = deps_.tap.capabilities();
    if (caps.canDeleteAnyKey || (caps.canHoldUserKeys && holdingUserKeys_)) return true;
    if (!caps.canDeleteInterceptedKeys || !event.isKey()) return false;
    KeyChord chord{event.keyCode, event.flags & EventFlags::Modifiers};
    return std::find(interceptedChords_.begin(), interceptedChords_.end(), chord) != interceptedChords_.end();
}

bool HotkeyManager::triggerKeyIsWithheld() const {
    auto caps = deps_.tap.capabilities();
    return caps.canDeleteAnyKey && !caps.triggerKeyReachesApplication;
}

// ---- Routing ----

TapVerdict HotkeyManager::handleTapEvent(KeyEvent& event) {
    if (event.type == EventType::TapDisabledByTimeout || event.type == EventType::TapDisabledByUserInput) {
        if (!isSuspendedByUs_ && deps_.tap.exists()) deps_.tap.setEnabled(true);
        return TapVerdict::Pass;
    }
    if (event.isMarked()) return TapVerdict::Pass;
    // The code comes from outside; one we cannot name is not ours to judge.
    if (isKeyOrFlags(event) && (event.keyCode < 0 || event.keyCode > 65535)) return TapVerdict::Pass;
    noteTypedGroup(event);
    return handleEvent(event, now());
}

void HotkeyManager::noteTypedGroup(const KeyEvent& event) {
    if (!event.isKey() || event.group < 0 || event.group == lastTypedGroup_) return;
    bool changed = lastTypedGroup_ >= 0;
    lastTypedGroup_ = event.group;
    // Another program switched the layout (a desktop's switcher) and the user
    // typed at once: the change notice, on a connection of its own, may come
    // after the keys, which would be taken in the layout before. A switch of
    // ours, in line with its keys, shows here only once the desktop made it.
    if (changed) inputSourceManager_->noteSourceOfTypedKey(static_cast<size_t>(event.group));
}

TapVerdict HotkeyManager::handleEvent(KeyEvent& event, double timestamp) {
    if (event.isKey() && capsLockState_) event.flags |= EventFlags::CapsLock;
    if (isProcessing_) {
        if (timestamp - processingStartTime_ > processingTimeLimit) finishProcessing(std::nullopt);
        else return routeWhileProcessing(event);
    }
    if (event.isMouse()) {
        tokenTracker_->reset();
        return TapVerdict::Pass;
    }
    switch (event.type) {
    case EventType::KeyDown: return routeKeyDown(event);
    case EventType::KeyUp: return routeKeyUp(event);
    case EventType::FlagsChanged: return routeFlagsChanged(event);
    default: return TapVerdict::Pass;
    }
}

TapVerdict HotkeyManager::routeWhileProcessing(KeyEvent& event) {
    if (event.isMouse()) {
        tokenTracker_->reset();
        // The caret may have moved: erasing now would hit other text.
        if (PendingReplacement* pending = pendingHold()) pending->callOff = true;
        return TapVerdict::Pass;
    }
    if (!isKeyOrFlags(event)) return TapVerdict::Pass;
    if (!canWithhold(event)) {
        if (PendingReplacement* pending = pendingHold()) {
            noteKeyBeforeHold(*pending, event);
            return TapVerdict::Pass;
        }
    }
    if (!canWithhold(event)) {
        // The key reached the application in the middle of our typing; the
        // tracked word no longer matches what stands there.
        if (event.type == EventType::KeyDown) tokenTracker_->reset();
        return TapVerdict::Pass;
    }
    eventBuffer_.push_back({event, inputSourceManager_->layoutInEffect()});
    return TapVerdict::Delete;
}

TapVerdict HotkeyManager::routeKeyDown(KeyEvent& event) {
    if (isRecordingHotkey_) return passThrough(event);
    auto code = static_cast<uint16_t>(event.keyCode);
    if (auto shortcut = layoutSwitchMonitor_->match(event.flags, event.keyCode)) {
        layoutSwitchMonitor_->hotkeyPressed(*shortcut);
        earlyReturnedKeyCodes_.insert(code);
        return passThrough(event);
    }
    if (dispatch_) {
        dispatch_->clearLoneModifierCandidate();
        if (dispatch_->dispatchHotkey(event)) {
            hotkeyTakenKeyCodes_.insert(code);
            return TapVerdict::Delete;
        }
    }
    tokenTracker_->handleKeyDown(event);
    if (event.keyCode == deleteKey || event.keyCode == forwardDeleteKey) return passThrough(event);
    if (event.keyCode == spaceKey) {
        if (checkSpaceReplacement() && autoReplacer_->plannedExecution && startPlannedReplacement())
            return triggerKeyIsWithheld() ? TapVerdict::Delete : TapVerdict::Pass;
        return passThrough(event);
    }
    if (checkMidWordReplacement()) return triggerKeyIsWithheld() ? TapVerdict::Delete : TapVerdict::Pass;
    return passThrough(event);
}

TapVerdict HotkeyManager::routeKeyUp(KeyEvent& event) {
    auto code = static_cast<uint16_t>(event.keyCode);
    bool wasHotkeyKey = earlyReturnedKeyCodes_.erase(code) > 0;
    // The key up of a key a hotkey took must not add its character.
    wasHotkeyKey = hotkeyTakenKeyCodes_.erase(code) > 0 || wasHotkeyKey;
    tokenTracker_->handleKeyUp(event, isProcessing_, wasHotkeyKey);
    return passThrough(event);
}

TapVerdict HotkeyManager::routeFlagsChanged(KeyEvent& event) {
    internalModifierState_ = event.flags;
    bool capsLock = (event.flags & EventFlags::CapsLock) != 0;
    if (capsLock != capsLockState_) {
        capsLockState_ = capsLock;
        tokenTracker_->setCapsLockState(capsLock);
    }
    if (isRecordingHotkey_ || !dispatch_) return TapVerdict::Pass;
    return dispatch_->handleFlagsChanged(event) ? TapVerdict::Delete : TapVerdict::Pass;
}

// ---- Replacement trigger and layout transition ----

bool HotkeyManager::shouldAutoReplace() {
    if (!deps_.defaults.boolean(SettingsKeys::autoReplacementEnabled) || isProcessing_) return false;
    if (deps_.workspace) {
        auto app = deps_.workspace->frontmostApplication();
        if (app && app->bundleIdentifier == deps_.ownApplicationID) return false;
    }
    return true;
}

bool HotkeyManager::checkSpaceReplacement() {
    if (tokenTracker_->isForcedReplaced) return false;
    tokenTracker_->hasToken();
    std::string text = tokenTracker_->tokenText();
    std::string trimmed(text::trimSpacesAndTabs(text));
    if (text != trimmed + " ") return false;
    if (trimmed.empty() || !shouldAutoReplace() || !tokenTracker_->mayReplaceToken()) return true;
    std::optional<std::string> replacement;
    {
        std::lock_guard lock(symbolMappingsCache_.lock);
        auto it = symbolMappingsCache_.mappings.find(trimmed);
        if (it != symbolMappingsCache_.mappings.end()) replacement = it->second;
    }
    if (replacement) {
        auto plan = autoReplacer_->makePlan(trimmed, *replacement, inputSourceManager_->currentLayout(), true);
        plan.switchesLayout = false;
        autoReplacer_->plannedExecution = std::move(plan);
        return true;
    }
    autoReplacer_->checkCompletedWord(trimmed);
    return true;
}

bool HotkeyManager::checkMidWordReplacement() {
    if (tokenTracker_->isCurrentTokenHopeless || tokenTracker_->isForcedReplaced) return false;
    tokenTracker_->hasToken();
    std::string text = tokenTracker_->tokenText();
    if (!shouldAutoReplace() || text::characterCount(text) < 3 || !tokenTracker_->mayReplaceToken()) return false;
    if (autoReplacer_->analyzePrefix(text)) return startPlannedReplacement();
    if (autoReplacer_->lastAnalyzedWasHopeless) tokenTracker_->isCurrentTokenHopeless = true;
    return false;
}

bool HotkeyManager::startPlannedReplacement() {
    uint64_t generation = beginEpisode(EpisodeKind::Replacement);
    if (holdingUserKeys_ && deps_.tap.capabilities().holdTakesEffectLater && autoReplacer_->plannedExecution &&
        !replacementExecutor_->isExecuting()) {
        // Typing before the hold is in effect would race the user's next keys.
        pendingReplacement_.emplace().generation = generation;
        return true;
    }
    return runPlannedReplacement();
}

bool HotkeyManager::runPlannedReplacement() {
    if (executeReplacement(triggerKeyIsWithheld())) return true;
    autoReplacer_->clearPlannedExecution();
    finishProcessing(std::nullopt);
    return false;
}

void HotkeyManager::handleHoldInEffect() {
    if (pendingHotkeyHold_ && isProcessing_ && pendingHotkeyHold_->generation == processingGeneration_ &&
        !pendingHotkeyHold_->inEffect) {
        pendingHotkeyHold_->inEffect = true;
        if (auto start = std::exchange(pendingHotkeyHold_->onHeld, nullptr)) start();
        if (forcedConversion_) runForcedConversion();
        return;
    }
    if (!pendingReplacement_ || !isProcessing_ || pendingReplacement_->generation != processingGeneration_) return;
    PendingReplacement pending = std::move(*pendingReplacement_);
    pendingReplacement_.reset();
    if (stageObserver_) stageObserver_("hold");
    if (pending.callOff || !rebasePlannedReplacement(pending.keysBeforeHold)) {
        abortPendingReplacement();
        return;
    }
    runPlannedReplacement();
}

HotkeyManager::PendingReplacement* HotkeyManager::pendingHold() {
    if (pendingReplacement_) return &*pendingReplacement_;
    if (pendingHotkeyHold_ && !pendingHotkeyHold_->inEffect) return &*pendingHotkeyHold_;
    return nullptr;
}

void HotkeyManager::noteKeyBeforeHold(PendingReplacement& pending, const KeyEvent& event) {
    if (event.type == EventType::FlagsChanged) return;  // a modifier types nothing
    auto& keys = pending.keysBeforeHold;
    if (event.type == EventType::KeyDown) {
        bool typesText = (event.flags & EventFlags::NonShiftModifiers) == 0 &&
                         (event.keyCode == spaceKey || hasSingleCharacterName(event.keyCode));
        // Return, Backspace, an arrow or a chord: what stands before the
        // caret is no longer known.
        if (typesText) keys.push_back(event);
        else pending.callOff = true;
        return;
    }
    // A release matters (to the tracker) only for a key typed again.
    bool typedAgain = std::any_of(keys.begin(), keys.end(), [&](const KeyEvent& k) {
        return k.type == EventType::KeyDown && k.keyCode == event.keyCode;
    });
    if (typedAgain) keys.push_back(event);
}

bool HotkeyManager::rebasePlannedReplacement(const std::vector<KeyEvent>& keys) {
    auto& plan = autoReplacer_->plannedExecution;
    if (keys.empty()) return true;
    // The caret would not end where the replacement puts it.
    if (!plan || plan->cursorOffset != 0) return false;
    std::string text;
    int count = 0;
    std::vector<KeyEvent> retyped;
    for (KeyEvent key : keys) {
        if (key.keyCode == spaceKey) key.characters = " ";
        else if (plan->switchesLayout) rewriteIntoLayout(key, plan->layout, capsLockState_);
        retyped.push_back(key);
        if (key.type != EventType::KeyDown) continue;
        if (key.characters.empty()) return false;
        text += key.characters;
        ++count;
    }
    plan->deleteCount += count;
    plan->text += text;
    rebasedKeys_ = std::move(retyped);
    rebasedText_ = std::move(text);
    return true;
}

void HotkeyManager::abortPendingReplacement() {
    autoReplacer_->clearPlannedExecution();
    tokenTracker_->reset();
    finishProcessing(std::nullopt);
}

bool HotkeyManager::executeReplacement(bool triggerWithheld) {
    if (!autoReplacer_->plannedExecution) return false;
    const PlannedExecution plan = *autoReplacer_->plannedExecution;
    uint64_t generation = processingGeneration_;
    std::weak_ptr<bool> alive = alive_;
    bool switches = plan.switchesLayout;
    bool toRussian = plan.layout == KeyboardLayout::RuRU;
    // Where the poster can, the switch is typed with the replacement: a
    // switch made apart from it lands between its keys or after the user's
    // next ones, which then come out in the wrong layout.
    std::optional<size_t> inLine;
    if (switches && deps_.poster.canSelectSourceInLine()) inLine = inputSourceManager_->firstEnabledIndex(toRussian);
    sourceBeforeReplacement_ = switches ? inputSourceManager_->currentInputSourceID() : std::nullopt;
    replacementExecutor_->selectSourceBeforeText(inLine);
    bool started = autoReplacer_->executePlannedReplacement(
        triggerWithheld ? -1 : 0,
        [this, alive, generation, switches](bool success, const std::string& token, const std::string& typed,
                                            KeyboardLayout layout) {
            if (alive.lock()) completeReplacement(generation, success, token, typed, layout, switches);
        });
    if (!started) {
        replacementExecutor_->selectSourceBeforeText(std::nullopt);
        return false;
    }
    if (switches) {
        enforcedTargetLayout_ = plan.layout;
        layoutTransitionEndTime_ = now() + layoutTransitionDuration;
        if (inLine) {
            inputSourceManager_->noteSelectedInLine(*inLine);
        } else {
            deps_.scheduler.postMain([this, alive, toRussian] {
                if (alive.lock()) switchInputSource(toRussian);
            });
        }
    }
    return true;
}

void HotkeyManager::completeReplacement(uint64_t generation, bool success, const std::string& token,
                                        const std::string& typed, KeyboardLayout layout, bool switchesLayout) {
    auto forced = std::exchange(forcedConversion_, std::nullopt);
    // A completion that arrives after its episode was ended (time limit,
    // wake) must not touch a newer one or the word typed since.
    if (generation != processingGeneration_ || !isProcessing_) {
        if (forced && forced->done) forced->done(false);
        return;
    }
    if (success && forced) {
        tokenTracker_->rebuildAfterForcedConversion(forced->converted, forced->previous, layout);
        for (const KeyEvent& key : std::exchange(rebasedKeys_, {})) {
            if (key.type == EventType::KeyDown) tokenTracker_->handleKeyDown(key);
            else tokenTracker_->handleKeyUp(key, false, false);
        }
        rebasedText_.clear();
        // The action ends the episode, which posts the held keys unchanged.
        if (forced->done) forced->done(true);
        return;
    }
    if (success) {
        std::string replacement = typed;
        if (!rebasedText_.empty() && replacement.ends_with(rebasedText_))
            replacement.resize(replacement.size() - rebasedText_.size());
        tokenTracker_->replaceCurrentToken(replacement, token, layout);
        retypedKeys_ = std::exchange(rebasedKeys_, {});
        finishProcessing(switchesLayout ? std::optional<KeyboardLayout>(layout) : std::nullopt);
        return;
    }
    // Nothing was retyped: the application's text no longer is the tracked
    // word, and the user's keys and layout stay as they were.
    tokenTracker_->reset();
    // Back to the source the user had, which need not be the other language.
    if (switchesLayout) {
        if (!sourceBeforeReplacement_ || !inputSourceManager_->restoreSource(*sourceBeforeReplacement_))
            switchInputSource(layout != KeyboardLayout::RuRU);
    }
    enforcedTargetLayout_.reset();
    if (forced) {
        rebasedKeys_.clear();
        rebasedText_.clear();
        if (forced->done) forced->done(false);
        return;
    }
    finishProcessing(std::nullopt);
}

void HotkeyManager::switchInputSource(bool toRussian) { inputSourceManager_->selectFirst(toRussian); }

TapVerdict HotkeyManager::passThrough(KeyEvent& event) {
    if (!enforcedTargetLayout_) return TapVerdict::Pass;
    if (layoutTransitionEndTime_ < now()) {
        enforcedTargetLayout_.reset();
        return TapVerdict::Pass;
    }
    if (!event.isKey()) return TapVerdict::Pass;
    if ((event.flags & (EventFlags::CapsLock | EventFlags::NonShiftModifiers)) != 0 || capsLockState_)
        return TapVerdict::Pass;
    // Once the desktop types in the target layout its characters are right.
    if (inputSourceManager_->layoutInEffect() == *enforcedTargetLayout_) return TapVerdict::Pass;
    rewriteIntoLayout(event, *enforcedTargetLayout_, false);
    return TapVerdict::Pass;
}

} // namespace vextil
