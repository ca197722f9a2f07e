/*
 * Checks how device tokens are obtained, kept, renewed and restored, with the token manager
 * talking to a local stub server. The access token lives in memory, the refresh token in the
 * secret store and its expiry in the settings. Replacing the manager while keeping both stores
 * therefore plays a restart of the program. Tests tell a refresh from a request for new tokens by
 * counting the two server paths separately, and compare stored values directly. Some also plant a
 * refresh token sealed in the older format, to check that it is moved over or cleared.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "QtTestSupport.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "platform/qt/QtHttpClient.h"
#include "services/DeviceAuthManager.h"
#include "stubserver/StubApiServer.h"

namespace vextil {
namespace {

using stubserver::Fault;
using Json = nlohmann::json;
using Kind = DeviceAuthError::Kind;

// Faults and counts go by path, so these two tell which way a token was obtained: by device id or
// by refresh token.
constexpr const char* tokenPath = "/api/auth/device/token";
constexpr const char* refreshPath = "/api/auth/device/refresh";

// Seals a token the way earlier versions stored it: nonce (12), ciphertext,
// tag (16), AES-256-GCM under SHA-256(bundle id + salt).
Bytes sealTheOldWay(const std::string& token, const std::string& keyMaterial) {
    unsigned char key[32];
    // SHA-256 gives 32 bytes, exactly the key length of AES-256, so the digest is used as the key
    // as it stands.
    SHA256(reinterpret_cast<const unsigned char*>(keyMaterial.data()), keyMaterial.size(), key);
    // Makes room for all three parts at once: a token of 11 bytes gives 12 + 11 + 16 = 39. The
    // fill value stays in the first 12 bytes as the nonce, and the rest is overwritten.
    Bytes box(12 + token.size() + 16, 0x07);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // OpenSSL's default nonce length for GCM is 12 bytes, which is why no call sets it.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, box.data());
    // GCM does not pad, so the ciphertext is as long as the token and the tag starts right behind
    // it.
    EVP_EncryptUpdate(ctx, box.data() + 12, &n, reinterpret_cast<const unsigned char*>(token.data()),
                      static_cast<int>(token.size()));
    // Adds no bytes in GCM but completes the tag, so it has to come before the tag is fetched.
    EVP_EncryptFinal_ex(ctx, box.data() + 12 + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, box.data() + 12 + token.size());
    EVP_CIPHER_CTX_free(ctx);
    return box;
}

Fault answer(int status, std::string body, int times = 1) {
    Fault f;
    f.status = status;
    f.body = std::move(body);
    f.times = times;
    return f;
}

Fault dropped() {
    Fault f;
    f.drop = true;
    return f;
}

// The server and both stores outlive a single manager. Assigning a fresh one to manager loses the
// access token held in memory and keeps what was stored, just as a restart would.
class DeviceTokenTest : public ::testing::Test {
protected:
    QCoreApplication& app = testsupport::qtApplication();
    fakes::ManualScheduler scheduler;
    QtHttpClient http{scheduler};
    stubserver::StubApiServer server;
    fakes::InMemoryKeyValueStore store;
    fakes::FakeSecretStore secrets{scheduler};
    // Has to stay the last member, because its initializer calls make(), which uses the members
    // declared above it.
    std::unique_ptr<DeviceAuthManager> manager = make();

    std::unique_ptr<DeviceAuthManager> make(const std::string& bundle = DeviceAuthManager::defaultBundleIdentifier) {
        return makeFor(server.baseURL(), bundle);
    }
    // Takes the base address as a parameter so that a test can offer one the manager must refuse;
    // make() passes the server's own.
    std::unique_ptr<DeviceAuthManager> makeFor(const std::string& base,
                                               const std::string& bundle = DeviceAuthManager::defaultBundleIdentifier) {
        return std::make_unique<DeviceAuthManager>(base, "device-123", http, store, secrets, scheduler, bundle);
    }

    // Runs one asynchronous token call to its end and returns the result, checking on the way that
    // the completion ran exactly once.
    TokenResult await(const std::function<void(TokenCompletion)>& call) {
        std::optional<TokenResult> result;
        int calls = 0;
        call([&](TokenResult r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        // The result can be in before everything has settled, so the server is left to finish and
        // the scheduler pumped once more; a second completion would then show in calls.
        EXPECT_TRUE(server.waitUntilIdle());
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(0));
        EXPECT_EQ(calls, 1);
        // Reached without a result when the wait failed; the failure value spares the caller from
        // reading an empty optional.
        return result.value_or(TokenResult::failure(DeviceAuthError::invalidURL()));
    }
    // Goes the usual way: the token in memory, then a refresh, then new tokens.
    TokenResult getToken() { return await([&](TokenCompletion c) { manager->getAccessToken(std::move(c)); }); }
    // Asks for new tokens outright, without trying a refresh first.
    TokenResult newTokens() { return await([&](TokenCompletion c) { manager->requestNewTokens(std::move(c)); }); }

    Json bodyOf(const stubserver::RecordedRequest& request) { return Json::parse(request.body); }
    // Reads the fake's map directly, so the check does not pass through the manager and does not
    // add to the lookups a test may be counting.
    std::optional<std::string> storedRefreshToken() const {
        auto it = secrets.secrets.find(DeviceAuthManager::refreshTokenSecret);
        if (it == secrets.secrets.end()) return std::nullopt;
        return it->second;
    }
};

TEST_F(DeviceTokenTest, FirstTokenIsIssuedForTheDeviceIdWithoutAuthorization) {
    auto token = getToken();
    ASSERT_TRUE(token.ok()) << token.error().description();
    EXPECT_TRUE(server.isIssuedAccessToken(token.value()));

    auto sent = server.requests(tokenPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Compares the whole body, so an additional member would fail the test as well.
    EXPECT_EQ(bodyOf(sent[0]), Json({{"device_id", "device-123"}}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(server.requestCount(refreshPath), 0u);
}

TEST_F(DeviceTokenTest, TokenIsRenewedOnlyWithinThreeHundredSecondsOfItsExpiry) {
    struct Case {
        double secondsLeft;
        bool renewed;
    };
    for (Case c : {Case{301, false}, Case{299, true}}) {
        SCOPED_TRACE(c.secondsLeft);
        manager = make();
        auto first = getToken();
        ASSERT_TRUE(first.ok());
        // Taken after the first token, because in the second round the new manager gets that token
        // by a refresh of its own, which must not be counted.
        size_t before = server.requestCount(refreshPath);
        // Tokens last 3600 seconds, so the clock moves on by 3299 to leave 301 and by 3301 to
        // leave 299. These two values close in on the margin of 300 from both sides.
        scheduler.advance(Seconds(3600 - c.secondsLeft));
        auto second = getToken();
        ASSERT_TRUE(second.ok());
        if (c.renewed) {
            EXPECT_NE(second.value(), first.value());
            auto refreshes = server.requests(refreshPath);
            ASSERT_EQ(refreshes.size(), before + 1);
            EXPECT_FALSE(refreshes.back().header("Authorization"));
            EXPECT_EQ(refreshes.back().header("Content-Type"), "application/json");
            EXPECT_TRUE(bodyOf(refreshes.back())["refresh_token"].is_string());
        } else {
            EXPECT_EQ(second.value(), first.value());
            EXPECT_EQ(server.requestCount(refreshPath), before);
        }
    }
}

TEST_F(DeviceTokenTest, ANewProcessRefreshesWithTheStoredRefreshToken) {
    ASSERT_TRUE(getToken().ok());
    auto issuedRefresh = server.issuedRefreshTokens();
    ASSERT_EQ(issuedRefresh.size(), 1u);

    manager = make(); // the access token is never stored
    auto token = getToken();
    ASSERT_TRUE(token.ok());
    // Still the one request of the first manager: the second got by with the stored refresh token.
    EXPECT_EQ(server.requestCount(tokenPath), 1u);
    auto refreshes = server.requests(refreshPath);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(bodyOf(refreshes[0]), Json({{"refresh_token", issuedRefresh[0]}}));
}

// A refresh can fail by status, by content or by connection, and the caller should notice none of
// it. Note that 201 is a failure here although the body is complete: a refresh is answered with
// 200, new tokens with 201.
TEST_F(DeviceTokenTest, EveryRefreshFailureFallsBackToNewTokens) {
    struct Case {
        const char* name;
        Fault fault;
    };
    std::vector<Case> cases = {
        {"refused with 401", answer(401, R"({"error":"expired"})")},
        {"server error", answer(500, "")},
        {"201 is not a refresh", answer(201, R"({"access_token":"a","refresh_token":"r","expires_in":60,"token_type":"Bearer"})")},
        {"unreadable answer", answer(200, "not json")},
        {"answer without expiry", answer(200, R"({"access_token":"a","refresh_token":"r","token_type":"Bearer"})")},
        {"access token with spaces", answer(200, R"({"access_token":"a b","refresh_token":"r","expires_in":60,"token_type":"Bearer"})")},
        {"dropped connection", dropped()},
    };
    // Stores a refresh token first; without one the manager would go straight to the token path
    // and not meet the faults below.
    ASSERT_TRUE(getToken().ok());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager has no access token in memory, which forces the refresh that the fault
        // then spoils.
        manager = make();
        size_t tokensBefore = server.requestCount(tokenPath);
        server.injectFault(refreshPath, c.fault);
        auto token = getToken();
        ASSERT_TRUE(token.ok()) << token.error().description();
        EXPECT_TRUE(server.isIssuedAccessToken(token.value()));
        // One new request, no more. The pair it brings is stored and is what the next round tries
        // to refresh with.
        EXPECT_EQ(server.requestCount(tokenPath), tokensBefore + 1);
    }
}

TEST_F(DeviceTokenTest, RefusedNewTokenRequestsFailWithTheirDescriptions) {
    struct Case {
        const char* name;
        Fault fault;
        Kind kind;
        std::string description;
    };
    // Complete and well formed, so that the first case can fail by nothing but its status.
    const std::string valid = R"({"access_token":"abc.DEF-12_~+/==","refresh_token":"r","expires_in":60,"token_type":"Bearer"})";
    // The server's message gets through only when the body has the expected shape: a number beside
    // the error is enough to lose it. A missing or fractional member is a decoding failure,
    // whereas an access token that decodes but contains a line break, or is one character over the
    // limit, makes the response invalid.
    std::vector<Case> cases = {
        {"200 is not accepted", answer(200, valid), Kind::InvalidResponse, "Invalid server response"},
        {"backend message", answer(403, R"({"error":"Device blocked"})"), Kind::BackendError,
         "Authentication error: Device blocked"},
        {"error beside a number", answer(403, R"({"error":"Device blocked","code":7})"), Kind::InvalidResponse,
         "Invalid server response"},
        {"no error member", answer(500, R"({"message":"down"})"), Kind::InvalidResponse, "Invalid server response"},
        {"not json", answer(502, "<html>"), Kind::InvalidResponse, "Invalid server response"},
        {"201 without token", answer(201, R"({"refresh_token":"r","expires_in":60,"token_type":"Bearer"})"),
         Kind::Decoding, "The data couldn't be read because it isn't in the correct format."},
        {"fractional expiry", answer(201, R"({"access_token":"a","refresh_token":"r","expires_in":1.5,"token_type":"Bearer"})"),
         Kind::Decoding, "The data couldn't be read because it isn't in the correct format."},
        {"header injection", answer(201, R"({"access_token":"a\r\nX-Evil: 1","refresh_token":"r","expires_in":60,"token_type":"Bearer"})"),
         Kind::InvalidResponse, "Invalid server response"},
        {"overlong token",
         answer(201, Json{{"access_token", std::string(DeviceAuthManager::maxAccessTokenLength + 1, 'a')},
                          {"refresh_token", "r"}, {"expires_in", 60}, {"token_type", "Bearer"}}.dump()),
         Kind::InvalidResponse, "Invalid server response"},
        {"dropped connection", dropped(), Kind::Transport, "The network connection was lost."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault(tokenPath, c.fault);
        // Asks for new tokens directly, so the error seen is that of the token path and not of a
        // refresh before it.
        auto token = newTokens();
        ASSERT_FALSE(token.ok());
        EXPECT_EQ(token.error().kind, c.kind);
        EXPECT_EQ(token.error().description(), c.description);
    }
    // Several of the refused answers carried a refresh token, and none of them may have been
    // stored.
    EXPECT_FALSE(storedRefreshToken());
}

TEST_F(DeviceTokenTest, ABaseThatIsNeitherHttpsNorLoopbackIsAnInvalidURL) {
    // In turn: plain HTTP to a remote host, another scheme although on loopback, no URL at all,
    // and HTTPS with a user name and password in it. The last shows that the scheme alone does not
    // decide.
    for (std::string base : {"http://api.example.com", "ftp://127.0.0.1", "no address", "https://user:pw@api.example.com"}) {
        SCOPED_TRACE(base);
        manager = makeFor(base);
        auto token = getToken();
        ASSERT_FALSE(token.ok());
        EXPECT_EQ(token.error().description(), "Invalid authentication URL");
    }
    // The addresses are turned down before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DeviceTokenTest, ExpiryIsClampedToASaneRange) {
    server.setTokenLifetime(-50);
    ASSERT_TRUE(getToken().ok());
    // A lifetime of -50 is raised to 0, so the stored expiry equals the present time instead of
    // lying before it.
    EXPECT_EQ(store.number(DeviceAuthManager::tokenExpiryKey), scheduler.wallTime().count());
    ASSERT_TRUE(getToken().ok()); // already stale: renewed
    EXPECT_EQ(server.requestCount(refreshPath), 1u);

    // 2 to the power of 60 seconds, far above the limit, so the stored expiry must be the present
    // time plus maxExpiresIn.
    server.setTokenLifetime(int64_t(1) << 60);
    manager = make();
    ASSERT_TRUE(getToken().ok());
    EXPECT_EQ(store.number(DeviceAuthManager::tokenExpiryKey),
              scheduler.wallTime().count() + DeviceAuthManager::maxExpiresIn);
}

// The caller passes in the token that was refused, and the manager compares it with the one it
// holds. If they are the same it refreshes; if it has moved on already, it hands out the current
// one. Several requests refused with one old token thus cost one refresh.
TEST_F(DeviceTokenTest, ATokenTheServerRefusedIsRenewedOnceAndNotHandedOutAgain) {
    auto first = getToken();
    ASSERT_TRUE(first.ok());
    auto renew = [&](const std::string& refused) {
        return await([&](TokenCompletion c) { manager->renewAccessToken(refused, std::move(c)); });
    };
    auto renewed = renew(first.value());
    ASSERT_TRUE(renewed.ok());
    EXPECT_NE(renewed.value(), first.value());
    EXPECT_EQ(server.requestCount(refreshPath), 1u);
    // A second request refused with the same old token gets the renewed one.
    auto again = renew(first.value());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), renewed.value());
    EXPECT_EQ(server.requestCount(refreshPath), 1u);
    // An ordinary request gets the renewed token too, so the refused one is no longer held.
    EXPECT_EQ(getToken().value(), renewed.value());
}

TEST_F(DeviceTokenTest, TheRefreshTokenGoesToTheSecretStoreAndOnlyItsExpiryToTheSettings) {
    ASSERT_TRUE(getToken().ok());
    auto refresh = server.issuedRefreshTokens().at(0);
    EXPECT_EQ(storedRefreshToken(), refresh);
    EXPECT_EQ(secrets.labels[DeviceAuthManager::refreshTokenSecret], "Vextil device token");
    // The expiry is stored as a point in time, not as a duration: the present wall time plus the
    // 3600 seconds granted.
    EXPECT_EQ(store.number(DeviceAuthManager::tokenExpiryKey), scheduler.wallTime().count() + 3600);
    EXPECT_FALSE(store.isStored(DeviceAuthManager::legacyRefreshTokenKey));
    EXPECT_EQ(secrets.secrets.size(), 1u); // the access token is never stored
}

TEST_F(DeviceTokenTest, TheStoredPairIsReadOnFirstUseOnlyOnce) {
    ASSERT_TRUE(getToken().ok());
    manager = make();
    int before = secrets.lookups;
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(0));
    EXPECT_EQ(secrets.lookups, before); // nothing at construction
    ASSERT_TRUE(getToken().ok());
    ASSERT_TRUE(newTokens().ok());
    // One lookup serves both calls: the first token request reads the stored pair, and asking for
    // new tokens afterwards does not read it again.
    EXPECT_EQ(secrets.lookups, before + 1);
}

// Each round plants a sealed token, lets a new manager find it, and checks three things: that the
// token inside was used for the refresh, that the sealed copy is gone from the settings, and that
// the next manager gets by with the secret store.
TEST_F(DeviceTokenTest, ATokenSealedTheOldWayIsReadOnceAndMovedToTheSecretStore) {
    struct Case {
        const char* name;
        std::optional<std::string> saltSetting;
        // The text that is hashed into the key: the bundle identifier directly followed by the
        // salt, which the settings can replace.
        std::string keyMaterial;
    };
    const Case cases[] = {
        {"built-in salt", std::nullopt, "com.vextilQZX_MORVANT_PLEK_BUDO_W93"},
        {"salt from the settings", "another-salt", "com.vextilanother-salt"},
    };
    // Gets a real pair from the server, so that the token sealed below is one it will accept.
    ASSERT_TRUE(getToken().ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The latest refresh token, still good at the server, as an earlier version left it.
        ASSERT_TRUE(storedRefreshToken());
        std::string oldToken = *storedRefreshToken();
        // Leaves the sealed copy as the one source of a refresh token.
        secrets.secrets.clear();
        if (c.saltSetting) store.set(DeviceAuthManager::sealingSaltKey, SettingValue(*c.saltSetting));
        store.set(DeviceAuthManager::legacyRefreshTokenKey, SettingValue(sealTheOldWay(oldToken, c.keyMaterial)));
        // The sealed token is restored together with an expiry; without this number it would be
        // left alone.
        store.set(DeviceAuthManager::tokenExpiryKey, SettingValue(scheduler.wallTime().count() + 3600));

        manager = make();
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(0));
        EXPECT_TRUE(store.isStored(DeviceAuthManager::legacyRefreshTokenKey)); // untouched until first use
        size_t refreshes = server.requestCount(refreshPath), tokens = server.requestCount(tokenPath);
        ASSERT_TRUE(getToken().ok());
        auto sent = server.requests(refreshPath);
        ASSERT_EQ(sent.size(), refreshes + 1);
        // The body must hold the very token that was sealed, which shows that the box was opened
        // with the right key.
        EXPECT_EQ(bodyOf(sent.back()), Json({{"refresh_token", oldToken}}));
        EXPECT_EQ(server.requestCount(tokenPath), tokens);
        EXPECT_FALSE(store.isStored(DeviceAuthManager::legacyRefreshTokenKey));
        // The secret store now holds the rotated token; a new process reads it from there.
        ASSERT_TRUE(storedRefreshToken());
        // The refresh brought a new refresh token, and it is this one, not the opened old one,
        // that must be stored in the end.
        EXPECT_NE(storedRefreshToken(), oldToken);
        std::string moved = *storedRefreshToken();
        manager = make();
        ASSERT_TRUE(getToken().ok());
        EXPECT_EQ(bodyOf(server.requests(refreshPath).back()), Json({{"refresh_token", moved}}));
        EXPECT_EQ(server.requestCount(tokenPath), tokens);
        // Removes the salt again, so that a case added behind this one starts with the built-in
        // value.
        store.removeObject(DeviceAuthManager::sealingSaltKey);
    }
}

TEST_F(DeviceTokenTest, ALegacySealThatCannotBeOpenedIsClearedAtFirstUseAndNewTokensAreRequested) {
    Bytes good = sealTheOldWay("refresh-old", "com.vextilQZX_MORVANT_PLEK_BUDO_W93");
    Bytes tampered = good;
    // The ciphertext starts at index 12, so index 14 is its third byte. One flipped bit there
    // makes the tag check fail.
    tampered[14] ^= 0x01;
    // This box opens without error and fails afterwards, because its content is not valid UTF-8.
    Bytes notUtf8 = sealTheOldWay("\xff\xfe", "com.vextilQZX_MORVANT_PLEK_BUDO_W93");
    struct Case {
        const char* name;
        Bytes box;
        std::string bundle;
    };
    // A nonce and a tag alone take 12 + 16 = 28 bytes, so 20 cannot be a box. In the last case the
    // box is intact, but the bundle identifier is part of the key, so another one cannot open it.
    std::vector<Case> cases = {
        {"shorter than a box", Bytes(20, 0x42), "com.vextil"},
        {"tampered", tampered, "com.vextil"},
        {"not UTF-8", notUtf8, "com.vextil"},
        {"sealed under another bundle id", good, "org.other.app"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.set(DeviceAuthManager::legacyRefreshTokenKey, SettingValue(c.box));
        // Completes the pair with a numeric expiry, so that the manager does try to open the box.
        store.set(DeviceAuthManager::tokenExpiryKey, SettingValue(2.0e9));
        manager = make(c.bundle);
        size_t refreshes = server.requestCount(refreshPath), tokens = server.requestCount(tokenPath);
        ASSERT_TRUE(getToken().ok());
        EXPECT_FALSE(store.isStored(DeviceAuthManager::legacyRefreshTokenKey));
        // With nothing to refresh with, no refresh is attempted, and one request for new tokens
        // follows.
        EXPECT_EQ(server.requestCount(refreshPath), refreshes);
        EXPECT_EQ(server.requestCount(tokenPath), tokens + 1);
        // The new pair has just been stored; it is removed so that the next case has the box alone
        // to go by.
        secrets.secrets.clear();
    }
}

// A refresh token and its expiry count only together. The three parts leave out the expiry, then
// the refresh token, and last give a sealed token with an expiry that is text instead of a number.
// No part leads to a refresh, so the token requests rise from 1 to 4.
TEST_F(DeviceTokenTest, HalfAStoredPairRestoresNothingAndRemovesNothing) {
    ASSERT_TRUE(getToken().ok());
    store.removeObject(DeviceAuthManager::tokenExpiryKey);
    manager = make();
    ASSERT_TRUE(getToken().ok());
    EXPECT_EQ(server.requestCount(refreshPath), 0u);
    EXPECT_EQ(server.requestCount(tokenPath), 2u);

    secrets.secrets.clear();
    store.set(DeviceAuthManager::tokenExpiryKey, SettingValue(2.0e9));
    manager = make();
    ASSERT_TRUE(getToken().ok());
    EXPECT_EQ(server.requestCount(refreshPath), 0u);
    EXPECT_EQ(server.requestCount(tokenPath), 3u);

    secrets.secrets.clear();
    Bytes legacy = sealTheOldWay("refresh-old", "com.vextilQZX_MORVANT_PLEK_BUDO_W93");
    store.set(DeviceAuthManager::legacyRefreshTokenKey, SettingValue(legacy));
    store.set(DeviceAuthManager::tokenExpiryKey, SettingValue(std::string("soon")));
    manager = make();
    secrets.acceptsStores = false; // so that the new pair does not replace what is checked
    ASSERT_TRUE(getToken().ok());
    // A box that was not tried stays where it is, unlike one that was tried and could not be
    // opened.
    EXPECT_EQ(store.data(DeviceAuthManager::legacyRefreshTokenKey), legacy);
    EXPECT_EQ(server.requestCount(refreshPath), 0u);
    EXPECT_EQ(server.requestCount(tokenPath), 4u);
}

TEST_F(DeviceTokenTest, ARefusedRefreshKeepsTheStoredPairUntilNewTokensReplaceIt) {
    ASSERT_TRUE(getToken().ok());
    // Without an access token in memory the manager must refresh; that is refused, and the request
    // for new tokens behind it fails as well.
    manager = make();
    server.injectFault(refreshPath, answer(401, R"({"error":"expired"})"));
    server.injectFault(tokenPath, answer(503, R"({"error":"maintenance"})"));
    auto before = storedRefreshToken();
    auto expiry = store.number(DeviceAuthManager::tokenExpiryKey);
    auto token = getToken();
    ASSERT_FALSE(token.ok());
    // The caller gets the error of the last attempt, the request for new tokens, and not that of
    // the refresh.
    EXPECT_EQ(token.error().description(), "Authentication error: maintenance");
    // A failed renewal does not cost the stored pair, which is still there for a later attempt.
    EXPECT_EQ(storedRefreshToken(), before);
    EXPECT_EQ(store.number(DeviceAuthManager::tokenExpiryKey), expiry);
}

TEST_F(DeviceTokenTest, AStoreThatFailsLeavesThePreviousPairWhileTheNewTokensServe) {
    ASSERT_TRUE(getToken().ok());
    auto before = storedRefreshToken();
    auto expiry = store.number(DeviceAuthManager::tokenExpiryKey);
    secrets.acceptsStores = false;
    // Moves the clock to the expiry of the token in memory, so that the next call has to fetch
    // another one while the secret store refuses it.
    scheduler.advance(Seconds(3600));
    auto token = getToken();
    ASSERT_TRUE(token.ok());
    EXPECT_TRUE(server.isIssuedAccessToken(token.value()));
    EXPECT_EQ(storedRefreshToken(), before);
    // The expiry stays with the refresh token it belongs to: writing the new one although the
    // token was not stored would join two different pairs.
    EXPECT_EQ(store.number(DeviceAuthManager::tokenExpiryKey), expiry);
}

} // namespace
} // namespace vextil
