/*
 * Runs a local HTTP or HTTPS server that stands in for the cloud services in tests: device tokens,
 * chat completions, translation, dictionary sync and update feeds. Requests arrive on the server's
 * threads in route(), which records them, applies a queued fault or delay and otherwise lets
 * answer() pick the endpoint by method and path. Tests meanwhile change and query the same state
 * from their own thread. mutex_ guards that state, and changed_ wakes those who wait for a
 * request, for idleness or for the end of a delay.
 */
#include "stubserver/StubApiServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

namespace vextil::stubserver {

namespace {

using Json = nlohmann::json;

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Cuts the time to whole seconds: 1500 gives 1970-01-01T00:00:01Z. gmtime_r fills the local tm, so
// handlers on several threads do not share a buffer as they would with gmtime.
std::string isoTime(int64_t milliseconds) {
    std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

void sendJson(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// The false argument makes the parser return a discarded value instead of throwing. Arrays and
// plain values are refused too, because the handlers index the result by key, which throws on
// anything but an object or null.
std::optional<Json> jsonBody(const RecordedRequest& request) {
    Json json = Json::parse(request.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// An empty array passes, since all_of holds for no elements. translate() therefore checks for
// emptiness itself, while dictionaryUpload() accepts an empty list.
bool isStringArray(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static std::mutex mutex;
    // The generator is shared by the server's threads. issueTokens() calls this with mutex_ held,
    // so the order is mutex_ first, then this one; code in here must not take mutex_.
    std::lock_guard lock(mutex);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    // sizeof counts the terminating null, so 63 - 1 = 62 keeps the index within the letters and
    // digits.
    for (int i = 0; i < 24; ++i) out += alphabet[generator() % (sizeof alphabet - 1)];
    return out;
}

// These deleters let unique_ptr release OpenSSL objects with the matching free function, so the
// early returns below leak nothing.
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};

// A self-signed certificate for 127.0.0.1, valid for a day.
std::unique_ptr<httplib::Server> selfSignedServer() {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<X509, X509Deleter> cert(X509_new());
    if (!key || !cert) return nullptr;
    // Versions are numbered from zero: 2 means X.509 v3, which the extension added below needs.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts a minute in the past, so the certificate is already valid at the first handshake even
    // if clocks differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, so no authority vouches for it: a client that verifies
    // has to be told to trust this certificate.
    X509_set_issuer_name(cert.get(), name);
    // Clients that connect to an address compare it with an IP entry of the alternative names, not
    // with a DNS entry.
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> san(
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
    // The certificate takes a copy of the extension, so san still frees its own.
    if (san) X509_add_ext(cert.get(), san.get(), -1);
    // Signed last, because the signature covers the fields set above; a later change would make it
    // invalid.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return nullptr;
    return std::make_unique<httplib::SSLServer>(cert.get(), key.get()); // the context holds its own references
}

} // namespace

// route() stores names in lower case, so lowering the argument makes the lookup ignore case, as
// HTTP requires. An absent header gives nullopt, one sent without a value an empty string.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

StubApiServer::StubApiServer(Transport transport)
    : transport_(transport),
      server_(transport == Transport::Plain ? std::make_unique<httplib::Server>() : selfSignedServer()) {
    updateFeeds_[stableFeedPath] = R"({"version":"1.0.0","url":"https://vextil.app/download/1.0.0"})";
    updateFeeds_[betaFeedPath] =
        R"({"version":"1.1.0-beta.1","url":"https://vextil.app/download/1.1.0-beta.1","notes":"Beta"})";
    // One handler takes the four methods on whatever path, so unknown paths are recorded as well
    // and get their 404 from answer().
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { route(request, response); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    // One request per connection, so that stopping never waits on an idle client.
    server_->set_keep_alive_max_count(1);
    // The system picks a free port. Binding here, before the thread starts, makes port_ and so
    // baseURL() valid when the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until stop(), hence a thread of its own, joined in the
    // destructor. The loop below waits for it at most 5000 times 1 ms, about five seconds.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the accept loop runs would be lost.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StubApiServer::~StubApiServer() {
    {
        std::lock_guard lock(mutex_);
        // Set and announced before stop(), so a handler held in a fault's delay leaves at once;
        // otherwise the shutdown would last as long as the delay. Setting it under the lock keeps
        // a handler that is about to wait from missing it.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string StubApiServer::baseURL() const {
    return (transport_ == Transport::Plain ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_);
}

// Faults for one path form a queue: a second one takes effect once the first is used up.
void StubApiServer::injectFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[path].push_back(std::move(fault));
}

// Empties the queues. A request that has already taken its fault keeps its copy; releaseDelays()
// is what ends its wait.
void StubApiServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void StubApiServer::releaseDelays() {
    {
        std::lock_guard lock(mutex_);
        // A counter instead of a flag, so that just the requests waiting now are released. A later
        // one notes the new number and waits its full delay.
        ++delayGeneration_;
    }
    changed_.notify_all();
}

// Must be called with mutex_ held. With times at 2 the fault serves two requests and is then
// erased. With zero or less it is not counted down: it serves the path until clearFaults() and
// keeps those queued behind it from their turn.
std::optional<Fault> StubApiServer::takeFault(const std::string& path) {
    auto it = faults_.find(path);
    if (it == faults_.end() || it->second.empty()) return std::nullopt;
    // Copied before the countdown, because the erase below destroys the queued one.
    Fault fault = it->second.front();
    Fault& queued = it->second.front();
    if (queued.times > 0 && --queued.times == 0) it->second.erase(it->second.begin());
    return fault;
}

void StubApiServer::route(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    // If a query parameter is repeated, the last value remains.
    for (const auto& [name, value] : request.params) recorded.query[name] = value;
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(lower(name), value);
    recorded.body = request.body;

    std::unique_lock lock(mutex_);
    // Recorded before a fault is applied, so waitForRequests() can return while the answer is
    // still held back. A test can then act in the middle of a request.
    requests_.push_back(recorded);
    ++inFlight_;
    std::optional<Fault> fault = takeFault(recorded.path);
    changed_.notify_all();
    if (fault && fault->delay.count() > 0) {
        uint64_t generation = delayGeneration_;
        // The wait gives up mutex_, so other requests and the test go on meanwhile. It ends after
        // the delay, on shutdown, or when the generation moves on, say from 3 to 4. The request
        // then continues below as usual.
        changed_.wait_for(lock, fault->delay, [&] { return stopping_ || delayGeneration_ != generation; });
    }
    // The handlers reached through answer() take mutex_ themselves, so it has to be free before
    // they run.
    lock.unlock();

    // The order sets the precedence: drop wins over status and body, and these replace the real
    // answer.
    if (fault && fault->drop) {
        // Headers go out, the body never comes: the connection just ends.
        response.set_content_provider(
            64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    } else if (fault && (fault->status || fault->body)) {
        // A fault with just a body is sent with 200; one with just a status has no body.
        response.status = fault->status.value_or(200);
        if (fault->body) response.set_content(*fault->body, "application/json");
        for (const auto& [name, value] : fault->headers) response.set_header(name, value);
    } else {
        // A fault that has neither drop, status nor body, such as a pure delay, still gets the
        // real answer, with the fault's headers added.
        answer(recorded, response);
        if (fault)
            for (const auto& [name, value] : fault->headers) response.set_header(name, value);
    }

    lock.lock();
    // Counts handlers, not connections: the server writes the response after this function
    // returns.
    --inFlight_;
    changed_.notify_all();
}

// A known path with the wrong method matches no line and ends in the 404 at the bottom, like an
// unknown path.
void StubApiServer::answer(const RecordedRequest& request, httplib::Response& response) {
    const std::string& path = request.path;
    const bool post = request.method == "POST", get = request.method == "GET";
    if (post && path == "/api/auth/device/token") return deviceToken(request, response);
    if (post && path == "/api/auth/device/refresh") return refresh(request, response);
    if (post && path == "/openai/v1/chat/completions") return chat(request, response);
    if (post && path == "/deepl/v2/translate") return translate(request, response);
    if (get && path == "/api/dictionary/sync/version") return dictionaryVersion(request, response);
    if (get && path == "/api/dictionary/sync") return dictionaryDownload(request, response);
    if (post && path == "/api/dictionary/sync") return dictionaryUpload(request, response);
    if (get) {
        std::lock_guard lock(mutex_);
        // Feed paths are looked up rather than fixed, so setUpdateFeed() with a new path adds an
        // endpoint. Feeds are answered without a token.
        if (auto feed = updateFeeds_.find(path); feed != updateFeeds_.end()) {
            response.status = 200;
            response.set_content(feed->second, "application/json");
            return;
        }
    }
    sendJson(response, 404, {{"error", "Not found"}});
}

// Takes mutex_, so the caller must not hold it. An absent header, another scheme, an unknown token
// and a revoked one give the same refusal. The age of a token plays no part.
bool StubApiServer::authorized(const RecordedRequest& request) const {
    std::lock_guard lock(mutex_);
    if (!requireAuthorization_) return true;
    auto header = request.header("Authorization");
    const std::string prefix = "Bearer ";
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    // It is case-sensitive.
    if (!header || header->rfind(prefix, 0) != 0) return false;
    auto it = accessTokens_.find(header->substr(prefix.size()));
    return it != accessTokens_.end() && it->second;
}

void StubApiServer::issueTokens(httplib::Response& response, int status) {
    std::string access, refreshToken;
    int64_t lifetime;
    {
        std::lock_guard lock(mutex_);
        // The serial keeps tokens distinct and shows in which order they were issued: the first
        // pair begins with access-1- and refresh-1-.
        ++tokenSerial_;
        access = "access-" + std::to_string(tokenSerial_) + "-" + randomSuffix();
        refreshToken = "refresh-" + std::to_string(tokenSerial_) + "-" + randomSuffix();
        // Both tokens are registered before the response is sent, so the client can use them as
        // soon as it has them.
        accessTokens_[access] = true;
        refreshTokens_[refreshToken] = true;
        lifetime = tokenLifetime_;
    }
    sendJson(response, status,
             {{"access_token", access}, {"refresh_token", refreshToken}, {"expires_in", lifetime}, {"token_type", "Bearer"}});
}

void StubApiServer::deviceToken(const RecordedRequest& request, httplib::Response& response) {
    auto body = jsonBody(request);
    // Absent, not a string and empty are refused alike. contains() comes first, since operator[]
    // would insert an absent key.
    if (!body || !body->contains("device_id") || !(*body)["device_id"].is_string() ||
        (*body)["device_id"].get<std::string>().empty())
        return sendJson(response, 400, {{"error", "device_id is required"}});
    // A new device gets 201, a refresh 200; the body has the same form.
    issueTokens(response, 201);
}

void StubApiServer::refresh(const RecordedRequest& request, httplib::Response& response) {
    auto body = jsonBody(request);
    if (!body || !body->contains("refresh_token") || !(*body)["refresh_token"].is_string())
        return sendJson(response, 400, {{"error", "refresh_token is required"}});
    {
        std::lock_guard lock(mutex_);
        auto it = refreshTokens_.find((*body)["refresh_token"].get<std::string>());
        // An unknown token and one already used get the same 401, so a client cannot tell them
        // apart.
        if (it == refreshTokens_.end() || !it->second) {
            Json refusal = {{"error", "Invalid refresh token"}};
            response.status = 401;
            response.set_content(refusal.dump(), "application/json");
            return;
        }
        // Marked under the same lock as the lookup, so two refreshes at once with one token cannot
        // both succeed. The entry stays in the map, and issuedRefreshTokens() still lists it.
        it->second = false; // refresh tokens rotate
    }
    // Outside the block above, because issueTokens() locks mutex_ again.
    issueTokens(response, 200);
}

void StubApiServer::chat(const RecordedRequest& request, httplib::Response& response) {
    if (!authorized(request))
        return sendJson(response, 401, {{"error", {{"message", "Invalid or missing device token"}, {"type", "auth_error"}}}});
    auto body = jsonBody(request);
    // operator[] on this non-const object inserts null for an absent key, so the type checks cover
    // absent and wrongly typed fields alike.
    bool valid = body && (*body)["model"].is_string() && (*body)["messages"].is_array() && !(*body)["messages"].empty();
    if (valid)
        for (const auto& message : (*body)["messages"])
            valid = valid && message.is_object() && message.contains("role") && message["role"].is_string() &&
                    message.contains("content") && message["content"].is_string();
    if (!valid)
        return sendJson(response, 400, {{"error", {{"message", "Invalid request body"}, {"type", "invalid_request_error"}}}});
    std::string content;
    {
        std::lock_guard lock(mutex_);
        // Without a set reply the last message is echoed. value_or() evaluates its argument even
        // when a reply is set, so the checks for a non-empty array and string contents are needed
        // in both cases.
        content = chatReply_.value_or((*body)["messages"].back()["content"].get<std::string>());
    }
    sendJson(response, 200,
             {{"id", "chatcmpl-stub"},
              {"object", "chat.completion"},
              {"model", (*body)["model"]},
              {"choices", Json::array({{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"finish_reason", "stop"}}})}});
}

void StubApiServer::translate(const RecordedRequest& request, httplib::Response& response) {
    // Errors of this endpoint carry a plain message field, unlike the nested error object of
    // chat().
    if (!authorized(request)) return sendJson(response, 401, {{"message", "Authorization failed"}});
    auto body = jsonBody(request);
    bool valid = body && isStringArray((*body)["text"]) && !(*body)["text"].empty() &&
                 (*body)["source_lang"].is_string() && (*body)["target_lang"].is_string();
    if (!valid) return sendJson(response, 400, {{"message", "Invalid request"}});
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // One translation is returned however many texts were sent: for a and b with no
        // translation set, the answer is a. The requested source language is reported as the
        // detected one.
        text = translation_.value_or((*body)["text"][0].get<std::string>());
    }
    sendJson(response, 200,
             {{"translations", Json::array({{{"detected_source_language", (*body)["source_lang"]}, {"text", text}}})}});
}

void StubApiServer::dictionaryVersion(const RecordedRequest& request, httplib::Response& response) {
    if (!authorized(request)) return sendJson(response, 401, {{"error", "Unauthorized"}});
    auto key = request.query.find("license_key");
    if (key == request.query.end()) return sendJson(response, 400, {{"error", "license_key is required"}});
    // Stays empty for an unknown key, which is no error here: the answer carries the hash of an
    // empty word list. dictionaryDownload() answers 404 in that case.
    Dictionary dictionary;
    {
        std::lock_guard lock(mutex_);
        if (auto it = dictionaries_.find(key->second); it != dictionaries_.end()) dictionary = it->second;
    }
    sendJson(response, 200, {{"timestamp", dictionary.timestamp}, {"hash", wordsHash(dictionary.words)}});
}

void StubApiServer::dictionaryDownload(const RecordedRequest& request, httplib::Response& response) {
    if (!authorized(request)) return sendJson(response, 401, {{"error", "Unauthorized"}});
    auto key = request.query.find("license_key");
    if (key == request.query.end()) return sendJson(response, 400, {{"error", "license_key is required"}});
    Dictionary dictionary;
    {
        std::lock_guard lock(mutex_);
        auto it = dictionaries_.find(key->second);
        // Called with the lock held, which works because sendJson() touches the response alone.
        if (it == dictionaries_.end()) return sendJson(response, 404, {{"error", "Dictionary not found"}});
        // Copied out, so that building the response does not keep other requests waiting for the
        // lock.
        dictionary = it->second;
    }
    sendJson(response, 200,
             {{"words", dictionary.words},
              {"wordCount", dictionary.words.size()},
              {"updatedAt", isoTime(dictionary.timestamp)},
              {"timestamp", dictionary.timestamp}});
}

void StubApiServer::dictionaryUpload(const RecordedRequest& request, httplib::Response& response) {
    if (!authorized(request)) return sendJson(response, 401, {{"error", "Unauthorized"}});
    auto body = jsonBody(request);
    bool valid = body && isStringArray((*body)["words"]) && (*body)["hash"].is_string() &&
                 (*body)["license_key"].is_string() && (*body)["timestamp"].is_number_integer();
    if (!valid) return sendJson(response, 400, {{"error", "Invalid request body"}});
    auto words = (*body)["words"].get<std::vector<std::string>>();
    // Computed again from the words received. wordsHash() sorts them first, so the order in which
    // a client sends them does not matter.
    if (wordsHash(words) != (*body)["hash"].get<std::string>())
        return sendJson(response, 400, {{"error", "Hash does not match the words"}});
    // The server's own time is stored and returned. The timestamp in the request is checked for
    // its type and not used further, so a client has to take over serverTimestamp.
    int64_t stamp = nowMilliseconds();
    {
        std::lock_guard lock(mutex_);
        // Replaces the whole entry: the last upload wins, and nothing is merged.
        dictionaries_[(*body)["license_key"].get<std::string>()] = {words, stamp};
    }
    sendJson(response, 200,
             {{"synced", true}, {"wordCount", words.size()}, {"syncedAt", isoTime(stamp)}, {"serverTimestamp", stamp}});
}

// Returns a copy, so the caller can go through it while handlers add new requests.
std::vector<RecordedRequest> StubApiServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> StubApiServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& r : requests_)
        if (r.path == path) matching.push_back(r);
    return matching;
}

size_t StubApiServer::requestCount(const std::string& path) const { return requests(path).size(); }

// count is a total since the server started, not a number of new requests: after three on this
// path, pass 4 to wait for one more. It returns at once if they are already recorded, and false if
// the limit passes first.
bool StubApiServer::waitForRequests(const std::string& path, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                 [&](const RecordedRequest& r) { return r.path == path; })) >= count;
    });
}

