#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/Scheduler.h"
#include "engine/ReplacementExecutorProtocol.h"
#include "platform/EventPoster.h"

namespace vextil {

// Replaces the last typed characters in the focused application: Backspaces,
// then the new text, then the caret moved left when asked. Types from a
// background queue so that the main thread stays free to hold back the keys
// the user types meanwhile; the pauses are part of the protocol with the
// target application (as long as the poster says it needs them) and are
// scheduled, never slept.
class ReplacementExecutor final : public ReplacementExecutorProtocol {
public:
    static constexpr int maxSingleEventCharacters = 100;

    ReplacementExecutor(EventPoster& poster, Scheduler& scheduler);
    ~ReplacementExecutor() override;
    ReplacementExecutor(const ReplacementExecutor&) = delete;
    ReplacementExecutor& operator=(const ReplacementExecutor&) = delete;

    bool isExecuting() const override { return isExecuting_; }
    void setExecuting() override { isExecuting_ = true; }
    void resetExecuting() override { isExecuting_ = false; }
    void performReplacement(int deleteCount, std::string text, int cursorOffset, Completion completion) override;
    void execute(int deleteCount, std::string text, int cursorOffset, Completion completion) override;

    // Played (on a utility queue) after the text was typed.
    void setWordChangedSound(std::function<void()> play) { playWordChanged_ = std::move(play); }
    // The next replacement selects this input source (its place in the
    // enabled list) between its erase and its text, in line with its keys, so
    // that the text and every key after it are typed in that source. Main
    // thread, after claiming the executor and before the work is queued.
    // None: the next replacement selects nothing.
    void selectSourceBeforeText(std::optional<size_t> enabledIndex);

private:
    struct Job;
    void eraseNext(std::shared_ptr<Job> job);
    void typeText(std::shared_ptr<Job> job);
    void moveCaret(std::shared_ptr<Job> job);
    void finish(std::shared_ptr<Job> job, bool success);
    uint64_t capsLockFlags() const;

    EventPoster& poster_;
    Scheduler& scheduler_;
    std::atomic<bool> isExecuting_{false};
    std::mutex nextSourceMutex_;
    std::optional<size_t> nextSourceIndex_;
    std::function<void()> playWordChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
