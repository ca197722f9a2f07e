/*
 * Keeps a table of parsed prompt hotkeys, matches key events and lone modifiers against it, and
 * hands the prompt found to the processor. The table holds only hotkey texts and their parsed
 * form; the prompt itself is fetched from the store at each lookup, so what runs is what the store
 * holds at that moment. A rebuild replaces the whole table under lock_, and the store and the
 * reload handler are called with the lock released.
 */
#include "keyboard/PromptHotkeyHandler.h"

#include "core/HotkeyParser.h"
#include "core/Scheduler.h"

namespace vextil {

PromptHotkeyHandler::PromptHotkeyHandler(PromptStoreProtocol* store, PromptProcessing* processor,
                                         NotificationCenter& notifications, Scheduler& scheduler)
    : store_(store), processor_(processor), scheduler_(scheduler) {
    // The first build runs before a reload handler can be set, so that handler hears only of later
    // rebuilds.
    reloadHotkeys();
    promptsObserver_ = notifications.observe(promptsDidChangeNotification, Delivery::MainThread,
                                             [this](const Notification&) { handlePromptsChanged(); });
}

PromptHotkeyHandler::~PromptHotkeyHandler() = default;

void PromptHotkeyHandler::reloadHotkeys() {
    std::vector<Entry> fresh;
    if (store_) {
        for (const auto& p : store_->loadedPrompts()) {
            if (p.hotkey.empty()) continue;
            // Text that does not parse gets no entry and so can never match.
            if (auto parsed = HotkeyParser::parse(p.hotkey)) fresh.emplace_back(p.hotkey, *parsed);
        }
    }
    {
        std::lock_guard guard(lock_);
        hotkeys_ = std::move(fresh);
    }
    if (reloaded_) reloaded_();
}

void PromptHotkeyHandler::handlePromptsChanged() {
    if (!store_) return;
    // Either callback may run after this object is gone; the weak pointer has then expired and the
    // reload is skipped.
    std::weak_ptr<bool> alive = alive_;
    auto reload = [this, alive] {
        if (alive.lock()) reloadHotkeys();
    };
    // Rebuilt when the store has the new list; the delayed pass stays as a fallback.
    store_->reloadPrompts(reload);
    // When both passes run, one change rebuilds the table twice and calls the reload handler
    // twice.
    scheduler_.postMainAfter(reloadDelay, reload);
}

std::vector<PromptHotkeyHandler::Entry> PromptHotkeyHandler::hotkeys() const {
    std::lock_guard guard(lock_);
    return hotkeys_;
}

std::optional<PromptModel> PromptHotkeyHandler::lookUp(const std::optional<std::string>& hotkeyText) const {
    if (!hotkeyText || !store_) return std::nullopt;
    return store_->prompt(*hotkeyText);
}

std::optional<PromptModel> PromptHotkeyHandler::prompt(const KeyEvent& event) const {
    std::optional<std::string> text;
    {
        std::lock_guard guard(lock_);
        for (const auto& [hotkey, parsed] : hotkeys_) {
            if (parsed.isSingleModifier || !parsed.keyCode || *parsed.keyCode != event.keyCode) continue;
            // The modifiers must be equal, not just included: a hotkey with one modifier does not
            // match while a second is held. If two texts parse to the same chord, the first in the
            // store's order wins.
            if ((parsed.flags & EventFlags::Modifiers) != (event.flags & EventFlags::Modifiers)) continue;
            text = hotkey;
            break;
        }
    }
    return lookUp(text);
}

std::optional<PromptModel> PromptHotkeyHandler::prompt(ModifierKey modifier) const {
    std::optional<std::string> text;
    {
        std::lock_guard guard(lock_);
        for (const auto& [hotkey, parsed] : hotkeys_) {
            if (!parsed.isSingleModifier || parsed.modifierType != modifier) continue;
            text = hotkey;
            break;
        }
    }
    return lookUp(text);
}

void PromptHotkeyHandler::run(std::optional<PromptModel> found, HotkeyCallbacks callbacks) {
    // A prompt removed in the meantime still ends the action.
    if (!found || !processor_) return callbacks.callCompletion();
    processor_->process(*found, std::move(callbacks));
}

void PromptHotkeyHandler::runPrompt(const KeyEvent& event, HotkeyCallbacks callbacks) {
    run(prompt(event), std::move(callbacks));
}

void PromptHotkeyHandler::runPrompt(ModifierKey modifier, HotkeyCallbacks callbacks) {
    run(prompt(modifier), std::move(callbacks));
}

// Masks the flags just as prompt(event) does, so the chords listed are those it can match.
// Lone-modifier hotkeys have no chord and are left out.
std::vector<KeyChord> PromptHotkeyHandler::interceptedChords() const {
    std::vector<KeyChord> chords;
    for (const auto& [hotkey, parsed] : hotkeys())
        if (!parsed.isSingleModifier && parsed.keyCode)
            chords.push_back({*parsed.keyCode, parsed.flags & EventFlags::Modifiers});
    return chords;
}

} // namespace vextil
