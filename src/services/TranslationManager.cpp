/*
 * Runs one translation as a chain of callbacks: translateSelection posts the copy, readCopiedText
 * checks the text and sends it, handleTranslation chooses between paste and leaveOnClipboard, and
 * end closes the run. A shared TranslationContext carries the clipboard backup, the callbacks and
 * the text along the chain. Delayed steps test alive_ through a weak pointer before they touch the
 * manager; when it is gone they only call the context's finish. The busy flag is cleared in end,
 * but translateSelection does not set it: that goes through setProcessing.
 */
#include "services/TranslationManager.h"

#include <algorithm>
#include <array>

#include "core/Scheduler.h"
#include "core/Text.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "keyboard/ApplicationIds.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "services/FocusIdentifier.h"
#include "services/SelectionCopy.h"

namespace vextil {

namespace {

using Sound = SoundPlayerProtocol::Sound;
using Kind = TranslationManager::TranslationResult::Kind;

const char* const noText = "No text in clipboard";
const char* const savedToClipboard = "Saved to clipboard";
const char* const clipboardRefused = "Could not write to the clipboard";

constexpr std::array<std::string_view, 6> editableRoles = {"AXTextField",   "AXTextArea",        "AXComboBox",
                                                           "AXSearchField", "AXSecureTextField", "AXStaticText"};

} // namespace

// The state of one run, owned by the callbacks that hold it, so it can outlive the manager.
struct TranslationManager::TranslationContext {
    SelectionCopy copy;
    HotkeyCallbacks callbacks;
    // Set before the length check, so a failure for too long a text still reports the text.
    std::optional<std::string> originalText;
    bool isEditable = false;
    // Stays empty when the element is not editable or could not be identified.
    std::optional<std::string> originalFocus;
    bool ended = false;
};

TranslationManager::TranslationManager(Dependencies deps)
    : deps_(deps), clipboardProcessor_(deps.poster, deps.pasteboard, deps.workspace) {}

TranslationManager::~TranslationManager() = default;

void TranslationManager::translateSelection(PasteboardBackup backup, HotkeyCallbacks callbacks) {
    auto context = std::make_shared<TranslationContext>(
        TranslationContext{SelectionCopy(deps_.pasteboard, std::move(backup)), std::move(callbacks), {}, false, {}, false});

    // Nothing is copied out of a password field.
    if (deps_.accessibility.cachedIsSecure()) return fail(context, noText);
    std::weak_ptr<bool> alive = alive_;
    const bool posted = context->copy.post(clipboardProcessor_, copyWait, [this, alive, context] {
        if (!alive.lock()) return context->callbacks.finish();
        readCopiedText(context);
    });
    if (!posted) {
        // No chord went out, so there is nothing to restore, and lastResult stays empty instead of
        // holding a failure.
        deps_.sounds.play(Sound::error);
        end(context, std::nullopt);
    }
}

// Only what the copy put on the clipboard is translated: with nothing
// selected, the user's earlier contents must not go to the server.
void TranslationManager::readCopiedText(const ContextPtr& context) {
    auto copied = context->copy.copiedText();
    // No copied text and a copy of only white space both come out empty here and end the same way.
    const std::string trimmed = copied ? text::trim(text::nfc(*copied)) : std::string();
    if (trimmed.empty()) return fail(context, noText);
    context->originalText = trimmed;
    const size_t count = text::characterCount(trimmed);
    // The limit itself is allowed: 5000 characters pass, 5001 fail.
    if (count > maxCharacters)
        return fail(context, "Text too long (" + std::to_string(count) + " chars, max: " +
                                 std::to_string(maxCharacters) + ")");

    // The target is judged before the request goes out, because the user may move the focus while
    // the server answers.
    auto element = focusedElement();
    context->isEditable = isFocusedElementEditable(element);
    if (context->isEditable) context->originalFocus = FocusIdentifier::of(element, deps_.workspace);
    deps_.sounds.play(Sound::send);

    std::weak_ptr<bool> alive = alive_;
    // The answer can arrive after the manager is gone, so the callback reaches the scheduler
    // through this pointer and not through deps_. The scheduler must therefore outlive the
    // request.
    Scheduler* scheduler = &deps_.scheduler;
    deps_.scheduler.postMain([this, alive, scheduler, context] {
        if (!alive.lock()) return context->callbacks.finish();
        deps_.deepLClient.translate(*context->originalText, [this, alive, scheduler, context](DeepLResult result) {
            scheduler->postMain([this, alive, context, result = std::move(result)] {
                if (!alive.lock()) return context->callbacks.finish();
                handleTranslation(result, context);
            });
        });
    });
}

void TranslationManager::handleTranslation(const DeepLResult& result, const ContextPtr& context) {
    if (!result.ok()) return fail(context, result.error().description());
    const auto& translation = result.value();
    // An editable element that could not be identified at the start is pasted into without a
    // comparison. Otherwise the focus must give the same identifier now as it did before the
    // request.
    if (context->isEditable && (!context->originalFocus || focusIdentifier() == context->originalFocus))
        return paste(translation.translatedText, translation.targetLanguage, context);
    leaveOnClipboard(translation.translatedText, context);
}

void TranslationManager::paste(const std::string& translated, const std::string& targetLanguage,
                               const ContextPtr& context) {
    // Holds the change count of this write, which the later restore compares with the clipboard's.
    auto written = clipboardProcessor_.pasteboardManager().writeString(translated);
    if (!written) return fail(context, clipboardRefused);
    // Without a paste chord the run turns into the clipboard fallback, so the user's earlier
    // contents are not put back.
    if (!clipboardProcessor_.postPaste()) return leaveOnClipboard(translated, context);

    std::weak_ptr<bool> alive = alive_;
    Pasteboard* pasteboard = &deps_.pasteboard;
    const int64_t ours = *written;
    // Built now because the strings are passed by reference and the callbacks below run after this
    // call has returned.
    TranslationResult success{Kind::success, {}, context->originalText, translated, targetLanguage};
    deps_.scheduler.postMainAfter(restoreDelay, [this, alive, pasteboard, ours, context, success] {
        if (!alive.lock()) return context->callbacks.finish();
        // Restoring before the target fetched the translation would paste the old contents.
        pasteboard->waitForFetch(fetchTimeout, [this, alive, ours, context, success](bool) {
            if (!alive.lock()) return context->callbacks.finish();
            // The outcome of the wait is ignored: when the target fetches nothing within 0.5
            // seconds, the contents go back all the same.
            context->copy.restore(ours);
            deps_.sounds.play(Sound::wordChanged);
            end(context, success);
        });
    });
}

// The translation stays for a manual paste; the earlier contents give way.
void TranslationManager::leaveOnClipboard(const std::string& translated, const ContextPtr& context) {
    if (!clipboardProcessor_.pasteboardManager().writeString(translated)) return fail(context, clipboardRefused);
    deps_.sounds.play(Sound::saved);
    end(context, TranslationResult{Kind::clipboardFallback, savedToClipboard, context->originalText, translated, {}});
}

void TranslationManager::fail(const ContextPtr& context, std::string reason) {
    // Does nothing when the run failed before a copy was read, as with a password field.
    context->copy.restoreAfterCopy();
    deps_.sounds.play(Sound::error);
    end(context, TranslationResult{Kind::failure, std::move(reason), context->originalText, {}, {}});
}

void TranslationManager::end(const ContextPtr& context, std::optional<TranslationResult> result) {
    // A second end of the same run is ignored, so the callbacks are not called twice.
    if (context->ended) return;
    context->ended = true;
    context->callbacks.callResume();
    // The flag and the result are settled before completion is called, so its code finds the run
    // over and can read lastResult.
    isProcessing_ = false;
    lastResult_ = std::move(result);
    context->callbacks.callCompletion();
}

std::optional<FocusedElement> TranslationManager::focusedElement() {
    // Without the permission there is no element, which counts as not editable, so the translation
    // ends on the clipboard.
    if (deps_.permissions && !deps_.permissions->hasPermissions()) return std::nullopt;
    return deps_.accessibility.focusedElement(accessibilityTimeout);
}

bool TranslationManager::isFocusedElementEditable(const std::optional<FocusedElement>& element) const {
    if (!element || element->role.empty()) return false;
    const std::string& role = element->role;
    if (std::find(editableRoles.begin(), editableRoles.end(), role) != editableRoles.end()) return true;
    // A group says nothing about whether it takes text, so it counts as editable only when the
    // frontmost application shows web content or a design canvas.
    if (role != "AXGroup") return false;
    auto app = deps_.workspace.frontmostApplication();
    if (!app || app->bundleIdentifier.empty()) return false;
    return isWebContentApplication(app->bundleIdentifier) || isDesignCanvasApplication(app->bundleIdentifier);
}

std::optional<std::string> TranslationManager::focusIdentifier() {
    return FocusIdentifier::of(focusedElement(), deps_.workspace);
}

} // namespace vextil
