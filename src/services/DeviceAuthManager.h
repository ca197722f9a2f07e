#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/HttpClient.h"
#include "platform/SecretStore.h"
#include "services/DeviceAuthManagerProtocol.h"

namespace vextil {

// Obtains and renews the device's bearer access token. The access token stays
// in memory; the refresh token is kept in the secret store (the desktop's
// Secret Service, or sealed with this installation's key), its expiry in the
// settings. The stored pair is read on first use. A refresh token sealed in
// the settings under the built-in key, as earlier versions kept it, is read
// once and moved to the secret store. The two token requests go straight
// through the HTTP client, never through the authenticated session. Main
// thread only.
class DeviceAuthManager final : public DeviceAuthManagerProtocol {
public:
    using AuthError = DeviceAuthError;

    struct TokenResponse {
        std::string accessToken;
        std::string refreshToken;
        int64_t expiresIn = 0; // seconds
        std::string tokenType;
        // Absent when a member is missing or of another type.
        static std::optional<TokenResponse> decode(const std::string& json);
    };

    // The refresh token's name in the secret store.
    static constexpr const char* refreshTokenSecret = "com.vextil.jwt.refreshToken";
    static constexpr const char* refreshTokenLabel = "Vextil device token";
    static constexpr const char* tokenExpiryKey = "com.vextil.jwt.tokenExpiry";
    // Where earlier versions kept the refresh token, sealed under
    // SHA-256(bundle id + salt); only read, to move it.
    static constexpr const char* legacyRefreshTokenKey = "com.vextil.jwt.refreshToken.encrypted";
    // Setting that held the salt of that key; absent read as the default.
    static constexpr const char* sealingSaltKey = "tokenSealingSalt";
    static constexpr const char* defaultSealingSalt = "QZX_MORVANT_PLEK_BUDO_W93";
    static constexpr const char* defaultBundleIdentifier = "com.vextil";

    // A token this close to its expiry is renewed before use.
    static constexpr Seconds renewalMargin{300};
    static constexpr Seconds requestTimeout{60};
    static constexpr Seconds sessionTimeout{30};
    // Limits on what the server may hand us.
    static constexpr size_t maxAccessTokenLength = 8192;
    static constexpr int64_t maxExpiresIn = 30 * 24 * 3600;

    // apiBaseURL: absolute, without a trailing slash; https unless loopback.
    DeviceAuthManager(std::string apiBaseURL, std::string deviceID, HttpClient& http, KeyValueStoreProtocol& store,
                      SecretStore& secrets, const Clock& clock,
                      std::string bundleIdentifier = defaultBundleIdentifier);
    ~DeviceAuthManager() override;
    DeviceAuthManager(const DeviceAuthManager&) = delete;
    DeviceAuthManager& operator=(const DeviceAuthManager&) = delete;

    void getAccessToken(TokenCompletion completion) override;
    void requestNewTokens(TokenCompletion completion) override;
    void renewAccessToken(const std::string& rejectedToken, TokenCompletion completion) override;
    void refreshAccessToken(const std::string& refreshToken, std::function<void(Status<AuthError>)> completion);

    // Stores the refresh token, then its expiry (seconds since 1970); a
    // failed store leaves the stored pair as it was.
    void saveTokens(const std::string& refreshToken, Seconds expiry);
    void clearStoredTokens();
    // A refresh token sealed the way earlier versions sealed it.
    std::optional<std::string> openLegacySeal(const Bytes& sealed) const;

    // A plain bearer token: RFC 6750 b64token characters, bounded length.
    static bool isValidAccessToken(const std::string& token);

private:
    using Answer = std::function<void(HttpResult)>;
    // Runs then once the stored pair has been read (at once after the first time).
    void whenRestored(std::function<void()> then);
    void restored(std::optional<std::string> token);
    void restoreLegacySeal();
    void requestNewTokensNow(TokenCompletion completion);
    void getAccessTokenNow(TokenCompletion completion);
    std::optional<AuthError> sendTokenRequest(const std::string& path, const std::string& member,
                                              const std::string& value, Answer answer);
    std::optional<AuthError> accept(const HttpResponse& response);

    std::string apiBaseURL_;
    std::string deviceID_;
    HttpClient& http_;
    KeyValueStoreProtocol& store_;
    SecretStore& secrets_;
    const Clock& clock_;
    std::string bundleIdentifier_;
    std::optional<std::string> accessToken_;
    std::optional<std::string> refreshToken_;
    std::optional<Seconds> tokenExpiry_; // wall time
    enum class Restore { NotStarted, Running, Done } restore_ = Restore::NotStarted;
    std::vector<std::function<void()>> waitingForRestore_;
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
