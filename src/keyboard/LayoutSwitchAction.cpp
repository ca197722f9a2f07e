/*
 * Carries one conversion through a chain of delayed steps: perform checks and copies, afterCopy
 * converts, and handleProcessingResult pastes, selects the input source and restores the
 * clipboard. The backup, the clipboard change count and the callbacks travel in the closures from
 * step to step, so the object itself keeps only the time of the last activation. Each delayed step
 * checks alive_ before using the object.
 */
#include "keyboard/LayoutSwitchAction.h"

#include <algorithm>
#include <array>

#include "core/Scheduler.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "keyboard/ApplicationIds.h"
#include "keyboard/InputSourceManager.h"
#include "keyboard/UniversalCanvaDetector.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace vextil {

namespace {

constexpr std::array<std::string_view, 6> textInputRoles = {"AXTextField",   "AXTextArea",        "AXComboBox",
                                                            "AXSearchField", "AXSecureTextField", "AXStaticText"};

// Either sign is enough: non-empty selected text, or a selected range of at least one unit when
// the text is missing or empty.
bool hasSelection(const FocusedElement& element) {
    if (element.selectedText && !element.selectedText->empty()) return true;
    return element.selectedRange && element.selectedRange->length >= 1;
}

bool isRussianCandidate(InputSourceCandidate candidate) {
    return std::find(russianCandidates.begin(), russianCandidates.end(), candidate) != russianCandidates.end();
}

} // namespace

LayoutSwitchAction::LayoutSwitchAction(Dependencies deps)
    : deps_(deps), clipboardProcessor_(deps.poster, deps.pasteboard, deps.workspace) {}

std::string LayoutSwitchAction::frontmostId() const {
    auto app = deps_.workspace.frontmostApplication();
    return app ? app->bundleIdentifier : std::string();
}

// Without a permissions monitor, permission counts as granted.
bool LayoutSwitchAction::hasPermission() const { return !deps_.permissions || deps_.permissions->hasPermissions(); }

std::optional<FocusedElement> LayoutSwitchAction::focusedElement() {
    if (!hasPermission()) return std::nullopt;
    return deps_.accessibility.focusedElement(accessibilityTimeout);
}

std::optional<std::string> LayoutSwitchAction::focusedElementRole() {
    auto element = focusedElement();
    if (!element || element->role.empty()) return std::nullopt;
    return element->role;
}

// AXGroup is too general a role to accept everywhere, so it passes only when the frontmost
// application is a web content or design canvas one.
bool LayoutSwitchAction::isTextInputRole(const std::string& role) const {
    if (std::find(textInputRoles.begin(), textInputRoles.end(), role) != textInputRoles.end()) return true;
    if (role != "AXGroup") return false;
    const std::string id = frontmostId();
    return isWebContentApplication(id) || isDesignCanvasApplication(id);
}

bool LayoutSwitchAction::hasSelectedText() {
    auto element = focusedElement();
    return element && hasSelection(*element);
}

// The checks of an activation before anything is copied, on one snapshot of
// the focused element (each fresh read is a round trip).
bool LayoutSwitchAction::refusesActivation() {
    const std::string id = frontmostId();
    // Refused by application alone, before the round trip for the focused element.
    if (id == "com.adobe.illustrator") return true;
    auto element = focusedElement();
    // An element with an empty role skips the role and canvas checks and is judged by its
    // selection alone. No element, which is also the result of missing permission, is refused
    // below.
    if (element && !element->role.empty()) {
        if (!isTextInputRole(element->role)) return true;
        if (isWebContentApplication(id) && UniversalCanvaDetector::detect(deps_.workspace, deps_.accessibility).detected)
            return true;
    }
    return !element || !hasSelection(*element);
}

