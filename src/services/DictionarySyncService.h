#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Result.h"
#include "core/Scheduler.h"
#include "engine/DictionaryManagerProtocol.h"
#include "engine/UserDictionaryProtocol.h"
#include "model/KeyValueStoreProtocol.h"
#include "services/AuthenticatedURLSessionProtocol.h"
#include "services/DictionaryDataResponse.h"
#include "services/DictionarySyncError.h"
#include "services/DictionarySyncResponse.h"
#include "services/DictionarySyncState.h"
#include "services/DictionaryVersionResponse.h"

namespace vextil {

// Keeps "user.txt" equal on this device and on the API server. Checks the
// server's version at start and on wake, uploads 3 s after the last local
// save, and never lets the server's list replace local changes that no upload
// carried: when both sides changed, the union of the two lists is kept on
// both. Reports nothing to the user. Main thread only.
class DictionarySyncService {
public:
    struct Dependencies {
        AuthenticatedURLSessionProtocol* session = nullptr; // required
        UserDictionaryProtocol* userDictionary = nullptr;   // required; its own instance over "user.txt"
        KeyValueStoreProtocol* store = nullptr;             // required; the user dictionary's store
        Scheduler* scheduler = nullptr;                     // required
        const Clock* clock = nullptr;                       // required
        // Where the user dictionaries announce their local saves.
        NotificationCenter* saveNotifications = nullptr;
        // Where the workspace announces the wake from sleep.
        NotificationCenter* workspaceNotifications = nullptr;
        // Reloaded after a downloaded list was written.
        DictionaryManagerProtocol* dictionaryManager = nullptr;
    };

    using Done = std::function<void()>;
    template <class Record>
    using Answer = std::function<void(Result<Record, DictionarySyncError>)>;

    static constexpr Seconds uploadDelay{3};
    static constexpr Seconds requestTimeout{60};
    // A server list longer than this is refused whole.
    static constexpr size_t maxServerWords = 100000;
    static constexpr int64_t maxRetryCount = 3;

    static constexpr const char* versionPath = "/api/dictionary/sync/version";
    static constexpr const char* syncPath = "/api/dictionary/sync";
    static constexpr const char* modifiedKey = "dictionary_modified";
    static constexpr const char* retryCountKey = "sync_retry_count";
    // Hash of the list both sides last held, so that a later change on either
    // side is told apart from the other's across restarts, without clocks.
    static constexpr const char* agreedHashKey = "dictionary_sync_agreed_hash";

    // baseURL: the API base without a trailing slash. The account key travels
    // as "license_key"; it may be empty.
    DictionarySyncService(Dependencies deps, std::string baseURL, std::string accountKey);
    ~DictionarySyncService();
    DictionarySyncService(const DictionarySyncService&) = delete;
    DictionarySyncService& operator=(const DictionarySyncService&) = delete;

    // Start-up: the version comparison, then the check for an empty list.
    void performSync(Done done = {});
    void syncOnLaunch(Done done = {});
    // The delayed upload: a burst of saves collapses into one, 3 s after the last.
    void scheduleUpload();
    void handleSystemWake();

    // One request: the decoded answer or the error. A body makes it a JSON request.
    template <class Record>
    void sendRequest(const std::string& pathAndQuery, const std::string& method,
                     std::optional<nlohmann::json> body, Answer<Record> answer);
    // Absent on any failure.
    void fetchServerVersion(std::function<void(std::optional<DictionaryVersionResponse>)> then);
    // Takes the server's list; over unsent local changes, the union of both.
    void downloadDictionary(Done done = {});
    // Sends the words in the file now; one upload at a time, a later request
    // runs when the current one ends.
    void uploadDictionary(Done done = {});
    // Absent when the word file cannot be read.
    std::optional<nlohmann::json> makeUploadBody() const;
    void incrementRetryCount();

    const DictionarySyncState& syncState() const { return syncState_; }

    // Everything but the unreserved characters of RFC 3986 as %XX.
    static std::string percentEncodeQueryValue(std::string_view value);

private:
    void decideAfterSave(Done done);
    void reconcile(const DictionaryVersionResponse& version, Done done);
    void agree(const DictionaryVersionResponse& version);
    void takeServerWords(DictionaryDataResponse answer, Done done);
    void applyServerWords(std::vector<std::string> words, int64_t timestamp, std::string serverHash, Done done);
    void mergeWithServerWords(const std::vector<std::string>& serverWords, Done done);
    void finishUpload(Done done);
    void clearModifiedIfStill(const std::string& hash);
    std::optional<std::vector<std::string>> currentWords() const;
    std::string queryPath(const char* path) const;
    int64_t nowMilliseconds() const;
    std::function<void()> guarded(std::function<void()> work) const;

    Dependencies deps_;
    std::string baseURL_;
    std::string accountKey_;
    DictionarySyncState syncState_;
    std::vector<Done> queuedUploadDones_;
    ObserverToken saveObservation_;
    ObserverToken wakeObservation_;
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
