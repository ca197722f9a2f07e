#include "services/DictionarySyncService.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/UserDictionary.h"
#include "platform/Workspace.h"
#include "services/ApiURL.h"

namespace vextil {

namespace {

using Json = nlohmann::json;

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The body of an error answer: a JSON object whose members are all strings.
std::optional<std::map<std::string, std::string>> stringObject(const std::string& body) {
    Json json = Json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    std::map<std::string, std::string> members;
    for (const auto& [name, value] : json.items()) {
        if (!value.is_string()) return std::nullopt;
        members[name] = value.get<std::string>();
    }
    return members;
}

DictionarySyncError statusError(const HttpResponse& response) {
    if (auto members = stringObject(response.body))
        if (auto it = members->find("error"); it != members->end())
            return DictionarySyncError::sync(response.status, it->second);
    return DictionarySyncError::sync(response.status, "HTTP " + std::to_string(response.status));
}

template <class Record>
Result<Record, DictionarySyncError> decodeAnswer(const HttpResult& result) {
    using R = Result<Record, DictionarySyncError>;
    if (!result.ok()) return R::failure(DictionarySyncError::transportError(result.error()));
    const HttpResponse& response = result.value();
    if (response.status < 100 || response.status > 599)
        return R::failure(DictionarySyncError::sync(-1, "Invalid response"));
    if (response.status < 200 || response.status > 299) return R::failure(statusError(response));
    Json json = Json::parse(response.body, nullptr, false);
    if (json.is_discarded()) return R::failure(DictionarySyncError::decoding());
    auto record = Record::decode(json);
    if (!record) return R::failure(DictionarySyncError::decoding());
    return R::success(std::move(*record));
}

// The words as the file would keep them; lines that are no words are dropped.
std::vector<std::string> validWords(const std::vector<std::string>& words) {
    std::vector<std::string> clean;
    clean.reserve(words.size());
    for (const auto& word : words) {
        std::string normalized = UserDictionary::normalized(word);
        if (UserDictionary::valid(normalized)) clean.push_back(std::move(normalized));
    }
    return clean;
}

} // namespace

DictionarySyncService::DictionarySyncService(Dependencies deps, std::string baseURL, std::string accountKey)
    : deps_(deps), baseURL_(std::move(baseURL)), accountKey_(std::move(accountKey)),
      alive_(std::make_shared<bool>(true)) {
    syncState_.localTimestamp = deps_.userDictionary->localTimestamp();
    if (deps_.saveNotifications)
        saveObservation_ = deps_.saveNotifications->observe(userDictionaryDidSaveLocallyNotification,
                                                            Delivery::MainThread,
                                                            [this](const Notification&) { scheduleUpload(); });
    if (deps_.workspaceNotifications)
        wakeObservation_ = deps_.workspaceNotifications->observe(Workspace::didWake, Delivery::MainThread,
                                                                 [this](const Notification&) { handleSystemWake(); });
}

DictionarySyncService::~DictionarySyncService() {
    *alive_ = false;
    if (syncState_.pendingUploadTask) syncState_.pendingUploadTask->cancel();
}

std::function<void()> DictionarySyncService::guarded(std::function<void()> work) const {
    return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (auto a = alive.lock(); a && *a) work();
    };
}

