/*
 * Obtains, renews and stores the device's access and refresh tokens. Public token calls pass
 * through whenRestored, so the stored refresh token is looked up once before any decision is made.
 * getAccessTokenNow then answers from memory, tries the refresh token, and falls back to the
 * device id. Both server exchanges go through sendTokenRequest and end in accept, which updates
 * the tokens in memory and saves them. The access token is kept in memory only; the refresh token
 * goes to the secret store and its expiry to the key-value store.
 */
#include "services/DeviceAuthManager.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "services/ApiURL.h"
#include "services/TokenSeal.h"

namespace vextil {

namespace {

using Json = nlohmann::json;

// b64token = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
bool isB64Token(const std::string& token) {
    // Finds the end of the part before the padding: "abc==" has "abc" checked, "a=b" fails on its
    // inner sign, and an empty token or one of "=" alone is refused.
    size_t end = token.find_last_not_of('=');
    if (end == std::string::npos) return false;
    // The unsigned parameter matters, because std::isalnum is undefined for negative char values.
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(end) + 1, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    });
}

// Forces an integer into low..high; a fraction, a string or another type gives nothing. Unsigned
// values are handled first, since is_number_integer is true for them too and a huge one would turn
// negative as int64_t. With low 0, -5 becomes 0.
std::optional<int64_t> clampedInteger(const Json& value, int64_t low, int64_t high) {
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        return v > static_cast<uint64_t>(high) ? high : std::max(low, static_cast<int64_t>(v));
    }
    if (value.is_number_integer()) return std::clamp(value.get<int64_t>(), low, high);
    return std::nullopt;
}

// The body as a JSON object whose members are all strings.
std::optional<std::map<std::string, std::string>> stringObject(const std::string& body) {
    Json json = Json::parse(body, nullptr, false);
    // A failed parse gives a discarded value, which is not an object either, so this covers both
    // cases.
    if (!json.is_object()) return std::nullopt;
    std::map<std::string, std::string> members;
    for (auto& [key, value] : json.items()) {
        // A single non-string member rejects the object: {"error": "x", "code": 1} gives nothing,
        // and requestNewTokensNow then reports invalidResponse instead of the server's text.
        if (!value.is_string()) return std::nullopt;
        members[key] = value.get<std::string>();
    }
    return members;
}

} // namespace

std::optional<DeviceAuthManager::TokenResponse> DeviceAuthManager::TokenResponse::decode(const std::string& body) {
    Json json = Json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto access = json.find("access_token");
    auto refresh = json.find("refresh_token");
    auto expires = json.find("expires_in");
    auto type = json.find("token_type");
    if (access == json.end() || refresh == json.end() || expires == json.end() || type == json.end())
        return std::nullopt;
    if (!access->is_string() || !refresh->is_string() || !type->is_string()) return std::nullopt;
    // A negative lifetime counts as 0 and one beyond maxExpiresIn is cut to it, which also bounds
    // the expiry computed in accept.
    auto seconds = clampedInteger(*expires, 0, maxExpiresIn);
    if (!seconds) return std::nullopt;
    return TokenResponse{access->get<std::string>(), refresh->get<std::string>(), *seconds, type->get<std::string>()};
}

bool DeviceAuthManager::isValidAccessToken(const std::string& token) {
    return token.size() <= maxAccessTokenLength && isB64Token(token);
}

// An empty bundleIdentifier is replaced by the default one; the value serves only to derive the
// key in openLegacySeal.
DeviceAuthManager::DeviceAuthManager(std::string apiBaseURL, std::string deviceID, HttpClient& http,
                                     KeyValueStoreProtocol& store, SecretStore& secrets, const Clock& clock,
                                     std::string bundleIdentifier)
    : apiBaseURL_(std::move(apiBaseURL)),
      deviceID_(std::move(deviceID)),
      http_(http),
      store_(store),
      secrets_(secrets),
      clock_(clock),
      bundleIdentifier_(bundleIdentifier.empty() ? defaultBundleIdentifier : std::move(bundleIdentifier)),
      alive_(std::make_shared<bool>(true)) {}

DeviceAuthManager::~DeviceAuthManager() { *alive_ = false; }

// Runs the continuation once the stored token has been looked up, at once if that is done. Callers
// that arrive during the lookup join the queue, and only the first starts it.
void DeviceAuthManager::whenRestored(std::function<void()> then) {
    if (restore_ == Restore::Done) return then();
    waitingForRestore_.push_back(std::move(then));
    if (restore_ == Restore::Running) return;
    // The queue entry and this state are set before the lookup, so an answer that arrives inside
    // the call finds the waiting continuation, and its Done is not overwritten.
    restore_ = Restore::Running;
    std::weak_ptr<bool> alive = alive_;
    secrets_.lookup(refreshTokenSecret, [this, alive](SecretStore::Lookup found) {
        if (alive.expired()) return;
        // Any outcome but Found, a failed lookup included, falls through to the older sealed copy.
        if (found.outcome == SecretStore::Outcome::Found) return restored(std::move(found.secret));
        restoreLegacySeal();
    });
}

