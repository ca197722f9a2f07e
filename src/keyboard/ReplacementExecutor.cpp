/*
 * Replaces the text before the caret with synthetic keys: deletes first, then the new text, then
 * left arrows if the caret belongs inside it. One replacement runs at a time, as a chain of
 * scheduled steps that share one Job. Each step first checks that the executor still exists and
 * otherwise stops without calling the completion. A chain that runs to its end, or is refused a
 * key on the way, goes through finish, which frees the executor for the next call.
 */
#include "keyboard/ReplacementExecutor.h"

#include "core/KeyEvent.h"
#include "core/Text.h"

#include <utility>

namespace vextil {

namespace {
constexpr int64_t deleteKeyCode = 51;
constexpr int64_t leftArrowKeyCode = 123;
constexpr Seconds beforeCaretMove{0.05};
} // namespace

// The state of one replacement, kept alive by the closures of its pending steps. The flags are
// read again before typing and before the caret move, because Caps Lock may change during the
// pauses.
struct ReplacementExecutor::Job {
    int remainingDeletes = 0;
    std::string text;
    int cursorOffset = 0;
    Completion completion;
    std::weak_ptr<bool> alive;
    uint64_t flags = 0;
    std::optional<size_t> sourceIndex;
    Seconds pause{0};
};

ReplacementExecutor::ReplacementExecutor(EventPoster& poster, Scheduler& scheduler)
    : poster_(poster), scheduler_(scheduler) {}

ReplacementExecutor::~ReplacementExecutor() = default;

uint64_t ReplacementExecutor::capsLockFlags() const {
    // Only Caps Lock is copied: a Shift or Super still held by the user must
    // not change what is typed.
    return poster_.capsLockOn() ? EventFlags::CapsLock : 0;
}

void ReplacementExecutor::execute(int deleteCount, std::string text, int cursorOffset, Completion completion) {
    // A refusal is reported at once on the caller's thread, while the result of an accepted call
    // arrives later on the main thread. A refused call also leaves a pending source selection in
    // place for the next one.
    if (isExecuting_ || deleteCount < 1 || text.empty()) {
        if (completion) completion(false);
        return;
    }
    isExecuting_ = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler_.postBackground(Priority::UserInteractive,
                              [this, alive, deleteCount, text = std::move(text), cursorOffset,
                               completion = std::move(completion)]() mutable {
                                  if (!alive.lock()) return;
                                  performReplacement(deleteCount, std::move(text), cursorOffset,
                                                     std::move(completion));
                              });
}

void ReplacementExecutor::performReplacement(int deleteCount, std::string text, int cursorOffset,
                                             Completion completion) {
    auto job = std::make_shared<Job>();
    // With no deletes the erase step goes straight on to the text.
    job->remainingDeletes = std::max(deleteCount, 0);
    job->text = std::move(text);
    job->cursorOffset = cursorOffset;
    job->completion = std::move(completion);
    job->alive = alive_;
    job->flags = capsLockFlags();
    job->pause = poster_.pauseBetweenKeys();
    {
        std::lock_guard lock(nextSourceMutex_);
        // Taking the value also clears it, so a selection applies to one replacement only.
        job->sourceIndex = std::exchange(nextSourceIndex_, std::nullopt);
    }
    eraseNext(std::move(job));
}

// A later call before the next replacement overwrites the earlier choice, and an empty value
// cancels it.
void ReplacementExecutor::selectSourceBeforeText(std::optional<size_t> enabledIndex) {
    std::lock_guard lock(nextSourceMutex_);
    nextSourceIndex_ = enabledIndex;
}

// Calls itself through the scheduler until no deletes remain. With 3 deletes and a pause of 10 ms,
// they go out at 0, 10 and 20 ms; the pass at 30 ms finds none left and waits once more, so the
// text is typed at 40 ms.
void ReplacementExecutor::eraseNext(std::shared_ptr<Job> job) {
    if (!job->alive.lock()) return;
    // Without pauses the erase and the text go out as one batch; with them,
    // one pair at a time.
    bool batch = job->pause <= Seconds(0);
    if (job->remainingDeletes > 0) {
        int count = batch ? job->remainingDeletes : 1;
        if (!poster_.postKeyPresses(deleteKeyCode, count, job->flags)) {
            // Typing beside a word that is still there would corrupt the text.
            finish(job, false);
            return;
        }
        job->remainingDeletes -= count;
        if (!batch) {
            scheduler_.postBackgroundAfter(Priority::UserInteractive, job->pause, [this, job] { eraseNext(job); });
            return;
        }
    }
    // Then the pause before typing.
    if (batch) typeText(job);
    else scheduler_.postBackgroundAfter(Priority::UserInteractive, job->pause, [this, job] { typeText(job); });
}

void ReplacementExecutor::typeText(std::shared_ptr<Job> job) {
    if (!job->alive.lock()) return;
    // Selected before the text is looked up in the keymap, and in line with
    // the keys, so no character is computed for one source and typed in another.
    if (job->sourceIndex) poster_.postSourceSelection(*job->sourceIndex);
    job->flags = capsLockFlags();
    bool typed = true;
    if (!job->text.empty()) {
        auto characters = text::characters(job->text);
        // Text over the limit goes out one character per event, and the loop stops at the first
        // one refused, so nothing is typed after a gap.
        if (static_cast<int>(characters.size()) > maxSingleEventCharacters) {
            for (const auto& c : characters)
                if (!(typed = poster_.postText(c, job->flags))) break;
        } else {
            typed = poster_.postText(job->text, job->flags);
        }
    }
    if (!typed) {
        finish(job, false);
        return;
    }
    // Queued as work of its own, so it does not hold up the caret move, and only once all the text
    // was posted.
    if (playWordChanged_) scheduler_.postBackground(Priority::Utility, playWordChanged_);
    // The offset counts left arrows from the end of the text: "()" with an offset of 1 leaves the
    // caret between the brackets.
    if (job->cursorOffset >= 1) {
        scheduler_.postBackgroundAfter(Priority::UserInteractive, beforeCaretMove, [this, job] { moveCaret(job); });
        return;
    }
    finish(job, true);
}

void ReplacementExecutor::moveCaret(std::shared_ptr<Job> job) {
    if (!job->alive.lock()) return;
    job->flags = capsLockFlags();
    for (int i = 0; i < job->cursorOffset; ++i) {
        poster_.postKey(leftArrowKeyCode, true, job->flags);
        poster_.postKey(leftArrowKeyCode, false, job->flags);
    }
    finish(job, true);
}

void ReplacementExecutor::finish(std::shared_ptr<Job> job, bool success) {
    // Cleared before the completion is queued, so the completion can itself start the next
    // replacement without being refused as busy.
    isExecuting_ = false;
    auto completion = std::move(job->completion);
    if (!completion) return;
    scheduler_.postMain([alive = job->alive, completion = std::move(completion), success] {
        // Checked again here because the executor may be destroyed while the call waits in the
        // main queue.
        if (alive.lock()) completion(success);
    });
}

} // namespace vextil
