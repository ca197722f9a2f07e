/*
 * Keeps clipboard items in memory and lets callers wait, with a timeout, for a change or a fetch.
 * Each write, clear or foreign copy raises the change count, which settles the change waiters it
 * has passed; each counted read settles all the fetch waiters. Outcomes go through the scheduler's
 * main queue when there is one, otherwise the callback runs at once.
 */
#include "fakes/FakeClipboard.h"

#include <algorithm>

namespace vextil::fakes {

// Shared by a waiter list and its timeout task. Whichever comes first sets settled, so done is
// handed on only once.
struct FakeClipboard::Waiter {
    int64_t countBefore = 0;
    std::function<void(bool)> done;
    bool settled = false;
};

PasteboardItem FakeClipboard::textItem(const std::string& text) {
    return PasteboardItem{{plainTextType}, {{plainTextType, text}}};
}

std::vector<std::string> FakeClipboard::plainTextTypes() const { return {plainTextType, "text/plain", "UTF8_STRING"}; }

std::optional<std::string> FakeClipboard::peekString() const {
    // Item order outranks type order: the first item holding one of the types wins, even if a
    // later item has a more preferred type.
    for (const auto& item : items_)
        for (const auto& type : plainTextTypes())
            if (auto it = item.data.find(type); it != item.data.end()) return it->second;
    return std::nullopt;
}

std::vector<PasteboardItem> FakeClipboard::items() {
    fetched();
    return items_;
}

std::optional<std::string> FakeClipboard::string() {
    fetched();
    return peekString();
}

void FakeClipboard::clearContents() {
    items_.clear();
    ++ownWrites_;
    fetchedSinceOwnWrite_ = false;
    changed();
}

bool FakeClipboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (refusesWrites_) return false;
    items_ = items;
    ++ownWrites_;
    fetchedSinceOwnWrite_ = false;
    changed();
    return true;
}

bool FakeClipboard::setString(const std::string& text) { return writeItems({textItem(text)}); }

// Leaves ownWrites_ and fetchedSinceOwnWrite_ alone, since both follow only the program's own
// writes.
void FakeClipboard::copyFromOtherClient(std::vector<PasteboardItem> items) {
    items_ = std::move(items);
    changed();
}

void FakeClipboard::copyTextFromOtherClient(const std::string& text) { copyFromOtherClient({textItem(text)}); }

void FakeClipboard::deliver(std::function<void(bool)> done, bool outcome) {
    if (scheduler_) scheduler_->postMain([done = std::move(done), outcome] { done(outcome); });
    else done(outcome);
}

void FakeClipboard::settle(const std::shared_ptr<Waiter>& waiter, bool outcome) {
    if (waiter->settled) return;
    waiter->settled = true;
    deliver(std::move(waiter->done), outcome);
}

void FakeClipboard::changed() {
    ++changeCount_;
    auto waiters = std::move(changeWaiters_);
    changeWaiters_.clear();
    for (auto& w : waiters) {
        // A waiter may name a count still ahead: with countBefore 5, a change to 4 keeps it queued
        // and a change to 6 settles it. Timed-out waiters are dropped here.
        if (changeCount_ > w->countBefore) settle(w, true);
        else if (!w->settled) changeWaiters_.push_back(w);
    }
}

void FakeClipboard::fetched() {
    ++fetches_;
    fetchedSinceOwnWrite_ = true;
    auto waiters = std::move(fetchWaiters_);
    fetchWaiters_.clear();
    for (auto& w : waiters) settle(w, true);
}

void FakeClipboard::waitForChange(int64_t countBefore, Seconds timeout, std::function<void(bool)> done) {
    auto waiter = std::make_shared<Waiter>(Waiter{countBefore, std::move(done)});
    // Without a scheduler no timeout could end the wait, so the present state is the answer.
    if (changeCount_ > countBefore || !scheduler_) return settle(waiter, changeCount_ > countBefore);
    changeWaiters_.push_back(waiter);
    scheduler_->postMainAfter(timeout, [this, waiter] { settle(waiter, false); });
}

void FakeClipboard::waitForFetch(Seconds timeout, std::function<void(bool)> done) {
    auto waiter = std::make_shared<Waiter>(Waiter{0, std::move(done)});
    // A fetch made between the write and this call already satisfies the wait.
    if (fetchedSinceOwnWrite_ || !scheduler_) return settle(waiter, fetchedSinceOwnWrite_);
    fetchWaiters_.push_back(waiter);
    scheduler_->postMainAfter(timeout, [this, waiter] { settle(waiter, false); });
}

} // namespace vextil::fakes
