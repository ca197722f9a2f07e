/*
 * Exercises sealed boxes and the two secret stores built around them, using fakes for settings,
 * keyring and time. Stores answer through callbacks that the scheduler delivers, so the fixtures'
 * helpers start a call, run the scheduler until idle and hand back the result as a plain value.
 * The sealed store writes boxes into a key-value store under a key it asks for on each use. The
 * preferred store puts the keyring first, falls back to the sealed store and moves secrets across
 * when the keyring answers again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "fakes/FakeSecretStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "services/PreferredSecretStore.h"
#include "services/SealedSecretStore.h"
#include "services/TokenSeal.h"

namespace vextil {
namespace {

using Outcome = SecretStore::Outcome;

// Fills the whole key with one byte value, so equal arguments give equal keys and a test can take
// a key away and later bring the same one back.
TokenSeal::Key keyOf(uint8_t fill) {
    TokenSeal::Key key;
    key.fill(fill);
    return key;
}

TEST(TokenSealTest, ABoxOpensOnlyWithItsKeyAndEverySealHasAFreshNonce) {
    auto key = keyOf(1);
    auto box = TokenSeal::seal(key, "refresh-token");
    ASSERT_TRUE(box);
    // The sealed text is as long as the plain text: "refresh-token" has 13 characters, and the
    // nonce and tag come on top.
    EXPECT_EQ(box->size(), TokenSeal::nonceLength + 13 + TokenSeal::tagLength);
    EXPECT_EQ(std::string(box->begin(), box->end()).find("refresh-token"), std::string::npos);
    EXPECT_EQ(TokenSeal::open(key, *box), "refresh-token");
    EXPECT_FALSE(TokenSeal::open(keyOf(2), *box));
    // Key and text are the same as before, so only a new nonce can make the two boxes differ.
    EXPECT_NE(TokenSeal::seal(key, "refresh-token"), box);
    Bytes forged = *box;
    // Flips one bit just past the nonce, which must be enough for the whole box to be refused.
    forged[TokenSeal::nonceLength] ^= 1;
    EXPECT_FALSE(TokenSeal::open(key, forged));
    EXPECT_FALSE(TokenSeal::open(key, Bytes(27, 0)));
}

class SealedSecretStoreTest : public ::testing::Test {
protected:
    fakes::ManualScheduler scheduler;
    fakes::InMemoryKeyValueStore settings;
    std::optional<TokenSeal::Key> installationKey = keyOf(7);
    // The key is fetched through a callback instead of being handed over once, so a test can
    // change or reset installationKey between two calls on the same store.
    SealedSecretStore store{settings, scheduler, [this] { return installationKey; }};

    SecretStore::Lookup lookup(const std::string& name) {
        std::optional<SecretStore::Lookup> result;
        store.lookup(name, [&](SecretStore::Lookup l) { result = std::move(l); });
        EXPECT_FALSE(result); // never inside the call
        scheduler.runUntilIdle();
        return result.value_or(SecretStore::Lookup{Outcome::Unavailable, "no answer"});
    }
    // The callback writes to a local variable, so it has to run before runUntilIdle returns. A
    // callback that never came counts as a failed store.
    bool put(const std::string& name, const std::string& secret) {
        std::optional<bool> result;
        store.store(name, "label", secret, [&](bool ok) { result = ok; });
        scheduler.runUntilIdle();
        return result.value_or(false);
    }
};

TEST_F(SealedSecretStoreTest, SecretsAreSealedWithTheInstallationKeyNeverABuiltInOne) {
    ASSERT_TRUE(put("com.vextil.jwt.refreshToken", "refresh-1"));
    // Reads the settings directly, past the store, to see what was really written; the entry's
    // name is the secret's name plus ".sealed".
    auto box = settings.data("com.vextil.jwt.refreshToken.sealed");
    ASSERT_TRUE(box);
    EXPECT_EQ(TokenSeal::open(*installationKey, *box), "refresh-1");
    EXPECT_FALSE(TokenSeal::open(TokenSeal::digestKey("com.vextilQZX_MORVANT_PLEK_BUDO_W93"), *box));
    auto found = lookup("com.vextil.jwt.refreshToken");
    EXPECT_EQ(found.outcome, Outcome::Found);
    EXPECT_EQ(found.secret, "refresh-1");
}

TEST_F(SealedSecretStoreTest, WithoutAKeyNothingIsStoredOrRead) {
    ASSERT_TRUE(put("name", "before"));
    // A missing key gives Unavailable, not NotFound, so a caller can tell "cannot read now" from
    // "nothing there". Reading "before" once the key is back shows that neither the failed put nor
    // the failed lookup touched the box.
    installationKey.reset();
    EXPECT_FALSE(put("name", "after"));
    EXPECT_EQ(lookup("name").outcome, Outcome::Unavailable);
    installationKey = keyOf(7);
    EXPECT_EQ(lookup("name").secret, "before");
}

TEST_F(SealedSecretStoreTest, ABoxTheKeyDoesNotOpenIsRemovedAndReadsAsNothing) {
    ASSERT_TRUE(put("name", "secret"));
    installationKey = keyOf(8); // the key file was replaced
    EXPECT_EQ(lookup("name").outcome, Outcome::NotFound);
    // The lookup itself removed the box. This differs from the missing key above, where the box
    // stays.
    EXPECT_FALSE(settings.isStored("name.sealed"));
}

// Both fakes run on one scheduler, so a single run until idle carries a call through the keyring
// and on to the sealed store.
class PreferredSecretStoreTest : public ::testing::Test {
protected:
    fakes::ManualScheduler scheduler;
    fakes::FakeSecretStore keyring{scheduler};
    fakes::FakeSecretStore sealed{scheduler};
    PreferredSecretStore store{keyring, sealed};

    SecretStore::Lookup lookup() {
        std::optional<SecretStore::Lookup> result;
        store.lookup("token", [&](SecretStore::Lookup l) { result = std::move(l); });
        scheduler.runUntilIdle();
        return result.value_or(SecretStore::Lookup{Outcome::Unavailable, "no answer"});
    }
    bool put(const std::string& secret) {
        std::optional<bool> result;
        store.store("token", "label", secret, [&](bool ok) { result = ok; });
        scheduler.runUntilIdle();
        return result.value_or(false);
    }
};

TEST_F(PreferredSecretStoreTest, TheKeyringHoldsTheSecretWhenItAnswersAndNoCopyIsLeftBehind) {
    // An older copy is planted in the fallback, because a successful store in the keyring must
    // also remove it; otherwise the old secret could come back when the keyring is away.
    sealed.secrets["token"] = "stale";
    ASSERT_TRUE(put("fresh"));
    EXPECT_EQ(keyring.secrets["token"], "fresh");
    EXPECT_FALSE(sealed.secrets.count("token"));
    EXPECT_EQ(lookup().secret, "fresh");
}

TEST_F(PreferredSecretStoreTest, WithoutAKeyringTheSealedStoreServes) {
    // The keyring can fail in two ways: it does not answer at all, or it answers but refuses to
    // store. In the second case the lookup must still reach the sealed copy behind an empty
    // keyring.
    struct Case {
        const char* name;
        bool available, acceptsStores;
    };
    for (Case c : {Case{"no Secret Service", false, true}, Case{"refused to store", true, false}}) {
        SCOPED_TRACE(c.name);
        // The fakes outlive one round of the loop, so without clearing them the second case could
        // find the first one's secret.
        keyring.secrets.clear();
        sealed.secrets.clear();
        keyring.available = c.available;
        keyring.acceptsStores = c.acceptsStores;
        ASSERT_TRUE(put("fresh"));
        EXPECT_EQ(sealed.secrets["token"], "fresh");
        EXPECT_FALSE(keyring.secrets.count("token"));
        auto found = lookup();
        EXPECT_EQ(found.outcome, Outcome::Found);
        EXPECT_EQ(found.secret, "fresh");
    }
}

TEST_F(PreferredSecretStoreTest, ASecretSealedWhileThereWasNoKeyringMovesToItOnceItAnswers) {
    sealed.secrets["token"] = "sealed-earlier";
    // One lookup does three things: it returns the sealed secret, writes it to the keyring and
    // removes the sealed copy.
    auto found = lookup();
    EXPECT_EQ(found.outcome, Outcome::Found);
    EXPECT_EQ(found.secret, "sealed-earlier");
    EXPECT_EQ(keyring.secrets["token"], "sealed-earlier");
    EXPECT_FALSE(sealed.secrets.count("token"));
}

TEST_F(PreferredSecretStoreTest, NothingInEitherStoreReadsAsNotFoundAndRemoveClearsBoth) {
    EXPECT_EQ(lookup().outcome, Outcome::NotFound);
    keyring.available = false;
    sealed.available = false;
    EXPECT_EQ(lookup().outcome, Outcome::Unavailable);
    keyring.available = sealed.available = true;
    // The two stores hold different values, and remove must clear both, or a later lookup would
    // find the one left over.
    keyring.secrets["token"] = "a";
    sealed.secrets["token"] = "b";
    std::optional<bool> removed;
    store.remove("token", [&](bool ok) { removed = ok; });
    scheduler.runUntilIdle();
    EXPECT_EQ(removed, true);
    EXPECT_TRUE(keyring.secrets.empty());
    EXPECT_TRUE(sealed.secrets.empty());
}

} // namespace
} // namespace vextil