// True once no handler is running, which includes those held in a delay. A client may still be
// reading its response at that moment.
bool StubApiServer::waitUntilIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return inFlight_ == 0; });
}

// Changes the expires_in reported with tokens issued from now on. It does not end a token;
// expireAccessTokens() does that.
void StubApiServer::setTokenLifetime(int64_t seconds) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = seconds;
}

void StubApiServer::setRequireAuthorization(bool required) {
    std::lock_guard lock(mutex_);
    requireAuthorization_ = required;
}

// Leaves a client with a refused access token and a refused refresh token, so it has to register
// the device again. Tokens issued afterwards are valid.
void StubApiServer::revokeAllTokens() {
    std::lock_guard lock(mutex_);
    for (auto& [token, valid] : accessTokens_) valid = false;
    for (auto& [token, unused] : refreshTokens_) unused = false;
}

// Refresh tokens stay usable, so a client gets a 401 once and can recover through refresh().
void StubApiServer::expireAccessTokens() {
    std::lock_guard lock(mutex_);
    for (auto& [token, valid] : accessTokens_) valid = false;
}

// Tells whether the token was ever issued here. Revoked ones count too, since they are marked and
// not removed.
bool StubApiServer::isIssuedAccessToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return accessTokens_.count(token) != 0;
}

