/*
 * Drives a run as a chain of callbacks: `process` posts the copy, `handleCopiedText` sends the
 * text to the chat service, `handleResult` chooses between pasting and leaving the answer, and
 * `end` closes the run. The state of a run lives in a shared context that each pending callback
 * keeps alive. `isProcessing_` admits one run at a time and is cleared only in `end`. Callbacks
 * that can outlast the processor check `alive_` before they touch its members.
 */
#include "services/PromptProcessor.h"

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "core/Text.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "services/FocusIdentifier.h"
#include "services/SelectionCopy.h"

namespace vextil {

namespace {
using Sound = SoundPlayerProtocol::Sound;
const char* const noValidSelection = "No valid selection";
const char* const clipboardRefused = "Could not write to the clipboard";
} // namespace

// What one run carries from step to step. `copiedText` and `focusAtCopy` stay empty until the copy
// has been read; `ended` makes `end` work once per run.
struct PromptProcessor::ProcessingContext {
    PromptModel prompt;
    SelectionCopy copy;
    HotkeyCallbacks callbacks;
    std::optional<std::string> copiedText;
    std::optional<std::string> focusAtCopy;
    bool ended = false;
};

PromptProcessor::PromptProcessor(Dependencies deps)
    : deps_(deps), clipboardProcessor_(deps.poster, deps.pasteboard, deps.workspace) {}

PromptProcessor::~PromptProcessor() = default;

void PromptProcessor::process(const PromptModel& prompt, HotkeyCallbacks callbacks) {
    // A refused call gets its completion at once, with no notification, and `lastResult_` keeps
    // the outcome of the earlier run.
    if (isProcessing_) return callbacks.callCompletion();
    isProcessing_ = true;
    deps_.notifications.post(startProcessingNotification);

    auto context = std::make_shared<ProcessingContext>(
        ProcessingContext{prompt, SelectionCopy(deps_.pasteboard), std::move(callbacks), {}, {}, false});

    // Nothing is copied out of a password field.
    if (deps_.accessibility.cachedIsSecure()) return fail(context, noValidSelection);
    std::weak_ptr<bool> alive = alive_;
    const bool posted = context->copy.post(clipboardProcessor_, copyWait, [this, alive, context] {
        // With the processor gone `end` cannot be used, so the callbacks are finished directly.
        if (!alive.lock()) return context->callbacks.finish();
        handleCopiedText(context);
    });
    // No result is recorded here, so `lastResult()` is empty rather than a failure with a reason.
    if (!posted) {
        deps_.sounds.play(Sound::error);
        end(context, std::nullopt);
    }
}

void PromptProcessor::handleCopiedText(const ContextPtr& context) {
    auto copied = context->copy.copiedText();
    if (!copied || copied->empty()) return fail(context, noValidSelection);
    // Composed form: an "e" followed by a combining acute accent becomes the single character "é".
    // Results report this text as the original.
    context->copiedText = text::nfc(*copied);
    // Taken before the request starts, as the reference `handleResult` compares with when the
    // answer arrives.
    context->focusAtCopy = FocusIdentifier::of(focusedElement(), deps_.workspace);

    std::weak_ptr<bool> alive = alive_;
    // The answer may come on another thread after the processor is gone, so the scheduler is
    // reached through its own pointer.
    Scheduler* scheduler = &deps_.scheduler;
    const auto& prompt = context->prompt;
    deps_.chat.process(
        *context->copiedText, prompt.model, prompt.content, [context] { context->callbacks.callSuspend(); },
        [this, alive, scheduler, context](ChatResult result) {
            auto handle = [this, alive, context, result = std::move(result)] {
                if (!alive.lock()) return context->callbacks.finish();
                handleResult(result, context);
            };
            // `handle` reads members and the focus, so it has to run on the main thread; an answer
            // already there is handled without another trip through the queue.
            if (scheduler->isMainThread()) handle();
            else scheduler->postMain(std::move(handle));
        });
}

void PromptProcessor::handleResult(const ChatResult& result, const ContextPtr& context) {
    if (!result.ok()) return fail(context, result.error().description());
    // A click elsewhere while the request ran: the answer must not land there.
    const bool focusStayed = FocusIdentifier::of(focusedElement(), deps_.workspace) == context->focusAtCopy;
    if (focusStayed && canPasteIntoFocusedElement()) return pasteResult(result.value(), context);
    leaveResultOnPasteboard(result.value(), context);
}

// Without permission there is no element, so `canPasteIntoFocusedElement` says no and the answer
// is left on the clipboard.
std::optional<FocusedElement> PromptProcessor::focusedElement() {
    if (deps_.permissions && !deps_.permissions->hasPermissions()) return std::nullopt;
    return deps_.accessibility.focusedElement(accessibilityTimeout);
}

bool PromptProcessor::canPasteIntoFocusedElement() {
    auto element = focusedElement();
    return element && element->isSelectedTextSettable && !element->isSecure;
}

void PromptProcessor::pasteResult(const std::string& answer, const ContextPtr& context) {
    auto written = clipboardProcessor_.pasteboardManager().writeString(answer);
    if (!written) return fail(context, clipboardRefused);
    // The answer is written again there, and no restore has been scheduled that could take it
    // away.
    if (!clipboardProcessor_.postPaste()) return leaveResultOnPasteboard(answer, context);

    std::weak_ptr<bool> alive = alive_;
    // Plain pointers to the dependencies, because the restore and the sound below run even if the
    // processor has been destroyed. Both objects must outlive the delayed work.
    Pasteboard* pasteboard = &deps_.pasteboard;
    SoundPlayerProtocol* sounds = &deps_.sounds;
    const int64_t ours = *written;
    auto result = ProcessingResult::succeeded(*context->copiedText, answer, context->prompt.model);
    // The run stays open through the 0.05 s delay and a fetch wait of up to 0.5 s, so a new prompt
    // is refused until then. The wait's outcome is ignored: the restore follows a timeout too.
    deps_.scheduler.postMainAfter(restoreDelay, [this, alive, pasteboard, sounds, ours, context, result] {
        // Restoring before the target fetched the answer would paste the old contents.
        pasteboard->waitForFetch(fetchTimeout, [this, alive, sounds, ours, context, result](bool) {
            context->copy.restore(ours);
            sounds->play(Sound::wordChanged);
            if (!alive.lock()) return context->callbacks.finish();
            end(context, result);
        });
    });
}

// The user's earlier contents give way: the answer stays for a manual paste.
void PromptProcessor::leaveResultOnPasteboard(const std::string& answer, const ContextPtr& context) {
    if (!clipboardProcessor_.pasteboardManager().writeString(answer)) return fail(context, clipboardRefused);
    deps_.sounds.play(Sound::saved);
    end(context, ProcessingResult::succeeded(*context->copiedText, answer, context->prompt.model));
}

void PromptProcessor::fail(const ContextPtr& context, std::string reason) {
    context->copy.restoreAfterCopy();
    deps_.sounds.play(Sound::error);
    // `copiedText` is empty if the run failed before the copy was read, for example in a password
    // field, and set if the request failed.
    end(context, ProcessingResult::failed(std::move(reason), context->copiedText));
}

void PromptProcessor::end(const ContextPtr& context, std::optional<ProcessingResult> result) {
    // Checked per run, so a late second call for an old run cannot end a newer one.
    if (context->ended) return;
    context->ended = true;
    deps_.notifications.post(stopProcessingNotification);
    context->callbacks.callResume();
    // Cleared, and the result stored, before the completion runs, so that the completion can read
    // `lastResult()` or start the next prompt.
    isProcessing_ = false;
    lastResult_ = std::move(result);
    context->callbacks.callCompletion();
}

} // namespace vextil
