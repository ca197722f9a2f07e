#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/HttpClient.h"
#include "services/UpdateCheckResult.h"

namespace vextil {

// Reads the update feed of the chosen channel and says whether a newer
// release than this program exists. It only reads: nothing is downloaded or
// installed, the user follows the release's link or not. Checks run when the
// user asks and on their own once per reminder interval. Main thread only.
class UpdateChecker {
public:
    // The reminder interval, in seconds, under its own setting.
    static constexpr const char* reminderIntervalKey = "updateCheckInterval";
    static constexpr int64_t reminderInterval = 172800;  // two days
    // Wall time (seconds since 1970) of the last check that got an answer.
    static constexpr const char* lastCheckKey = "lastUpdateCheckTime";
    // The first scheduled check waits for start-up to settle; later ones are
    // looked for hourly, so a sleeping computer does not delay them by days.
    static constexpr double firstCheckDelay = 10;
    static constexpr double schedulePollInterval = 3600;
    static constexpr double requestTimeout = 30;

    using Completion = std::function<void(const UpdateCheckResult&)>;

    struct Dependencies {
        HttpClient& http;
        KeyValueStoreProtocol& defaults;
        Scheduler& scheduler;
        const Clock& clock;
        std::string currentVersion;
        // The feed address of the channel chosen now.
        std::function<std::string()> feedURL;
    };

    explicit UpdateChecker(Dependencies deps);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Written at every launch: a value changed by hand goes back to two days.
    static void storeReminderInterval(KeyValueStoreProtocol& defaults);

    // The user's check. A check already under way answers this one too.
    void checkForUpdates(Completion completion);
    // From now on, a check whenever the last one is a reminder interval ago;
    // onUpdateFound hears only of newer releases (the rest stays silent).
    void startScheduledChecks(Completion onUpdateFound);
    void stopScheduledChecks();

    bool isChecking() const { return call_ != nullptr; }

private:
    void scheduledTick();
    void fetch();
    void finish(UpdateCheckResult result);
    UpdateCheckResult resultFor(const HttpResult& answer) const;
    Seconds interval() const;

    Dependencies deps_;
    std::shared_ptr<HttpCall> call_;
    std::vector<Completion> waiting_;
    Completion onUpdateFound_;
    TaskHandlePtr firstTick_;
    TaskHandlePtr pollTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
