#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Clock.h"
#include "core/KeyEvent.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "engine/AutoReplacer.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "engine/TokenTracker.h"
#include "keyboard/HotkeyDispatch.h"
#include "keyboard/InputSourceManager.h"
#include "keyboard/LayoutSwitchMonitor.h"
#include "keyboard/ReplacementExecutor.h"
#include "keyboard/SymbolMappingLoader.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SoundPlayerProtocol.h"
#include "platform/Accessibility.h"
#include "platform/EventPoster.h"
#include "platform/InputSources.h"
#include "platform/KeyboardTap.h"
#include "platform/Workspace.h"

namespace vextil {

// The keyboard hub: owner of the keyboard tap and router of every event it
// delivers. Lets the program's own events through, holds back the user's keys
// while an action or a replacement runs and posts them again afterwards,
// feeds the typed-word tracker and triggers the automatic replacement.
// Main thread only.
class HotkeyManager final : public HotkeyHost {
public:
    struct Dependencies {
        KeyValueStoreProtocol& defaults;
        Scheduler& scheduler;
        const Clock& clock;
        NotificationCenter& notifications;   // permissions and dictionary reloads, symbol pairs
        KeyboardTap& tap;
        EventPoster& poster;
        InputSources& inputSources;
        const DictionaryManagerProtocol& dictionaries;
        const AccessibilityPermissionsMonitorProtocol& permissions;
        Accessibility* accessibility = nullptr;
        Workspace* workspace = nullptr;
        std::vector<std::filesystem::path> resourceDirs;   // word lists for the short-word cache
        std::string ownApplicationID = "vextil";
        SoundPlayerProtocol* sounds = nullptr;   // the word-changed sound after a replacement
    };
    // Shows the warning that the permission was revoked (message, details).
    using AlertPresenter = std::function<void(const std::string& message, const std::string& informative)>;

    static constexpr double processingTimeLimit = 5.0;
    static constexpr double layoutTransitionDuration = 0.15;

    explicit HotkeyManager(Dependencies deps);
    ~HotkeyManager() override;
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    void start();
    void installEventTap();
    // The tap's handler.
    TapVerdict handleTapEvent(KeyEvent& event);
    // The router.
    TapVerdict handleEvent(KeyEvent& event, double timestamp);

    void handleAccessibilityPermissionsChanged(const Notification& note);
    void handleSystemWake();
    void updateSymbolMappings(SymbolMappings mappings);

    void setHotkeyDispatch(HotkeyDispatch* dispatch);
    // Tells the tap which chords it must be able to delete (the current hotkeys).
    void refreshInterceptedKeys();
    void setAlertPresenter(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }
    void setRecordingHotkey(bool recording) { isRecordingHotkey_ = recording; }
    // Told the stages of a replacement as they happen ("hold": the user's
    // keys are held back and the typing starts), for the latency benchmark.
    using StageObserver = std::function<void(const char* stage)>;
    void setStageObserver(StageObserver observer) { stageObserver_ = std::move(observer); }

    // HotkeyHost
    void beginProcessing() override;
    void whenUserKeysHeld(std::function<void()> start) override;
    void endProcessing() override;
    void suspendTap() override;
    void resumeTap() override;
    bool isRecordingHotkey() const override { return isRecordingHotkey_; }
    bool convertTypedWord(std::function<void(bool converted)> done) override;

    TokenTracker& tokenTracker() { return *tokenTracker_; }
    AutoReplacer& autoReplacer() { return *autoReplacer_; }
    ReplacementExecutor& replacementExecutor() { return *replacementExecutor_; }
    InputSourceManager& inputSourceManager() { return *inputSourceManager_; }
    LayoutSwitchMonitor& layoutSwitchMonitor() { return *layoutSwitchMonitor_; }
    bool isProcessing() const { return isProcessing_; }
    bool isSuspendedByUs() const { return isSuspendedByUs_; }
    bool capsLockState() const { return capsLockState_; }
    size_t heldEventCount() const { return eventBuffer_.size(); }
    std::optional<KeyboardLayout> enforcedTargetLayout() const { return enforcedTargetLayout_; }

private:
    enum class EpisodeKind { Hotkey, Replacement };

    double now() const { return deps_.clock.monotonic().count(); }
    void createTap();
    void refreshModifierState();
    TapVerdict routeWhileProcessing(KeyEvent& event);
    TapVerdict routeKeyDown(KeyEvent& event);
    TapVerdict routeKeyUp(KeyEvent& event);
    TapVerdict routeFlagsChanged(KeyEvent& event);
    bool canWithhold(const KeyEvent& event) const;
    bool triggerKeyIsWithheld() const;

