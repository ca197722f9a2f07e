#pragma once
#include "keyboard/HotkeyCallbacks.h"
#include "keyboard/PasteboardBackup.h"

namespace vextil {

// Translates the selection. The translation hotkey sets the busy flag and
// suspends the tap before it starts a run; the flow clears the flag and
// calls resume and completion at every end of the run.
class TranslationFlow {
public:
    virtual ~TranslationFlow() = default;
    virtual bool isProcessing() const = 0;
    virtual void setProcessing(bool processing) = 0;
    // `backup` is the clipboard taken just before the call.
    virtual void translateSelection(PasteboardBackup backup, HotkeyCallbacks callbacks) = 0;
};

} // namespace vextil
