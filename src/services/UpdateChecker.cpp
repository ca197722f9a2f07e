/*
 * Fetches the feed, turns the answer into a result and hands it to every waiting caller. Manual
 * and scheduled checks both enter through checkForUpdates, which queues the completion in waiting_
 * and starts a fetch only when no call is open. Results leave through finish, which stores the
 * time of an answered check and empties the queue. scheduledTick reads that stored time to decide
 * whether a check is due.
 */
#include "services/UpdateChecker.h"

#include <cmath>

#include "services/ApiURL.h"

namespace vextil {

UpdateChecker::UpdateChecker(Dependencies deps) : deps_(std::move(deps)) {}

UpdateChecker::~UpdateChecker() {
    stopScheduledChecks();
    // Reset before the cancel, so an answer delivered during or after it no longer reaches this
    // object.
    alive_.reset();
    if (call_) call_->cancel();
}

void UpdateChecker::storeReminderInterval(KeyValueStoreProtocol& defaults) {
    defaults.set(reminderIntervalKey, reminderInterval);
}

void UpdateChecker::checkForUpdates(Completion completion) {
    if (completion) waiting_.push_back(std::move(completion));
    if (call_) return;
    fetch();
}

void UpdateChecker::fetch() {
    HttpRequest request;
    request.method = "GET";
    // Asked for at each fetch, so a change of channel takes effect with the next check.
    request.url = deps_.feedURL ? deps_.feedURL() : std::string();
    request.timeout = Seconds(requestTimeout);
    request.resourceTimeout = Seconds(requestTimeout);
    request.setHeader("Accept", "application/json");
    request.setHeader("User-Agent", "Vextil/" + deps_.currentVersion);
    if (!ApiURL::isAllowedForApi(request.url)) {
        // A build whose feed is not https never asks; it says it cannot reach it.
        std::weak_ptr<bool> alive = alive_;
        // Posted and not called directly, so the completion does not run inside the caller's
        // checkForUpdates.
        deps_.scheduler.postMain([this, alive] {
            if (alive.lock()) finish({UpdateCheckResult::Outcome::unreachable, deps_.currentVersion, std::nullopt, 0});
        });
        call_ = nullptr;
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    call_ = deps_.http.send(std::move(request), [this, alive](HttpResult answer) {
        if (!alive.lock()) return;
        // Cleared before finish, so a completion that asks for another check starts a new request.
        call_.reset();
        finish(resultFor(answer));
    });
}

UpdateCheckResult UpdateChecker::resultFor(const HttpResult& answer) const {
    UpdateCheckResult result;
    result.currentVersion = deps_.currentVersion;
    if (!answer.ok()) return result;  // unreachable
    const HttpResponse& response = answer.value();
    if (response.status < 200 || response.status > 299) {
        result.outcome = UpdateCheckResult::Outcome::serverError;
        result.status = response.status;
        return result;
    }
    auto release = UpdateRelease::fromFeed(response.body);
    // A program version that does not parse cannot be compared, so it ends as unreadableFeed even
    // when the feed is fine.
    auto current = ReleaseVersion::parse(deps_.currentVersion);
    if (!release || !current) {
        result.outcome = UpdateCheckResult::Outcome::unreadableFeed;
        return result;
    }
    // Only a strictly newer release counts: 1.1.0 against 1.1.0 is upToDate.
    result.outcome = release->version > *current ? UpdateCheckResult::Outcome::updateAvailable
                                                 : UpdateCheckResult::Outcome::upToDate;
    result.release = std::move(release);
    return result;
}

// An error status or an unreadable feed counts as an answer, so scheduled checks then wait a whole
// interval.
void UpdateChecker::finish(UpdateCheckResult result) {
    // Without an answer the next hourly look tries again.
    if (result.outcome != UpdateCheckResult::Outcome::unreachable)
        deps_.defaults.set(lastCheckKey, static_cast<int64_t>(std::floor(deps_.clock.wallTime().count())));
    // Moved out first, so a completion that calls checkForUpdates adds to a new queue and not to
    // the list being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& completion : waiting) completion(result);
}

Seconds UpdateChecker::interval() const {
    // A stored 3600 is used as it is, while 3599 gives two days, not one hour.
    auto stored = deps_.defaults.integer(reminderIntervalKey);
    // Less than an hour would poll the server from a typo.
    return Seconds(static_cast<double>(stored && *stored >= 3600 ? *stored : reminderInterval));
}

void UpdateChecker::startScheduledChecks(Completion onUpdateFound) {
    // Old timers go first, so starting twice does not leave two sets running.
    stopScheduledChecks();
    onUpdateFound_ = std::move(onUpdateFound);
    std::weak_ptr<bool> alive = alive_;
    firstTick_ = deps_.scheduler.postMainAfter(Seconds(firstCheckDelay), [this, alive] {
        if (alive.lock()) scheduledTick();
    });
    pollTimer_ = deps_.scheduler.repeatMain(Seconds(schedulePollInterval), [this, alive] {
        if (alive.lock()) scheduledTick();
    });
}

void UpdateChecker::stopScheduledChecks() {
    if (firstTick_) firstTick_->cancel();
    if (pollTimer_) pollTimer_->cancel();
    firstTick_.reset();
    pollTimer_.reset();
}

void UpdateChecker::scheduledTick() {
    // A tick that still arrives after the checks were stopped finds no poll timer and does
    // nothing.
    if (!pollTimer_) return;
    const double now = deps_.clock.wallTime().count();
    auto last = deps_.defaults.number(lastCheckKey);
    // With a span of 172800 seconds, a check 172799 seconds old is not due and one of 172800 is.
    const double span = interval().count();
    // A last check far in the future means the clock was set back: check.
    bool due = !last || now - *last >= span || *last - now >= span;
    if (!due) return;
    std::weak_ptr<bool> alive = alive_;
    checkForUpdates([this, alive](const UpdateCheckResult& result) {
        if (!alive.lock()) return;
        if (result.outcome == UpdateCheckResult::Outcome::updateAvailable && onUpdateFound_) onUpdateFound_(result);
    });
}

} // namespace vextil