void DeviceAuthManager::restored(std::optional<std::string> token) {
    // A token without its expiry, or an expiry without its token, restores nothing.
    auto expiry = store_.number(tokenExpiryKey);
    if (token && expiry) {
        refreshToken_ = std::move(token);
        tokenExpiry_ = Seconds(*expiry);
    }
    // Done is set before the queue runs, so a continuation that calls whenRestored again runs at
    // once instead of waiting for a second restore.
    restore_ = Restore::Done;
    // Moved out first, so that the loop does not walk the member list while a continuation works
    // with this object.
    auto waiting = std::move(waitingForRestore_);
    waitingForRestore_.clear();
    for (auto& then : waiting) then();
}

void DeviceAuthManager::restoreLegacySeal() {
    auto sealed = store_.data(legacyRefreshTokenKey);
    // Without an expiry restored() would drop the token anyway, so the seal is not opened.
    if (!sealed || !store_.number(tokenExpiryKey)) return restored(std::nullopt);
    auto token = openLegacySeal(*sealed);
    if (!token) {
        // A seal that does not open is removed, so it is not tried again at the next start.
        clearStoredTokens();
        return restored(std::nullopt);
    }
    // Moved once: the old seal goes when the secret store holds the token.
    std::weak_ptr<bool> alive = alive_;
    // If the secret store does not take the token, the seal stays for another try.
    secrets_.store(refreshTokenSecret, refreshTokenLabel, *token, [this, alive](bool stored) {
        if (!alive.expired() && stored) store_.removeObject(legacyRefreshTokenKey);
    });
    // Waiting callers get the token now, without waiting for the store to confirm.
    restored(std::move(token));
}

void DeviceAuthManager::getAccessToken(TokenCompletion completion) {
    whenRestored([this, completion = std::move(completion)]() mutable { getAccessTokenNow(std::move(completion)); });
}

void DeviceAuthManager::getAccessTokenNow(TokenCompletion completion) {
    // After a restore there is an expiry but no access token, so the first call goes on to the
    // refresh. The margin keeps a token from being handed out just before it expires.
    if (accessToken_ && tokenExpiry_ && clock_.wallTime() < *tokenExpiry_ - renewalMargin)
        return completion(TokenResult::success(*accessToken_));
    if (!refreshToken_) return requestNewTokensNow(std::move(completion));
    std::weak_ptr<bool> alive = alive_;
    refreshAccessToken(*refreshToken_, [this, alive, completion = std::move(completion)](Status<AuthError> refreshed) {
        // The caller still gets an answer when the manager is gone, but no member is touched.
        if (alive.expired()) return completion(TokenResult::failure(AuthError::invalidResponse()));
        // Whatever went wrong with the refresh, the device id can still get a pair.
        if (!refreshed.ok() || !accessToken_) return requestNewTokensNow(completion);
        completion(TokenResult::success(*accessToken_));
    });
}

// Suppose two requests are refused with token t1. The first call clears t1 and obtains t2; a
// second call made after that finds t2, which differs from t1, and gets it without another
// exchange while it is fresh.
void DeviceAuthManager::renewAccessToken(const std::string& rejectedToken, TokenCompletion completion) {
    whenRestored([this, rejectedToken, completion = std::move(completion)]() mutable {
        // Another request may have renewed it already.
        if (accessToken_ == rejectedToken) accessToken_.reset();
        getAccessTokenNow(std::move(completion));
    });
}

void DeviceAuthManager::requestNewTokens(TokenCompletion completion) {
    // Restored first, so that a late restore cannot replace the new pair.
    whenRestored([this, completion = std::move(completion)]() mutable { requestNewTokensNow(std::move(completion)); });
}

void DeviceAuthManager::requestNewTokensNow(TokenCompletion completion) {
    std::weak_ptr<bool> alive = alive_;
    // The callback takes a copy of the completion because the original is still needed below.
    // Either sendTokenRequest returns an error and the completion runs there, or the request went
    // out and the callback runs it.
    auto refused = sendTokenRequest("/api/auth/device/token", "device_id", deviceID_,
                                    [this, alive, completion](HttpResult result) {
        if (alive.expired()) return completion(TokenResult::failure(AuthError::invalidResponse()));
        if (!result.ok()) return completion(TokenResult::failure(AuthError::transportError(result.error())));
        const HttpResponse& response = result.value();
        // Only 201 carries a new pair here, whereas the refresh exchange expects 200.
        if (response.status == 201) {
            if (auto error = accept(response)) return completion(TokenResult::failure(*error));
            // accept sets accessToken_ whenever it returns no error, so the value is present.
            return completion(TokenResult::success(*accessToken_));
        }
        auto members = stringObject(response.body);
        if (members && members->count("error"))
            return completion(TokenResult::failure(AuthError::backendError(members->at("error"))));
        completion(TokenResult::failure(AuthError::invalidResponse()));
    });
    if (refused) completion(TokenResult::failure(*refused));
}

