#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/Clock.h"
#include "core/KeyEvent.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "engine/ContextualToken.h"
#include "engine/InputLayoutControl.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "engine/ReplacementExecutorProtocol.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace vextil {

// Whether the focused element is a password field, as far as is known now.
enum class SecureFieldState { NotSecure, Secure, Unknown };

// Keeps the word being typed from the keys the hub feeds it. Nothing is kept
// in a password field or while the screen is locked; the token starts afresh
// when the frontmost application changes. Main thread, except the
// secure-field probe.
class TokenTracker {
public:
    static constexpr size_t maxSymbols = 100;
    static constexpr double focusGracePeriod = 0.3;
    static constexpr double secureCacheLifetime = 5.0;

    struct Dependencies {
        InputLayoutControl& layouts;
        const Clock& clock;
        Scheduler& scheduler;
        Workspace* workspace = nullptr;
        Accessibility* accessibility = nullptr;
        const AccessibilityPermissionsMonitorProtocol* permissions = nullptr;
    };

    explicit TokenTracker(Dependencies deps);
    ~TokenTracker();
    TokenTracker(const TokenTracker&) = delete;
    TokenTracker& operator=(const TokenTracker&) = delete;

    void handleKeyDown(const KeyEvent& event);
    void handleKeyUp(const KeyEvent& event, bool isProcessing, bool wasHotkeyKey);

    bool hasToken();
    void resetIfApplicationChanged();
    void applicationDidActivate(const std::string& bundleID);

    SecureFieldState secureFieldState();
    bool isSecureField() { return secureFieldState() == SecureFieldState::Secure; }
    // The token may be replaced only once the field is known not to be a
    // password field.
    bool mayReplaceToken() { return secureFieldState() == SecureFieldState::NotSecure; }

    void replaceCurrentToken(const std::string& newText, const std::string& replaced, KeyboardLayout layout);
    void setToken(const std::string& text, KeyboardLayout layout);

    // The layout-switch hotkey: converts the typed word by force. The
    // completion tells whether the word was retyped.
    using ConversionCompletion = std::function<void(bool converted)>;
    void forceConvert(ConversionCompletion completion);
    static KeyboardLayout conversionTargetLayout(const std::vector<LayoutSymbol>& symbols);
    // After the typed word was converted by force (by the tracker or the hub).
    void rebuildAfterForcedConversion(const std::string& text, const std::vector<LayoutSymbol>& previous,
                                      KeyboardLayout layout);

    void reset();

    // Counts the breaks in the text being typed: the token cleared by a
    // caret movement, Escape, a modified or erasing key, by a reset (a
    // click, another application, a refused replacement) or converted by
    // force. The start of the next word, Return and Tab are no break.
    uint64_t textBreaks() const { return textBreaks_; }

    const ContextualToken& currentToken() const { return currentToken_; }
    // The token the current word followed, with its spaces, as the screen
    // shows it ("С " after a replacement); empty after a break or when the
    // current word began otherwise.
    const std::string& wordBefore() const { return wordBefore_; }
    std::string tokenText() const { return currentToken_.text(); }

    // Flags the hub reads and writes.
    bool isCurrentTokenHopeless = false;
    bool isForcedReplaced = false;
    bool isPostReplacement() const { return isPostReplacement_; }
    void setCapsLockState(bool on) { capsLockState_ = on; }
    bool capsLockState() const { return capsLockState_; }
    void setExecutor(ReplacementExecutorProtocol* executor) { executor_ = executor; }

private:
    struct SecureFieldCache {
        uint64_t generation = 0;
        std::string bundleID;
        bool isSecure = false;
        double timestamp = 0;
    };
    struct ProbeShared {
        std::mutex lock;
        std::optional<SecureFieldCache> cache;
        std::atomic<bool> probing{false};
    };

    double now() const { return deps_.clock.monotonic().count(); }
    KeyboardLayout currentLayout() { return deps_.layouts.currentLayout(); }
    void clearToken();
    void clearTokenBy(uint16_t keyCode);
    bool withinFocusGrace() const { return now() - lastFocusChangeTime_ < focusGracePeriod; }
    bool hasPermission() const { return !deps_.permissions || deps_.permissions->hasPermissions(); }
    std::optional<std::string> singleCharacter(uint16_t keyCode, uint64_t flags);
    void handleDelete(const KeyEvent& event, uint16_t keyCode);
    void handleSpace(uint16_t keyCode);
    void handleCharacterKey(const KeyEvent& event, uint16_t keyCode);
    bool shouldAppendOnKeyUp(const KeyEvent& event, uint16_t keyCode, bool isProcessing, bool wasHotkeyKey);
    void probeSecureField(uint64_t generation, std::string bundleID);
    void convertCurrentToken(std::vector<LayoutSymbol> symbols, ConversionCompletion completion);
    std::string frontmostBundleID() const;

    Dependencies deps_;
    ContextualToken currentToken_;
    std::string wordBefore_;
    std::string lastBundleID_;
    std::string cachedBundleID_;
    bool isPostReplacement_ = false;
    double lastFocusChangeTime_ = -1e9;
    QwertyJcukenLayoutConverter layoutConverter_;
    ReplacementExecutorProtocol* executor_ = nullptr;
    std::unordered_map<uint16_t, double> lastKeyDowns_;
    std::optional<uint16_t> tokenClearedByKeyCode_;
    bool capsLockState_ = false;
    uint64_t textBreaks_ = 0;
    // A word too long to track: nothing is recorded until the next boundary.
    bool isOverflowed_ = false;
    std::shared_ptr<ProbeShared> probe_ = std::make_shared<ProbeShared>();
    ObserverToken activationObserver_;
};

} // namespace vextil