    // Processing episodes: each has a generation, so that a late completion
    // cannot end a newer one.
    uint64_t beginEpisode(EpisodeKind kind);
    void finishProcessing(std::optional<KeyboardLayout> targetLayout);
    void releaseHeldEvents(std::optional<KeyboardLayout> targetLayout);
    void rewriteIntoLayout(KeyEvent& event, KeyboardLayout layout, bool capsLock) const;

    // Replacement trigger and layout transition.
    bool shouldAutoReplace();
    bool checkSpaceReplacement();
    bool checkMidWordReplacement();
    bool startPlannedReplacement();
    bool runPlannedReplacement();
    // The platform's hold took effect: the waiting replacement types now.
    void handleHoldInEffect();
    struct PendingReplacement;
    PendingReplacement* pendingHold();
    void noteKeyBeforeHold(PendingReplacement& pending, const KeyEvent& event);
    void runForcedConversion();
    bool rebasePlannedReplacement(const std::vector<KeyEvent>& keys);
    void abortPendingReplacement();
    bool executeReplacement(bool triggerWithheld);
    void completeReplacement(uint64_t generation, bool success, const std::string& token,
                             const std::string& typed, KeyboardLayout layout, bool switchesLayout);
    void switchInputSource(bool toRussian);
    TapVerdict passThrough(KeyEvent& event);
    // The layout a key from the tap was typed in, as the backend tells.
    void noteTypedGroup(const KeyEvent& event);

    Dependencies deps_;
    std::unique_ptr<InputSourceManager> inputSourceManager_;
    std::unique_ptr<TokenTracker> tokenTracker_;
    std::unique_ptr<AutoReplacer> autoReplacer_;
    std::unique_ptr<ReplacementExecutor> replacementExecutor_;
    std::unique_ptr<LayoutSwitchMonitor> layoutSwitchMonitor_;
    QwertyJcukenLayoutConverter converter_;
    HotkeyDispatch* dispatch_ = nullptr;
    AlertPresenter alertPresenter_;
    StageObserver stageObserver_;

    bool isOptionKeyRegistered_ = false;
    bool isProcessing_ = false;
    EpisodeKind episodeKind_ = EpisodeKind::Hotkey;
    uint64_t processingGeneration_ = 0;
    double processingStartTime_ = 0;
    TaskHandlePtr processingTimer_;
    bool holdingUserKeys_ = false;
    uint64_t internalModifierState_ = 0;
    bool isRecordingHotkey_ = false;
    bool isSuspendedByUs_ = false;
    std::unordered_set<uint16_t> earlyReturnedKeyCodes_;
    std::unordered_set<uint16_t> hotkeyTakenKeyCodes_;
    std::vector<KeyChord> interceptedChords_;
    // The group the last key from the tap was typed in (-1: none yet).
    int lastTypedGroup_ = -1;
    // A held key with the layout the desktop typed it in.
    struct HeldEvent {
        KeyEvent event;
        KeyboardLayout typedIn;
    };
    std::vector<HeldEvent> eventBuffer_;
    // A replacement waiting for the hold to take effect, with the keys that
    // reached the application meanwhile: it erases them too and types them
    // again after its text, in its layout; any other key calls it off.
    struct PendingReplacement {
        uint64_t generation = 0;
        bool callOff = false;
        std::vector<KeyEvent> keysBeforeHold;
        bool inEffect = false;  // a hotkey's hold: in effect, the keys kept
        std::function<void()> onHeld;  // a hotkey's action, waiting for it
    };
    std::optional<PendingReplacement> pendingReplacement_;
    // The hold of a hotkey action, and the keys that went on before it.
    std::optional<PendingReplacement> pendingHotkeyHold_;
    // The typed word converted by force, as a replacement of the hub's.
    struct ForcedConversion {
        std::vector<LayoutSymbol> previous;
        std::string converted;
        std::function<void(bool)> done;
    };
    std::optional<ForcedConversion> forcedConversion_;
    // The keys a running replacement types again after its text, as they
    // then stand (the tracker gets them once it is done), and that text.
    std::vector<KeyEvent> rebasedKeys_;
    std::string rebasedText_;
    // Those keys once the replacement is done: routed at the episode's end,
    // before the keys it held.
    std::vector<KeyEvent> retypedKeys_;
    bool capsLockState_ = false;
    // The source current when the running replacement switched away from it.
    std::optional<std::string> sourceBeforeReplacement_;
    std::optional<KeyboardLayout> enforcedTargetLayout_;
    double layoutTransitionEndTime_ = 0;

    struct SymbolMappingsCache {
        std::mutex lock;
        SymbolMappings mappings;
    } symbolMappingsCache_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ObserverToken permissionObserver_;
    ObserverToken wakeObserver_;
    ObserverToken symbolObserver_;
};

} // namespace vextil