std::vector<std::string> StubApiServer::issuedAccessTokens() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> tokens;
    for (const auto& [token, valid] : accessTokens_) tokens.push_back(token);
    return tokens;
}

std::vector<std::string> StubApiServer::issuedRefreshTokens() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> tokens;
    for (const auto& [token, unused] : refreshTokens_) tokens.push_back(token);
    return tokens;
}

void StubApiServer::setChatReply(std::string content) {
    std::lock_guard lock(mutex_);
    chatReply_ = std::move(content);
}

void StubApiServer::setTranslation(std::string text) {
    std::lock_guard lock(mutex_);
    translation_ = std::move(text);
}

// The body is stored unchecked, so a test can serve broken JSON.
void StubApiServer::setUpdateFeed(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    updateFeeds_[path] = std::move(body);
}

// The timestamp is in milliseconds, as in an upload, because isoTime() divides it by 1000.
void StubApiServer::setDictionary(const std::string& licenseKey, std::vector<std::string> words, int64_t timestamp) {
    std::lock_guard lock(mutex_);
    dictionaries_[licenseKey] = {std::move(words), timestamp};
}

// nullopt means that the key has no dictionary; an empty list means that one was stored without
// words.
std::optional<std::vector<std::string>> StubApiServer::dictionary(const std::string& licenseKey) const {
    std::lock_guard lock(mutex_);
    auto it = dictionaries_.find(licenseKey);
    if (it == dictionaries_.end()) return std::nullopt;
    return it->second.words;
}

// Takes the list by value, so sorting leaves the caller's order alone. The words b, a and a, b
// both become a, newline, b and give the same hash. The sort goes by bytes, so a client has to
// sort the same way to match.
std::string StubApiServer::wordsHash(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    std::string joined;
    // The newline goes before each word but the first, so there is none at either end.
    for (size_t i = 0; i < words.size(); ++i) joined += (i ? "\n" : "") + words[i];
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF gives digits[10] and digits[15], so af. The 32 bytes of
        // SHA-256 become 64 lower-case characters, and dictionaryUpload() compares them exactly,
        // so a hash in capitals is refused.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

} // namespace vextil::stubserver