void LayoutSwitchAction::perform(HotkeyCallbacks callbacks) {
    const Seconds now = deps_.clock.monotonic();
    // The interval runs from the last press that got past this test, so dropped presses do not
    // extend it. After one at 10.0 s, a press at 10.3 is dropped and one at 10.5 goes on. A press
    // refused by the later checks still starts the interval.
    if (lastActivationTime_ && now - *lastActivationTime_ < debounce) return callbacks.finish();
    lastActivationTime_ = now;
    if (refusesActivation()) return callbacks.finish();

    auto& clipboard = clipboardProcessor_.pasteboardManager();
    // The backup and the count must both be taken before the copy is posted, as the copy replaces
    // the user's content and moves the count.
    PasteboardBackup backup = clipboard.backup();
    const int64_t countBefore = clipboard.changeCount();
    if (!clipboardProcessor_.postCopy()) return callbacks.finish();

    std::weak_ptr<bool> alive = alive_;
    deps_.pasteboard.waitForChange(countBefore, copyWait, [this, alive, countBefore, backup, callbacks](bool) {
        if (alive.lock()) afterCopy(countBefore, backup, callbacks);
    });
}

// Both lambdas hold callbacks by reference, so convertSelection has to call them before it
// returns; they must not be stored.
void LayoutSwitchAction::afterCopy(int64_t countBefore, const PasteboardBackup& backup,
                                   const HotkeyCallbacks& callbacks) {
    clipboardProcessor_.convertSelection(
        countBefore, backup, [&callbacks] { callbacks.finish(); },
        [this, &callbacks](const ClipboardProcessor::ProcessingResult& result, const PasteboardBackup& saved) {
            handleProcessingResult(result, saved, callbacks);
        });
}

void LayoutSwitchAction::handleProcessingResult(const ClipboardProcessor::ProcessingResult& result,
                                                const PasteboardBackup& backup, const HotkeyCallbacks& callbacks) {
    auto& clipboard = clipboardProcessor_.pasteboardManager();
    if (!result.success) {
        // A restore is needed only if the conversion wrote to the clipboard.
        if (result.clipboardWasChanged) clipboard.restore(backup, result.changeCountAfterWrite);
        return callbacks.finish();
    }
    // The converted text is already on the clipboard here, so a failed paste has to put the backup
    // back as well.
    if (!clipboardProcessor_.postPaste()) {
        clipboard.restore(backup, result.changeCountAfterWrite);
        return callbacks.finish();
    }
    std::weak_ptr<bool> alive = alive_;
    const int64_t ours = result.changeCountAfterWrite;
    // Without an original text the input source is left alone, but the clipboard is still
    // restored.
    std::optional<std::string> converted = result.originalText ? result.convertedText : std::nullopt;
    // The application reads the clipboard some time after the paste keys go out; restoring too
    // early would make it paste the old content. The source is selected after 0.2 s, and 0.1 s
    // later the wait for the fetch begins, lasting up to 0.5 s, so the restore comes about 0.3 to
    // 0.8 s after the paste.
    deps_.scheduler.postMainAfter(inputSourceDelay, [this, alive, ours, converted, backup, callbacks] {
        if (!alive.lock()) return;
        if (converted) selectInputSource(*converted);
        deps_.scheduler.postMainAfter(restoreDelay, [this, alive, ours, backup, callbacks] {
            if (!alive.lock()) return;
            // The outcome of the wait is ignored: after a timeout the user's clipboard is put back
            // all the same.
            deps_.pasteboard.waitForFetch(fetchTimeout, [this, alive, ours, backup, callbacks](bool) {
                if (!alive.lock()) return;
                clipboardProcessor_.pasteboardManager().restore(backup, ours);
                callbacks.finish();
                if (playSuccess_) playSuccess_();
            });
        });
    });
}

// The language the converted text is written in decides; its sources are
// tried in their fallback order, so a missing first source is no failure.
void LayoutSwitchAction::selectInputSource(const std::string& convertedText) {
    if (!deps_.inputSources) return;
    auto preferred = InputSourceManager::preferredInputSource(convertedText);
    // Text with no majority of either script keeps the current source.
    if (!preferred) return;
    deps_.inputSources->selectFirst(isRussianCandidate(*preferred));
}

} // namespace vextil
