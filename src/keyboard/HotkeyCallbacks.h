#pragma once
#include <functional>

namespace vextil {

// What an action is given by the hub: suspend and resume turn the tap off and
// on around keystrokes that carry no marker; completion ends the action and
// must be called exactly once on every path.
struct HotkeyCallbacks {
    std::function<void()> suspend;
    std::function<void()> resume;
    std::function<void()> completion;

    void callSuspend() const { if (suspend) suspend(); }
    void callResume() const { if (resume) resume(); }
    void callCompletion() const { if (completion) completion(); }
    // resume, then completion: how every selection action ends.
    void finish() const {
        callResume();
        callCompletion();
    }
};

} // namespace vextil