void DeviceAuthManager::refreshAccessToken(const std::string& refreshToken,
                                           std::function<void(Status<AuthError>)> completion) {
    std::weak_ptr<bool> alive = alive_;
    auto refused = sendTokenRequest("/api/auth/device/refresh", "refresh_token", refreshToken,
                                    [this, alive, completion](HttpResult result) {
        if (alive.expired()) return completion(Status<AuthError>::failure(AuthError::invalidResponse()));
        if (!result.ok()) return completion(Status<AuthError>::failure(AuthError::transportError(result.error())));
        // The reason for a refusal is not read, as getAccessTokenNow answers any failure by asking
        // for a new pair.
        if (result.value().status != 200) return completion(Status<AuthError>::failure(AuthError::tokenRefreshFailed()));
        if (auto error = accept(result.value())) return completion(Status<AuthError>::failure(*error));
        completion(Status<AuthError>::success({}));
    });
    if (refused) completion(Status<AuthError>::failure(*refused));
}

// Posts a JSON object with one member, such as {"device_id": "..."}. A returned error means that
// nothing was sent and the answer callback will not run; nullopt means that the client now has the
// callback.
std::optional<DeviceAuthError> DeviceAuthManager::sendTokenRequest(const std::string& path, const std::string& member,
                                                                   const std::string& value, Answer answer) {
    HttpRequest request;
    request.url = apiBaseURL_ + path;
    if (!ApiURL::isAllowedForApi(request.url)) return AuthError::invalidURL();
    request.method = "POST";
    request.timeout = requestTimeout;
    request.resourceTimeout = sessionTimeout;
    request.setHeader("Content-Type", "application/json");
    try {
        // dump throws on invalid UTF-8 by default.
        request.body = Json{{member, value}}.dump();
    } catch (const Json::exception&) {
        return AuthError::invalidResponse();
    }
    http_.send(std::move(request), std::move(answer));
    return std::nullopt;
}

std::optional<DeviceAuthError> DeviceAuthManager::accept(const HttpResponse& response) {
    auto tokens = TokenResponse::decode(response.body);
    if (!tokens) return AuthError::decoding();
    // Anything else could smuggle bytes into the Authorization header.
    if (!isValidAccessToken(tokens->accessToken)) return AuthError::invalidResponse();
    // Members change only after both checks pass, so a bad answer leaves the earlier tokens in
    // place.
    accessToken_ = tokens->accessToken;
    refreshToken_ = tokens->refreshToken;
    // A lifetime of 3600 accepted at wall time 1000 gives the expiry 4600.
    tokenExpiry_ = clock_.wallTime() + Seconds(static_cast<double>(tokens->expiresIn));
    saveTokens(*refreshToken_, *tokenExpiry_);
    return std::nullopt;
}

void DeviceAuthManager::saveTokens(const std::string& refreshToken, Seconds expiry) {
    std::weak_ptr<bool> alive = alive_;
    // The expiry is written only after the secret store holds the token, as restored() needs both.
    // If storing fails, the pair in memory still serves this run.
    secrets_.store(refreshTokenSecret, refreshTokenLabel, refreshToken, [this, alive, expiry](bool stored) {
        if (alive.expired() || !stored) return;
        store_.set(tokenExpiryKey, SettingValue(expiry.count()));
        store_.removeObject(legacyRefreshTokenKey);
    });
}

// Removes the stored copies only; tokens held in memory stay as they are.
void DeviceAuthManager::clearStoredTokens() {
    secrets_.remove(refreshTokenSecret, [](bool) {});
    store_.removeObject(legacyRefreshTokenKey);
    store_.removeObject(tokenExpiryKey);
}

std::optional<std::string> DeviceAuthManager::openLegacySeal(const Bytes& box) const {
    auto salt = store_.string(sealingSaltKey);
    // A missing or empty salt setting falls back to the default salt.
    std::string saltText = salt && !salt->empty() ? *salt : std::string(defaultSealingSalt);
    // The key comes from the identifier followed by the salt, in that order; a change to either
    // part gives a different input and the old box would no longer open.
    auto key = TokenSeal::digestKey(bundleIdentifier_ + saltText);
    // OPENSSL_cleanse is used because a plain memset on a buffer about to be freed may be
    // optimized away.
    OPENSSL_cleanse(saltText.data(), saltText.size());
    auto token = TokenSeal::open(key, box);
    OPENSSL_cleanse(key.data(), key.size());
    return token;
}

} // namespace vextil
