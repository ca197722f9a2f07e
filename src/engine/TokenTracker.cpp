/*
 * Rebuilds the word being typed from key events and can retype it in the other keyboard layout.
 * Key-down does the main recording; key-up only adds a character whose key-down left no entry in
 * lastKeyDowns_. The secure-field answer gates both recording and replacement, and comes from the
 * accessibility caches or from a background probe. A forced conversion goes from the caller to a
 * main-thread task, then to the executor on a background task, and ends by rebuilding the token
 * from the converted text. Token state belongs to the main thread; probe_ is shared with the probe
 * under its lock and also tells queued tasks whether the tracker still exists.
 */
#include "engine/TokenTracker.h"

#include "core/Text.h"

namespace vextil {

namespace {
constexpr uint16_t spaceKey = 49, deleteKey = 51, forwardDeleteKey = 117;
constexpr uint16_t returnKey = 36, tabKey = 48, escapeKey = 53;
constexpr uint16_t navigationKeys[] = {115, 116, 119, 121, 123, 124, 125, 126};
constexpr Seconds probeTimeout{0.25};

bool isNavigationKey(uint16_t code) {
    for (auto k : navigationKeys)
        if (k == code) return true;
    return false;
}

// Space and the two Delete keys are absent here because handleKeyDown gives them handlers of their
// own.
bool isClearingKey(uint16_t code) {
    return code == returnKey || code == tabKey || code == escapeKey || isNavigationKey(code);
}

bool hasCommandModifiers(uint64_t flags) { return (flags & EventFlags::NonShiftModifiers) != 0; }

bool containsSpaceOrBreak(std::string_view s) {
    for (char32_t c : text::toUtf32(s))
        if (text::isWhitespace(c) || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029) return true;
    return false;
}
} // namespace

TokenTracker::TokenTracker(Dependencies deps) : deps_(deps) {
    // Both identifiers start equal, so the first key pressed does not count as an application
    // change.
    cachedBundleID_ = frontmostBundleID();
    lastBundleID_ = cachedBundleID_;
    if (deps_.workspace)
        activationObserver_ = deps_.workspace->notifications().observe(
            Workspace::didActivateApplication, Delivery::MainThread, [this](const Notification& note) {
                auto id = note.get<std::string>("bundleIdentifier");
                applicationDidActivate(id && !id->empty() ? *id : frontmostBundleID());
            });
}

TokenTracker::~TokenTracker() = default;

std::string TokenTracker::frontmostBundleID() const {
    if (!deps_.workspace) return "unknown";
    auto app = deps_.workspace->frontmostApplication();
    return app && !app->bundleIdentifier.empty() ? app->bundleIdentifier : "unknown";
}

// Leaves isOverflowed_ and textBreaks_ alone, since clearing also happens between ordinary words;
// callers that end an overflow or break the text do that themselves.
void TokenTracker::clearToken() {
    currentToken_.clear();
    wordBefore_.clear();
    isPostReplacement_ = false;
    isCurrentTokenHopeless = false;
    isForcedReplaced = false;
}

// Remembers the key so that its own key-up, which has no entry in lastKeyDowns_, is not taken for
// a typed character by shouldAppendOnKeyUp.
void TokenTracker::clearTokenBy(uint16_t keyCode) {
    tokenClearedByKeyCode_ = keyCode;
    clearToken();
    // A new line or cell goes on with the text before it.
    if (keyCode != returnKey && keyCode != tabKey) ++textBreaks_;
}

void TokenTracker::reset() {
    clearToken();
    isOverflowed_ = false;
    ++textBreaks_;
}

void TokenTracker::applicationDidActivate(const std::string& bundleID) {
    cachedBundleID_ = bundleID;
    if (!lastBundleID_.empty() && lastBundleID_ != bundleID) {
        reset();
        lastFocusChangeTime_ = now();
    }
    lastBundleID_ = bundleID;
}

void TokenTracker::resetIfApplicationChanged() {
    if (cachedBundleID_ != lastBundleID_) {
        reset();
        lastFocusChangeTime_ = now();
    }
    lastBundleID_ = cachedBundleID_;
}

bool TokenTracker::hasToken() {
    if (cachedBundleID_ != lastBundleID_) {
        reset();
        lastBundleID_ = cachedBundleID_;
        return false;
    }
    return !currentToken_.empty();
}

std::optional<std::string> TokenTracker::singleCharacter(uint16_t keyCode, uint64_t flags) {
    auto c = layoutConverter_.character(keyCode, deps_.layouts.isRussianLayoutActive(),
                                        (flags & EventFlags::Shift) != 0, capsLockState_);
    // Names such as "f5", "numpad1" or "clear" are not characters typed.
    if (!c || text::characterCount(*c) != 1 || containsSpaceOrBreak(*c)) return std::nullopt;
    return c;
}

void TokenTracker::handleKeyDown(const KeyEvent& event) {
    auto keyCode = static_cast<uint16_t>(event.keyCode);
    // Must come before the key is handled: otherwise the first character typed in a new
    // application would join the old token and then be lost with it.
    resetIfApplicationChanged();
    isPostReplacement_ = false;
    if (keyCode == deleteKey || keyCode == forwardDeleteKey) handleDelete(event, keyCode);
    else if (keyCode == spaceKey) handleSpace(keyCode);
    else handleCharacterKey(event, keyCode);
}

void TokenTracker::handleDelete(const KeyEvent& event, uint16_t keyCode) {
    if (hasCommandModifiers(event.flags)) {
        clearTokenBy(keyCode);
        return;
    }
    // Forward Delete erases after the caret; the word before it stays as the
    // screen shows it, and a correction must erase all of it.
    if (keyCode != forwardDeleteKey && !currentToken_.empty()) {
        currentToken_.removeLastSymbol();
        // The verdict was about the longer word; with a symbol gone the word is a different one
        // and may be judged again.
        isCurrentTokenHopeless = false;
        if (currentToken_.empty()) {
            clearTokenBy(keyCode);
            return;
        }
    }
    lastKeyDowns_[keyCode] = now();
}

void TokenTracker::handleSpace(uint16_t keyCode) {
    // Recorded before the early returns, so the key-up of the space is consumed on each path.
    lastKeyDowns_[keyCode] = now();
    if (isOverflowed_ || currentToken_.size() >= maxSymbols) {
        // The end of a word too long to track: the next word starts clean.
        isOverflowed_ = false;
        clearToken();
        return;
    }
    if (isSecureField()) {
        clearToken();
        return;
    }
    // The space joins the token instead of ending it, so the finished word can still be replaced
    // together with its space. The next layout character starts the new word, in
    // handleCharacterKey.
    currentToken_.append({" ", currentLayout(), false});
}

void TokenTracker::handleCharacterKey(const KeyEvent& event, uint16_t keyCode) {
    if (hasCommandModifiers(event.flags) || isClearingKey(keyCode)) {
        isOverflowed_ = false;
        clearTokenBy(keyCode);
        return;
    }
    if (!withinFocusGrace() && isSecureField()) {
        clearToken();
        return;
    }
    auto character = singleCharacter(keyCode, event.flags);
    if (!character) {
        // A key that types no letter of the word (F-keys, keypad, Clear):
        // what the application did with it is unknown, so the word is lost.
        clearTokenBy(keyCode);
        return;
    }
    // Characters of an overlong word are dropped here; a space, a clearing or modified key, or
    // reset() ends this state.
    if (isOverflowed_) return;
    // A layout character after a space begins a new word: with "abc " tracked, typing "d" leaves
    // "abc " in wordBefore_ and "d" as the token. The text is copied first and assigned last
    // because clearToken empties both.
    if (layoutConverter_.isLayoutCharacter(*character) && !currentToken_.empty() &&
        currentToken_.text().find(' ') != std::string::npos) {
        std::string ended = currentToken_.text();
        clearToken();
        wordBefore_ = std::move(ended);
    }
    // With 100 symbols held, the next character discards the token instead of leaving a cut-off
    // word that no longer matches the screen.
    if (currentToken_.size() >= maxSymbols) {
        isOverflowed_ = true;
        clearToken();
        return;
    }
    bool shift = (event.flags & EventFlags::Shift) != 0;
    // Shift and Caps Lock cancel out: either one alone marks the symbol as shifted, both together
    // do not.
    currentToken_.append({*character, currentLayout(), shift != capsLockState_});
    // Only the presence of this entry matters to handleKeyUp; the stored time is not compared.
    lastKeyDowns_[keyCode] = now();
}

bool TokenTracker::shouldAppendOnKeyUp(const KeyEvent& event, uint16_t keyCode, bool isProcessing,
                                       bool wasHotkeyKey) {
    if (isProcessing) return false;
    if (!withinFocusGrace() && isSecureField()) return false;
    if (isClearingKey(keyCode)) return false;
    if (wasHotkeyKey) return false;
    // Used up once. After Command+C with Command released first, the key-up of C carries no
    // modifier and would otherwise add a "c" to the token.
    if (tokenClearedByKeyCode_ == keyCode) {
        tokenClearedByKeyCode_.reset();
        return false;
    }
    if (isPostReplacement_ || isOverflowed_) return false;
    if (hasCommandModifiers(event.flags)) return false;
    // Only handleCharacterKey splits the token at a space, so a key-up must not add letters behind
    // one.
    return currentToken_.text().find(' ') == std::string::npos;
}

void TokenTracker::handleKeyUp(const KeyEvent& event, bool isProcessing, bool wasHotkeyKey) {
    auto keyCode = static_cast<uint16_t>(event.keyCode);
    // The usual case: the key-down was already handled, and adding the character again would
    // double it.
    if (auto it = lastKeyDowns_.find(keyCode); it != lastKeyDowns_.end()) {
        lastKeyDowns_.erase(it);
        return;
    }
    if (!shouldAppendOnKeyUp(event, keyCode, isProcessing, wasHotkeyKey)) return;
    // Tested after shouldAppendOnKeyUp, so that call can first use up the mark left by a Delete
    // that emptied the token.
    if (keyCode == spaceKey || keyCode == deleteKey || keyCode == forwardDeleteKey) return;
    auto character = singleCharacter(keyCode, event.flags);
    if (!character || currentToken_.size() >= maxSymbols) return;
    bool shift = (event.flags & EventFlags::Shift) != 0;
    currentToken_.append({*character, currentLayout(), shift != capsLockState_});
}

// Runs from the cheapest evidence to the costliest and never waits for the probe. On Unknown,
// isSecureField and mayReplaceToken are both false: keys are still recorded, but nothing is
// replaced.
SecureFieldState TokenTracker::secureFieldState() {
    if (deps_.workspace && deps_.workspace->isScreenLocked()) return SecureFieldState::Secure;
    if (!deps_.accessibility || !hasPermission()) return SecureFieldState::NotSecure;
    if (deps_.accessibility->cachedIsSecure()) return SecureFieldState::Secure;
    uint64_t generation = deps_.accessibility->focusGeneration();
    // The focus tracker already read this focus: no probe needed.
    if (uint64_t cached = deps_.accessibility->cachedFocusGeneration(); cached != 0 && cached == generation)
        return SecureFieldState::NotSecure;  // cachedIsSecure() above was false
    std::optional<SecureFieldCache> cache;
    {
        // The probe writes the cache on a background thread, so it is copied under the lock and
        // judged afterwards.
        std::lock_guard lock(probe_->lock);
        cache = probe_->cache;
    }
    // An answer counts only for the same focus in the same application. At 6 seconds old it is
    // still returned, but a new probe is started because the lifetime is 5.
    bool known = cache && cache->generation == generation && cache->bundleID == cachedBundleID_;
    if (!known || now() - cache->timestamp >= secureCacheLifetime) probeSecureField(generation, cachedBundleID_);
    // A stale answer for the same focus still holds while it is refreshed;
    // a new focus is unknown until its probe answers.
    if (!known) return SecureFieldState::Unknown;
    return cache->isSecure ? SecureFieldState::Secure : SecureFieldState::NotSecure;
}

void TokenTracker::probeSecureField(uint64_t generation, std::string bundleID) {
    // Only one probe runs at a time; a call made meanwhile starts nothing, and a later query can
    // ask again.
    if (probe_->probing.exchange(true)) return;
    // The task captures no tracker, only a weak reference to the shared state and plain pointers,
    // so the accessibility, clock and permissions objects must outlive it.
    std::weak_ptr<ProbeShared> weak = probe_;
    Accessibility* accessibility = deps_.accessibility;
    const Clock* clock = &deps_.clock;
    const AccessibilityPermissionsMonitorProtocol* permissions = deps_.permissions;
    deps_.scheduler.postBackground(Priority::UserInitiated, [=] {
        auto shared = weak.lock();
        if (!shared) return;
        if (!permissions || permissions->hasPermissions()) {
            auto element = accessibility->focusedElement(probeTimeout);
            SecureFieldCache entry{generation, bundleID, false, clock->monotonic().count()};
            if (element) {
                entry.isSecure = element->isSecure || element->role == "AXSecureTextField";
                // Focus may have moved since the request, so the answer is filed under the focus
                // it was read from, not the one asked about.
                if (element->focusGeneration != 0) entry.generation = element->focusGeneration;
            }
            std::lock_guard lock(shared->lock);
            shared->cache = entry;
        }
        // Released even when permission is missing and no answer was stored; otherwise no further
        // probe could start.
        shared->probing = false;
    });
}

// Keeps what was typed after the replaced part: token "ghbdtn ", replaced "ghbdtn" and new text
// "привет" give "привет ". If the token does not extend the replaced text, the new text becomes
// the whole token.
void TokenTracker::replaceCurrentToken(const std::string& newText, const std::string& replaced,
                                       KeyboardLayout layout) {
    std::string current = currentToken_.text();
    if (current.size() > replaced.size() && current.compare(0, replaced.size(), replaced) == 0)
        setToken(newText + current.substr(replaced.size()), layout);
    else
        setToken(newText, layout);
    // Stops key-ups from adding to the replaced token until the next key-down clears the flag.
    isPostReplacement_ = true;
}

void TokenTracker::setToken(const std::string& text, KeyboardLayout layout) {
    currentToken_.clear();
    for (auto& c : text::characters(text)) {
        bool shifted = layoutConverter_.wasShifted(c, layout);
        currentToken_.append({c, layout, shifted});
    }
}

// A word in one layout goes to the other; a mixed word goes to the opposite of its majority. Three
// English and one Russian symbol give Russian, while a tie or an empty list gives English.
KeyboardLayout TokenTracker::conversionTargetLayout(const std::vector<LayoutSymbol>& symbols) {
    size_t en = 0, ru = 0;
    for (const auto& s : symbols) (s.layout == KeyboardLayout::RuRU ? ru : en)++;
    if (!symbols.empty() && (en == 0 || ru == 0)) return otherLayout(symbols.front().layout);
    return en > ru ? KeyboardLayout::RuRU : KeyboardLayout::EnUS;
}

void TokenTracker::forceConvert(ConversionCompletion completion) {
    if (!hasToken() || !mayReplaceToken()) {
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<ProbeShared> alive = probe_;
    // The symbols are copied now, so keys handled before the task runs do not change what is
    // converted.
    deps_.scheduler.postMain([this, alive, symbols = currentToken_.symbols, completion]() mutable {
        if (!alive.lock()) return;
        convertCurrentToken(std::move(symbols), std::move(completion));
    });
}

void TokenTracker::convertCurrentToken(std::vector<LayoutSymbol> symbols, ConversionCompletion completion) {
    auto done = [&](bool ok) {
        if (completion) completion(ok);
    };
    std::string converted = layoutConverter_.convert(symbols);
    std::string unconverted;
    for (const auto& s : symbols) unconverted += s.character;
    // Everything that could refuse the typing is checked before the layout
    // is switched: a switch without the retyped word would leave the user in
    // the wrong layout.
    if (converted == unconverted || !executor_ || executor_->isExecuting() || symbols.empty() || converted.empty()) {
        done(false);
        return;
    }
    KeyboardLayout target = conversionTargetLayout(symbols);
    deps_.layouts.selectLayout(target);
    // Set here on the main thread, before the background task is queued, so a second conversion in
    // between is refused by the isExecuting check.
    executor_->setExecuting();
    std::weak_ptr<ProbeShared> alive = probe_;
    // Taken before the symbols are moved into the callback below, which leaves the vector
    // unusable.
    int count = static_cast<int>(symbols.size());
    auto finished = [this, alive, converted, previous = std::move(symbols), target,
                     completion = std::move(completion)](bool success) {
        if (success && alive.lock()) rebuildAfterForcedConversion(converted, previous, target);
        if (completion) completion(success);
    };
    // A local copy lets the background task run without touching the tracker.
    ReplacementExecutorProtocol* executor = executor_;
    deps_.scheduler.postBackground(Priority::UserInteractive,
                                   [executor, count, converted, finished = std::move(finished)]() mutable {
                                       executor->performReplacement(count, converted, 0, std::move(finished));
                                   });
}

void TokenTracker::rebuildAfterForcedConversion(const std::string& text, const std::vector<LayoutSymbol>& previous,
                                                KeyboardLayout layout) {
    // Comes first because it resets the two flags set at the end.
    clearToken();
    auto characters = text::characters(text);
    bool sameCount = characters.size() == previous.size();
    bool firstShifted = !previous.empty() && previous.front().shifted;
    // Shift states carry over position by position when the counts match; otherwise every
    // character takes that of the first old symbol.
    for (size_t i = 0; i < characters.size(); ++i)
        currentToken_.append({characters[i], layout, sameCount ? previous[i].shifted : firstShifted});
    isPostReplacement_ = true;
    isForcedReplaced = true;
    ++textBreaks_;
}

} // namespace vextil