std::string DictionarySyncService::percentEncodeQueryValue(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string DictionarySyncService::queryPath(const char* path) const {
    return std::string(path) + "?license_key=" + percentEncodeQueryValue(accountKey_);
}

int64_t DictionarySyncService::nowMilliseconds() const {
    return static_cast<int64_t>(deps_.clock->wallTime().count() * 1000.0);
}

std::optional<std::vector<std::string>> DictionarySyncService::currentWords() const {
    // An unreadable file must not pass for an empty list.
    auto words = deps_.userDictionary->readWords();
    if (!words.ok()) return std::nullopt;
    return words.value();
}

template <class Record>
void DictionarySyncService::sendRequest(const std::string& pathAndQuery, const std::string& method,
                                        std::optional<nlohmann::json> body, Answer<Record> answer) {
    using R = Result<Record, DictionarySyncError>;
    HttpRequest request;
    request.url = baseURL_ + pathAndQuery;
    if (!ApiURL::parse(request.url)) {
        // The address without its query: the account key stays out of every text.
        std::string shown = baseURL_ + pathAndQuery.substr(0, pathAndQuery.find('?'));
        auto error = DictionarySyncError::sync(-1, "Invalid URL: " + shown);
        deps_.scheduler->postMain(guarded([answer, error] { answer(R::failure(error)); }));
        return;
    }
    request.method = method;
    request.timeout = requestTimeout;
    if (body) {
        request.setHeader("Content-Type", "application/json");
        try {
            request.body = body->dump();
        } catch (const nlohmann::json::exception&) {
            // Text that is not UTF-8 cannot be sent as JSON: refused here, never thrown.
            auto error =
                DictionarySyncError::sync(-1, "The data couldn't be written because it isn't in the correct format.");
            deps_.scheduler->postMain(guarded([answer, error] { answer(R::failure(error)); }));
            return;
        }
    }
    deps_.session->data(std::move(request), [alive = std::weak_ptr<bool>(alive_), answer](HttpResult result) {
        if (auto a = alive.lock(); a && *a) answer(decodeAnswer<Record>(result));
    });
}

template void DictionarySyncService::sendRequest<DictionaryVersionResponse>(const std::string&, const std::string&,
                                                                           std::optional<nlohmann::json>,
                                                                           Answer<DictionaryVersionResponse>);
template void DictionarySyncService::sendRequest<DictionaryDataResponse>(const std::string&, const std::string&,
                                                                        std::optional<nlohmann::json>,
                                                                        Answer<DictionaryDataResponse>);
template void DictionarySyncService::sendRequest<DictionarySyncResponse>(const std::string&, const std::string&,
                                                                        std::optional<nlohmann::json>,
                                                                        Answer<DictionarySyncResponse>);

void DictionarySyncService::fetchServerVersion(std::function<void(std::optional<DictionaryVersionResponse>)> then) {
    sendRequest<DictionaryVersionResponse>(queryPath(versionPath), "GET", std::nullopt,
                                           [then](Result<DictionaryVersionResponse, DictionarySyncError> result) {
                                               if (result.ok()) then(result.value());
                                               else then(std::nullopt);
                                           });
}

// ---- Decisions ----

void DictionarySyncService::performSync(Done done) {
    fetchServerVersion([this, done](std::optional<DictionaryVersionResponse> version) {
        if (!version) {
            if (done) done();
            return;
        }
        reconcile(*version, done);
    });
}

void DictionarySyncService::syncOnLaunch(Done done) {
    deps_.scheduler->postMain(guarded([this, done] {
        auto words = currentWords();
        // An emptied list that was not uploaded yet is a change, not a gap to fill.
        if (words && words->empty() && !deps_.store->boolean(modifiedKey)) return downloadDictionary(done);
        if (done) done();
    }));
}

void DictionarySyncService::handleSystemWake() {
    deps_.scheduler->postMain(guarded([this] { performSync(); }));
}

void DictionarySyncService::scheduleUpload() {
    if (syncState_.pendingUploadTask) syncState_.pendingUploadTask->cancel();
    syncState_.pendingUploadTask =
        deps_.scheduler->postMainAfter(uploadDelay, guarded([this] { decideAfterSave({}); }));
}

void DictionarySyncService::decideAfterSave(Done done) {
    fetchServerVersion([this, done](std::optional<DictionaryVersionResponse> version) {
        if (!version) return uploadDictionary(done);
        reconcile(*version, done);
    });
}

// Which copy moves where, decided on the state at the moment the server's
// version arrived:
//   same words on both sides           -> nothing to move
//   no unsent local change             -> the server's list comes down
//   server unchanged since agreement   -> the local list goes up
//   both changed                       -> the union, kept on both sides
void DictionarySyncService::reconcile(const DictionaryVersionResponse& version, Done done) {
    auto words = currentWords();
    if (!words) {
        if (done) done();
        return;
    }
    if (version.hash == UserDictionary::hash(*words)) {
        agree(version);
        if (done) done();
        return;
    }
    if (!deps_.store->boolean(modifiedKey)) return downloadDictionary(done);
    const bool serverUnchanged = version.hash == deps_.store->string(agreedHashKey).value_or("");
    const bool serverEmpty = version.hash == UserDictionary::hash({});
    if (serverUnchanged || serverEmpty) return uploadDictionary(done);
    // The download sees the unsent change and keeps the union.
    downloadDictionary(done);
}

void DictionarySyncService::agree(const DictionaryVersionResponse& version) {
    syncState_.localTimestamp = version.timestamp;
    deps_.store->set(agreedHashKey, version.hash);
    clearModifiedIfStill(version.hash);
}

// A save on another thread may land between our read and our write of the
// flag; it writes the file before it stamps the flag, so a second look at the
// file after clearing tells whether it did.
void DictionarySyncService::clearModifiedIfStill(const std::string& hash) {
    deps_.store->set(modifiedKey, false);
    auto words = currentWords();
    if (!words || UserDictionary::hash(*words) != hash) deps_.store->set(modifiedKey, true);
}

// ---- Download ----

void DictionarySyncService::downloadDictionary(Done done) {
    sendRequest<DictionaryDataResponse>(queryPath(syncPath), "GET", std::nullopt,
                                        [this, done](Result<DictionaryDataResponse, DictionarySyncError> result) {
                                            if (!result.ok()) {
                                                if (done) done();
                                                return;
                                            }
                                            takeServerWords(std::move(result.value()), done);
                                        });
}

void DictionarySyncService::takeServerWords(DictionaryDataResponse answer, Done done) {
    if (answer.words.size() > maxServerWords) {
        if (done) done();
        return;
    }
    const int64_t timestamp = answer.timestamp.value_or(nowMilliseconds());
    const std::string serverHash = UserDictionary::hash(answer.words);
    auto words = validWords(answer.words);
    // Checked when the answer arrives, not when it was asked for: a save in
    // between is an unsent change too.
    if (deps_.store->boolean(modifiedKey)) return mergeWithServerWords(words, done);
    applyServerWords(std::move(words), timestamp, serverHash, done);
}

void DictionarySyncService::applyServerWords(std::vector<std::string> words, int64_t timestamp,
                                             std::string serverHash, Done done) {
    // The write runs on the word file's own queue and may end after this
    // service is gone (at quit): the completion holds nothing of it but the
    // scheduler and the liveness guard.
    Scheduler* scheduler = deps_.scheduler;
    auto written = [scheduler, alive = std::weak_ptr<bool>(alive_), this, timestamp, serverHash, done,
                    serverWords = words](Status<> status) {
        scheduler->postMain([alive, this, status, timestamp, serverHash, done, serverWords] {
            if (auto a = alive.lock(); !a || !*a) return;
            // A save landed after the check above: the union keeps both sides.
            if (!status.ok() && status.error() == UserDictionaryProtocol::modifiedSinceCheck)
                return mergeWithServerWords(serverWords, done);
            // Nothing moves until the list is safely in the file.
            if (status.ok()) {
                syncState_.localTimestamp = timestamp;
                deps_.store->set(agreedHashKey, serverHash);
                if (deps_.dictionaryManager) deps_.dictionaryManager->reloadUserDictionary();
            }
            if (done) done();
        });
    };
    deps_.userDictionary->applyServerWords(std::move(words), timestamp, written, /*onlyIfUnmodified=*/true);
}

// Read, merge and write are one step under the word file's lock, so a save
// from the editor or the typing side cannot land in between and be lost.
void DictionarySyncService::mergeWithServerWords(const std::vector<std::string>& serverWords, Done done) {
    auto merged = deps_.userDictionary->updateWords([&](std::vector<std::string>& words) {
        std::set<std::string> present(words.begin(), words.end());
        const size_t before = words.size();
        for (const auto& word : serverWords)
            if (present.insert(word).second) words.push_back(word);
        // Stamped as changed until the upload carries it.
        return words.size() != before;
    });
    if (!merged.ok()) {
        if (done) done();
        return;
    }
    if (merged.value() && deps_.dictionaryManager) deps_.dictionaryManager->reloadUserDictionary();
    uploadDictionary(done);
}

// ---- Upload ----

std::optional<nlohmann::json> DictionarySyncService::makeUploadBody() const {
    auto words = currentWords();
    if (!words) return std::nullopt;
    return Json{{"words", *words},
                {"hash", UserDictionary::hash(*words)},
                {"license_key", accountKey_},
                {"timestamp", nowMilliseconds()}};
}

void DictionarySyncService::uploadDictionary(Done done) {
    if (syncState_.isSyncing) {
        syncState_.uploadRequestedWhileSyncing = true;
        if (done) queuedUploadDones_.push_back(std::move(done));
        return;
    }
    syncState_.isSyncing = true;
    auto body = makeUploadBody();
    if (!body) return finishUpload(done);
    const std::string hash = (*body)["hash"].get<std::string>();
    const int64_t timestamp = (*body)["timestamp"].get<int64_t>();
    const auto sentCount = static_cast<int64_t>((*body)["words"].size());
    sendRequest<DictionarySyncResponse>(
        syncPath, "POST", std::move(body),
        [this, hash, timestamp, sentCount, done](Result<DictionarySyncResponse, DictionarySyncError> result) {
            // Only a server that says it holds every word sent has them: any
            // other answer leaves the change unsent, to go up again later.
            const bool confirmed =
                result.ok() && result.value().synced && result.value().wordCount == sentCount;
            if (confirmed) {
                syncState_.localTimestamp = result.value().serverTimestamp.value_or(timestamp);
                syncState_.lastHash = hash;
                deps_.store->set(agreedHashKey, hash);
                // Words saved while the request ran are still unsent.
                clearModifiedIfStill(hash);
                deps_.store->set(retryCountKey, int64_t{0});
            } else {
                incrementRetryCount();
            }
            finishUpload(done);
        });
}

void DictionarySyncService::finishUpload(Done done) {
    syncState_.isSyncing = false;
    if (done) done();
    if (!syncState_.uploadRequestedWhileSyncing) return;
    syncState_.uploadRequestedWhileSyncing = false;
    auto waiting = std::move(queuedUploadDones_);
    queuedUploadDones_.clear();
    Done all = [waiting] {
        for (const auto& d : waiting) d();
    };
    if (!deps_.store->boolean(modifiedKey)) return all();
    // What was saved meanwhile goes up now, decided afresh against the server.
    decideAfterSave(all);
}

void DictionarySyncService::incrementRetryCount() {
    const int64_t count = deps_.store->integer(retryCountKey).value_or(0);
    if (count > maxRetryCount - 1) return;
    deps_.store->set(retryCountKey, count + 1);
}

} // namespace vextil
