#pragma once
#include <functional>
#include <string>

namespace vextil {

// Erases the last typed characters in the focused application and types new
// text. The engine plans replacements; the keyboard layer types them.
class ReplacementExecutorProtocol {
public:
    using Completion = std::function<void(bool success)>;
    virtual ~ReplacementExecutorProtocol() = default;

    virtual bool isExecuting() const = 0;
    // Claims the executor for work the caller dispatches itself with
    // performReplacement (set on the main thread before the work is queued).
    virtual void setExecuting() = 0;
    virtual void resetExecuting() = 0;
    // Types on a background queue; the completion runs on the main thread.
    // The caller has claimed the executor.
    virtual void performReplacement(int deleteCount, std::string text, int cursorOffset,
                                    Completion completion) = 0;
    // The guarded entry: refuses at once (completion false, on the caller's
    // thread) when busy, when nothing is to be deleted or the text is empty.
    virtual void execute(int deleteCount, std::string text, int cursorOffset, Completion completion) = 0;
};

} // namespace vextil
