#include "services/DeviceAuthManager.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "services/ApiURL.h"

namespace vextil {

namespace {

using Json = nlohmann::json;

constexpr size_t nonceLength = 12;
constexpr size_t tagLength = 16;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// b64token = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
bool isB64Token(const std::string& token) {
    size_t end = token.find_last_not_of('=');
    if (end == std::string::npos) return false;
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(end) + 1, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    });
}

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
    if (!json.is_object()) return std::nullopt;
    std::map<std::string, std::string> members;
    for (auto& [key, value] : json.items()) {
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
    auto seconds = clampedInteger(*expires, 0, maxExpiresIn);
    if (!seconds) return std::nullopt;
    return TokenResponse{access->get<std::string>(), refresh->get<std::string>(), *seconds, type->get<std::string>()};
}

bool DeviceAuthManager::isValidAccessToken(const std::string& token) {
    return token.size() <= maxAccessTokenLength && isB64Token(token);
}

DeviceAuthManager::DeviceAuthManager(std::string apiBaseURL, std::string deviceID, HttpClient& http,
                                     KeyValueStoreProtocol& store, const Clock& clock, std::string bundleIdentifier)
    : apiBaseURL_(std::move(apiBaseURL)),
      deviceID_(std::move(deviceID)),
      http_(http),
      store_(store),
      clock_(clock),
      bundleIdentifier_(bundleIdentifier.empty() ? defaultBundleIdentifier : std::move(bundleIdentifier)),
      alive_(std::make_shared<bool>(true)) {
    if (auto stored = loadTokens()) {
        refreshToken_ = std::move(stored->first);
        tokenExpiry_ = stored->second;
    }
}

DeviceAuthManager::~DeviceAuthManager() { *alive_ = false; }

void DeviceAuthManager::getAccessToken(TokenCompletion completion) {
    if (accessToken_ && tokenExpiry_ && clock_.wallTime() < *tokenExpiry_ - renewalMargin)
        return completion(TokenResult::success(*accessToken_));
    if (!refreshToken_) return requestNewTokens(std::move(completion));
    std::weak_ptr<bool> alive = alive_;
    refreshAccessToken(*refreshToken_, [this, alive, completion = std::move(completion)](Status<AuthError> refreshed) {
        if (alive.expired()) return completion(TokenResult::failure(AuthError::invalidResponse()));
        // Whatever went wrong with the refresh, the device id can still get a pair.
        if (!refreshed.ok() || !accessToken_) return requestNewTokens(completion);
        completion(TokenResult::success(*accessToken_));
    });
}

void DeviceAuthManager::renewAccessToken(const std::string& rejectedToken, TokenCompletion completion) {
    // Another request may have renewed it already.
    if (accessToken_ == rejectedToken) accessToken_.reset();
    getAccessToken(std::move(completion));
}

void DeviceAuthManager::requestNewTokens(TokenCompletion completion) {
    std::weak_ptr<bool> alive = alive_;
    auto refused = sendTokenRequest("/api/auth/device/token", "device_id", deviceID_,
                                    [this, alive, completion](HttpResult result) {
        if (alive.expired()) return completion(TokenResult::failure(AuthError::invalidResponse()));
        if (!result.ok()) return completion(TokenResult::failure(AuthError::transportError(result.error())));
        const HttpResponse& response = result.value();
        if (response.status == 201) {
            if (auto error = accept(response)) return completion(TokenResult::failure(*error));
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
        if (result.value().status != 200) return completion(Status<AuthError>::failure(AuthError::tokenRefreshFailed()));
        if (auto error = accept(result.value())) return completion(Status<AuthError>::failure(*error));
        completion(Status<AuthError>::success({}));
    });
    if (refused) completion(Status<AuthError>::failure(*refused));
}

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
    accessToken_ = tokens->accessToken;
    refreshToken_ = tokens->refreshToken;
    tokenExpiry_ = clock_.wallTime() + Seconds(static_cast<double>(tokens->expiresIn));
    saveTokens(*refreshToken_, *tokenExpiry_);
    return std::nullopt;
}

std::optional<std::pair<std::string, Seconds>> DeviceAuthManager::loadTokens() {
    auto sealed = store_.data(refreshTokenKey);
    if (!sealed) return std::nullopt;
    auto expiry = store_.number(tokenExpiryKey);
    if (!expiry) return std::nullopt;
    auto token = decryptRefreshToken(*sealed);
    if (!token) {
        clearStoredTokens();
        return std::nullopt;
    }
    return std::make_pair(std::move(*token), Seconds(*expiry));
}

void DeviceAuthManager::saveTokens(const std::string& refreshToken, Seconds expiry) {
    auto sealed = encryptRefreshToken(refreshToken);
    if (!sealed) return;
    store_.set(refreshTokenKey, SettingValue(std::move(*sealed)));
    store_.set(tokenExpiryKey, SettingValue(expiry.count()));
}

void DeviceAuthManager::clearStoredTokens() {
    store_.removeObject(refreshTokenKey);
    store_.removeObject(tokenExpiryKey);
}

std::array<uint8_t, 32> DeviceAuthManager::sealingKey() const {
    auto salt = store_.string(sealingSaltKey);
    std::string material = bundleIdentifier_ + (salt && !salt->empty() ? *salt : std::string(defaultSealingSalt));
    std::array<uint8_t, 32> key{};
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key.data());
    OPENSSL_cleanse(material.data(), material.size());
    return key;
}

std::optional<Bytes> DeviceAuthManager::encryptRefreshToken(const std::string& token) const {
    Bytes box(nonceLength + token.size() + tagLength);
    if (RAND_bytes(box.data(), static_cast<int>(nonceLength)) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    auto key = sealingKey();
    int length = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), box.data() + nonceLength, &length,
                                reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), box.data() + nonceLength + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                                  box.data() + nonceLength + token.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return std::nullopt;
    return box;
}

std::optional<std::string> DeviceAuthManager::decryptRefreshToken(const Bytes& box) const {
    if (box.size() < nonceLength + tagLength) return std::nullopt;
    size_t cipherLength = box.size() - nonceLength - tagLength;
    std::string plain(cipherLength, '\0');
    Bytes tag(box.end() - tagLength, box.end());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    auto key = sealingKey();
    int length = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                                box.data() + nonceLength, static_cast<int>(cipherLength)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok || !text::isValidUtf8(plain)) return std::nullopt;
    return plain;
}

} // namespace vextil
