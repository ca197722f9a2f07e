/*
 * Selects a Russian or English input source among the enabled ones and keeps a cached answer to
 * whether the current one is Russian. The cache is a pair, the source identifier and the flag
 * derived from it. Selecting through selectFirst clears the pair, while the note methods and
 * restoreSource write it directly. The change handler, installed by the first
 * isRussianLayoutActive call, corrects it when the desktop reports another source. Work posted for
 * later checks alive_ before it touches the object.
 */
#include "keyboard/InputSourceManager.h"

#include <algorithm>

#include "core/Text.h"

namespace vextil {

namespace {
constexpr Seconds capsLockRestoreDelay{0.05};
constexpr Seconds switchCheckDelay{0.1};
constexpr Seconds switchRetryCheckDelay{0.05};

// Five characters, the double quote, percent sign, semicolon and both parentheses, are in this set
// and the Latin one, so they raise both counts and cancel out. Comma, full stop and colon count
// only here: "a," gives one against one, a tie.
bool inCyrillicSet(char32_t c) {
    if ((c >= 0x430 && c <= 0x44F) || (c >= 0x410 && c <= 0x42F) || c == 0x451 || c == 0x401) return true;
    return std::u32string_view(U"\"\u2116%:,.;()").find(c) != std::u32string_view::npos;
}

bool inLatinSet(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::u32string_view(U"`~[];'{}\"<>@#$%^&*()").find(c) != std::u32string_view::npos;
}
} // namespace

InputSourceManager::InputSourceManager(InputSources& sources, Scheduler& scheduler)
    : sources_(sources), scheduler_(scheduler) {}

InputSourceManager::~InputSourceManager() {
    if (isObservingInputSourceChanges_) sources_.setChangeHandler(nullptr);
}

// The enabled list is checked first, so a source the user has not enabled is never passed to
// select. Caps Lock is read before the switch, since afterwards its earlier state could be lost,
// and is turned on again 0.05 s later.
bool InputSourceManager::selectInputSource(InputSourceCandidate candidate) {
    const std::string id(identifier(candidate));
    auto enabled = sources_.enabledSourceIDs();
    if (std::find(enabled.begin(), enabled.end(), id) == enabled.end()) return false;
    bool capsWasOn = sources_.capsLockOn();
    if (!sources_.select(id)) return false;
    if (capsWasOn) {
        std::weak_ptr<bool> alive = alive_;
        scheduler_.postMainAfter(capsLockRestoreDelay, [this, alive] {
            if (alive.lock()) setCapsLock(true);
        });
    }
    return true;
}

// A candidate that is not enabled or fails to select gives way to the next. With only RussianWin
// enabled, Russian fails the enabled check and RussianWin is selected. If none works the cache
// stays as it was.
bool InputSourceManager::selectFirst(bool toRussian) {
    auto walk = [&](const auto& candidates) {
        for (auto c : candidates)
            if (selectInputSource(c)) {
                invalidateCache();
                return true;
            }
        return false;
    };
    return toRussian ? walk(russianCandidates) : walk(englishCandidates);
}

std::optional<size_t> InputSourceManager::firstEnabledIndex(bool toRussian) const {
    auto enabled = sources_.enabledSourceIDs();
    auto find = [&](const auto& candidates) -> std::optional<size_t> {
        for (auto c : candidates) {
            auto it = std::find(enabled.begin(), enabled.end(), identifier(c));
            // The place counts in the enabled list, not among the candidates: with US and
            // RussianWin enabled in that order, asking for Russian gives 1.
            if (it != enabled.end()) return static_cast<size_t>(it - enabled.begin());
        }
        return std::nullopt;
    };
    return toRussian ? find(russianCandidates) : find(englishCandidates);
}

void InputSourceManager::noteSelectedInLine(size_t enabledIndex) {
    auto enabled = sources_.enabledSourceIDs();
    // The list is read anew here and may have become shorter since the place was found; a place
    // past its end changes nothing.
    if (enabledIndex >= enabled.size()) return;
    cachedInputSourceID_ = enabled[enabledIndex];
    cachedIsRussian_ = isRussianIdentifier(enabled[enabledIndex]);
    if (sources_.capsLockOn()) {
        std::weak_ptr<bool> alive = alive_;
        scheduler_.postMainAfter(capsLockRestoreDelay, [this, alive] {
            if (alive.lock()) setCapsLock(true);
        });
    }
}

void InputSourceManager::noteSourceOfTypedKey(size_t enabledIndex) {
    auto enabled = sources_.enabledSourceIDs();
    if (enabledIndex >= enabled.size()) return;
    cachedInputSourceID_ = enabled[enabledIndex];
    cachedIsRussian_ = isRussianIdentifier(enabled[enabledIndex]);
}

std::optional<size_t> InputSourceManager::placeInEffect() const {
    auto id = sources_.currentSourceID();
    auto enabled = sources_.enabledSourceIDs();
    auto it = id ? std::find(enabled.begin(), enabled.end(), *id) : enabled.end();
    if (it == enabled.end()) return std::nullopt;
    return static_cast<size_t>(it - enabled.begin());
}

bool InputSourceManager::restoreSource(const std::string& sourceID) {
    // The cache is written only after a successful select, so a refused source leaves the old
    // answer standing.
    if (!sources_.select(sourceID)) return false;
    cachedInputSourceID_ = sourceID;
    cachedIsRussian_ = isRussianIdentifier(sourceID);
    return true;
}

bool InputSourceManager::isRussianLayoutActive() {
    if (!isObservingInputSourceChanges_) {
        // The handler goes in before the cache is first filled, so a change after that reading
        // still reaches the cache.
        isObservingInputSourceChanges_ = true;
        std::weak_ptr<bool> alive = alive_;
        sources_.setChangeHandler([this, alive] {
            if (alive.lock()) inputSourceDidChange();
        });
    }
    // This tests whether an answer is present, not its value: a cached false is returned without
    // asking the desktop.
    if (cachedIsRussian_) return *cachedIsRussian_;
    cachedInputSourceID_ = currentInputSourceID();
    cachedIsRussian_ = cachedInputSourceID_ && isRussianIdentifier(*cachedInputSourceID_);
    return *cachedIsRussian_;
}

KeyboardLayout InputSourceManager::layoutInEffect() const {
    auto id = sources_.currentSourceID();
    return id && isRussianIdentifier(*id) ? KeyboardLayout::RuRU : KeyboardLayout::EnUS;
}

std::optional<std::string> InputSourceManager::currentInputSourceID() const { return sources_.currentSourceID(); }

void InputSourceManager::inputSourceDidChange() {
    auto current = currentInputSourceID();
    // A late notice of a selection already cached ends here.
    if (current == cachedInputSourceID_) return;
    if (!current) {
        cachedInputSourceID_.reset();
        cachedIsRussian_ = false;
        return;
    }
    cachedInputSourceID_ = current;
    cachedIsRussian_ = isRussianIdentifier(*current);
}

bool InputSourceManager::setCapsLock(bool on) { return sources_.setCapsLock(on); }

void InputSourceManager::invalidateCache() {
    cachedIsRussian_.reset();
    cachedInputSourceID_.reset();
}

bool InputSourceManager::isRussianIdentifier(std::string_view id) {
    std::string lowered;
    lowered.reserve(id.size());
    // Only ASCII letters are lowered, which makes the match independent of the locale.
    for (char c : id) lowered.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    return lowered.find("russian") != std::string::npos;
}

std::optional<InputSourceCandidate> InputSourceManager::preferredInputSource(std::string_view text) {
    int cyrillic = 0, latin = 0;
    for (char32_t c : text::toUtf32(text)) {
        cyrillic += inCyrillicSet(c);
        latin += inLatinSet(c);
    }
    // A strict majority is needed. Equal counts, including empty text with zero on both sides,
    // give no preference.
    if (cyrillic > latin) return InputSourceCandidate::Russian;
    if (latin > cyrillic) return InputSourceCandidate::ABC;
    return std::nullopt;
}

// Reports after 0.1 s whether the current source differs from previousID. If the manager is gone
// by then, completion is not called.
void InputSourceManager::checkSwitch(std::optional<std::string> previousID, SwitchCompletion completion) {
    std::weak_ptr<bool> alive = alive_;
    scheduler_.postMainAfter(switchCheckDelay, [this, alive, previousID, completion] {
        if (!alive.lock()) return;
        completion(currentInputSourceID() != previousID);
    });
}

// With skip set, or when no candidate can be selected, completion runs before this returns;
// otherwise it runs 0.05 s later with the outcome of the comparison.
void InputSourceManager::switchLayout(bool skip, bool toRussian, std::optional<std::string> previousID,
                                      SwitchCompletion completion) {
    if (skip) {
        completion(true);
        return;
    }
    if (!selectFirst(toRussian)) {
        completion(false);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    scheduler_.postMainAfter(switchRetryCheckDelay, [this, alive, previousID, completion] {
        if (!alive.lock()) return;
        completion(currentInputSourceID() != previousID);
    });
}

} // namespace vextil
