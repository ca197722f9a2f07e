#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Scheduler.h"
#include "platform/Pasteboard.h"

namespace vextil::fakes {

// A clipboard in memory with a change count. The program's writes go through
// the Pasteboard interface; other clients (the user copying elsewhere, the
// focused field answering a copy) through copyFromOtherClient. Every read
// through the interface counts as a fetch of the current contents.
class FakeClipboard final : public Pasteboard {
public:
    static constexpr const char* plainTextType = "text/plain;charset=utf-8";
    static constexpr const char* htmlType = "text/html";
    // What a password manager adds to mark a secret.
    static constexpr const char* concealedType = "x-kde-passwordManagerHint";

    explicit FakeClipboard(Scheduler* scheduler = nullptr) : scheduler_(scheduler) {}

    int64_t changeCount() const override { return changeCount_; }
    std::vector<PasteboardItem> items() override;
    std::optional<std::string> string() override;
    void clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool setString(const std::string& text) override;
    void waitForChange(int64_t countBefore, Seconds timeout, std::function<void(bool)> done) override;
    void waitForFetch(Seconds timeout, std::function<void(bool)> done) override;
    std::vector<std::string> plainTextTypes() const override;

    // Another client takes the clipboard with these contents.
    void copyFromOtherClient(std::vector<PasteboardItem> items);
    void copyTextFromOtherClient(const std::string& text);
    // The contents as they stand, without counting a fetch.
    const std::vector<PasteboardItem>& contents() const { return items_; }
    std::optional<std::string> peekString() const;

    static PasteboardItem textItem(const std::string& text);

    void setRefusesWrites(bool refuses) { refusesWrites_ = refuses; }
    int ownWrites() const { return ownWrites_; }
    int fetches() const { return fetches_; }

private:
    struct Waiter;
    void changed();
    void fetched();
    void settle(const std::shared_ptr<Waiter>& waiter, bool outcome);
    void deliver(std::function<void(bool)> done, bool outcome);

    Scheduler* scheduler_;
    std::vector<PasteboardItem> items_;
    int64_t changeCount_ = 0;
    bool fetchedSinceOwnWrite_ = false;
    bool refusesWrites_ = false;
    int ownWrites_ = 0;
    int fetches_ = 0;
    std::vector<std::shared_ptr<Waiter>> changeWaiters_;
    std::vector<std::shared_ptr<Waiter>> fetchWaiters_;
};

} // namespace vextil::fakes
