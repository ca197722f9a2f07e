#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/Scheduler.h"
#include "engine/ReplacementExecutorProtocol.h"
#include "platform/EventPoster.h"

namespace vextil {

// Replaces the last typed characters in the focused application: Backspaces,
// then the new text, then the caret moved left when asked. Types from a
// background queue so that the main thread stays free to hold back the keys
// the user types meanwhile; the pauses are part of the protocol with the
// target application and are scheduled, never slept.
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
    std::function<void()> playWordChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
