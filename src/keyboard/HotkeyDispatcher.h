#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ModifierKey.h"
#include "core/NotificationCenter.h"
#include "keyboard/CaseSwitchHotkeyHandler.h"
#include "keyboard/HotkeyDispatch.h"
#include "keyboard/LayoutSwitchHotkeyHandler.h"
#include "keyboard/PromptHotkeyHandler.h"
#include "keyboard/TranslationHotkeyHandler.h"

namespace vextil {

class Accessibility;
class AccessibilityPermissionsMonitorProtocol;
class Clock;
class EventPoster;
class InputSourceManager;
class ListContinuationManager;
class KeyValueStoreProtocol;
class NotificationCenter;
class Pasteboard;
class Scheduler;
class SoundPlayerProtocol;
class TokenTracker;
class Workspace;

// The hotkey side of the keyboard hub: which action a key down or a lone
// modifier starts, in the fixed order prompts, translation, case switch,
// layout switch; how an action starts and ends. Main thread only.
class HotkeyDispatcher final : public HotkeyDispatch {
public:
    struct Collaborators {
        HotkeyHost& host;
        KeyValueStoreProtocol& defaults;
        NotificationCenter& notifications;  // settings changes and "promptsDidChange"
        EventPoster& poster;
        Pasteboard& pasteboard;
        Accessibility& accessibility;
        Workspace& workspace;
        Scheduler& scheduler;
        const Clock& clock;
        TokenTracker* tokenTracker = nullptr;
        InputSourceManager* inputSources = nullptr;
        const AccessibilityPermissionsMonitorProtocol* permissions = nullptr;
        SoundPlayerProtocol* sounds = nullptr;
        PromptStoreProtocol* promptStore = nullptr;
        PromptProcessing* promptProcessor = nullptr;
        TranslationFlow* translation = nullptr;
        LayoutSwitchHotkeyHandler::ExclusionServiceFactory exclusionFactory = {};
        // Return continues lists while "listContinuationEnabled" is on, the
        // focused element is editable text and our own window is not the
        // active one; only then is Return grabbed.
        ListContinuationManager* lists = nullptr;
        std::function<bool()> ownApplicationActive = {};
    };

    explicit HotkeyDispatcher(Collaborators c);
    ~HotkeyDispatcher() override;
    HotkeyDispatcher(const HotkeyDispatcher&) = delete;
    HotkeyDispatcher& operator=(const HotkeyDispatcher&) = delete;

    // HotkeyDispatch
    bool dispatchHotkey(const KeyEvent& event) override;
    bool handleFlagsChanged(const KeyEvent& event) override;
    void clearLoneModifierCandidate() override { isolatedModifierCandidate_.reset(); }
    std::vector<KeyChord> interceptedChords() const override;

    // Called (main thread) after the hotkeys changed, so the tap can follow.
    void setHotkeysChangedHandler(std::function<void()> handler) { hotkeysChanged_ = std::move(handler); }
    // Replaces the settings store of the three configurable handlers.
    void replaceDefaults(KeyValueStoreProtocol& defaults);

    std::optional<ModifierKey> isolatedModifierCandidate() const { return isolatedModifierCandidate_; }
    PromptHotkeyHandler& promptHandler() { return promptHandler_; }
    TranslationHotkeyHandler& translationHandler() { return translationHandler_; }
    CaseSwitchHotkeyHandler& caseSwitchHandler() { return caseSwitchHandler_; }
    LayoutSwitchHotkeyHandler& layoutSwitchHandler() { return layoutSwitchHandler_; }

private:
    using Action = std::function<void(HotkeyCallbacks)>;
    void startAction(Action action, bool loneModifier);
    HotkeyCallbacks makeCallbacks(uint64_t generation, bool loneModifier);
    ConfigurableHotkeyHandler* configurableMatching(const KeyEvent& event);
    std::optional<Action> actionForModifier(ModifierKey modifier);
    bool loneModifierHasAction(ModifierKey modifier) const;
    void watchHotkeyChanges();
    bool shouldContinueList() const;
    bool returnIsForLists() const;

    HotkeyHost& host_;
    KeyValueStoreProtocol* defaults_;
    EventPoster& poster_;
    Scheduler& scheduler_;
    PromptHotkeyHandler promptHandler_;
    TranslationHotkeyHandler translationHandler_;
    CaseSwitchHotkeyHandler caseSwitchHandler_;
    LayoutSwitchHotkeyHandler layoutSwitchHandler_;

    std::optional<ModifierKey> isolatedModifierCandidate_;
    uint64_t internalModifierState_ = 0;
    // Each action has its own generation, so that a late completion cannot
    // end a newer action.
    uint64_t actionGeneration_ = 0;
    uint64_t activeGeneration_ = 0;
    std::function<void()> hotkeysChanged_;
    std::vector<KeyChord> lastChords_;
    ListContinuationManager* lists_;
    Accessibility& accessibility_;
    std::function<bool()> ownApplicationActive_;
    ObserverToken focusObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
