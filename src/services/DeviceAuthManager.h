#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/Clock.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/HttpClient.h"
#include "services/DeviceAuthManagerProtocol.h"

namespace vextil {

// Obtains and renews the device's bearer access token. The access token stays
// in memory; the refresh token is kept sealed (AES-256-GCM) beside its expiry.
// The two token requests go straight through the HTTP client, never through
// the authenticated session. Main thread only.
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

    static constexpr const char* refreshTokenKey = "com.vextil.jwt.refreshToken.encrypted";
    static constexpr const char* tokenExpiryKey = "com.vextil.jwt.tokenExpiry";
    // Setting that holds the salt of the sealing key; absent reads as the default.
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
                      const Clock& clock, std::string bundleIdentifier = defaultBundleIdentifier);
    ~DeviceAuthManager() override;
    DeviceAuthManager(const DeviceAuthManager&) = delete;
    DeviceAuthManager& operator=(const DeviceAuthManager&) = delete;

    void getAccessToken(TokenCompletion completion) override;
    void requestNewTokens(TokenCompletion completion) override;
    void renewAccessToken(const std::string& rejectedToken, TokenCompletion completion) override;
    void refreshAccessToken(const std::string& refreshToken, std::function<void(Status<AuthError>)> completion);

    // The stored refresh token and its expiry (seconds since 1970); an
    // unreadable seal removes both keys.
    std::optional<std::pair<std::string, Seconds>> loadTokens();
    void saveTokens(const std::string& refreshToken, Seconds expiry);
    std::optional<Bytes> encryptRefreshToken(const std::string& token) const;
    std::optional<std::string> decryptRefreshToken(const Bytes& sealed) const;
    void clearStoredTokens();

    // A plain bearer token: RFC 6750 b64token characters, bounded length.
    static bool isValidAccessToken(const std::string& token);

private:
    using Answer = std::function<void(HttpResult)>;
    std::optional<AuthError> sendTokenRequest(const std::string& path, const std::string& member,
                                              const std::string& value, Answer answer);
    std::optional<AuthError> accept(const HttpResponse& response);
    std::array<uint8_t, 32> sealingKey() const;

    std::string apiBaseURL_;
    std::string deviceID_;
    HttpClient& http_;
    KeyValueStoreProtocol& store_;
    const Clock& clock_;
    std::string bundleIdentifier_;
    std::optional<std::string> accessToken_;
    std::optional<std::string> refreshToken_;
    std::optional<Seconds> tokenExpiry_; // wall time
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
