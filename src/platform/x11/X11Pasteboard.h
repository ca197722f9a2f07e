#pragma once
#include <memory>

#include "core/Scheduler.h"
#include "platform/Pasteboard.h"

namespace vextil {

// The CLIPBOARD selection over its own X connection. Reading asks the owner
// for every target; writing makes us the owner, serving our data (large data
// in INCR chunks) until another client takes the selection. The change count
// follows XFixes selection-owner events. Main thread only.
class X11Pasteboard final : public Pasteboard {
public:
    // nullptr when the display cannot be opened or lacks XFixes.
    static std::unique_ptr<X11Pasteboard> open(Scheduler& scheduler, const char* displayName = nullptr);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    int64_t changeCount() const override;
    std::vector<PasteboardItem> items() override;
    std::optional<std::string> string() override;
    void clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool setString(const std::string& text) override;
    void waitForChange(int64_t countBefore, Seconds timeout, std::function<void(bool)> done) override;
    void waitForFetch(Seconds timeout, std::function<void(bool)> done) override;
    std::vector<std::string> plainTextTypes() const override;

    // Handles whatever the server sent; the connection's socket notifier
    // calls it as well.
    void processEvents();
    // Whether our data is what a paste receives now.
    bool ownsSelection() const;

private:
    struct Impl;
    explicit X11Pasteboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vextil
