#include <gtest/gtest.h>

#include "fakes/TempDir.h"
#include "core/NotificationCenter.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "model/AppDefaults.h"
#include "model/JsonKeyValueStore.h"
#include "model/SettingsKeys.h"

using vextil::testing::TempDir;

using namespace vextil;

namespace {

TEST(AppDefaults, FirstStartStoresTheTwoMainSwitchesAndOnlyRegistersTranslation) {
    fakes::InMemoryKeyValueStore store;
    AppDefaults::registerDefaults(store);
    EXPECT_TRUE(store.isStored(SettingsKeys::autoReplacementEnabled));
    EXPECT_TRUE(store.isStored(SettingsKeys::listContinuationEnabled));
    EXPECT_TRUE(store.boolean(SettingsKeys::autoReplacementEnabled));
    EXPECT_TRUE(store.boolean(SettingsKeys::listContinuationEnabled));
    EXPECT_TRUE(store.boolean(SettingsKeys::translationEnabled));
    EXPECT_FALSE(store.isStored(SettingsKeys::translationEnabled));
    EXPECT_FALSE(store.boolean(SettingsKeys::betaChannelEnabled));
    EXPECT_FALSE(store.object(SettingsKeys::betaChannelEnabled));
    EXPECT_FALSE(store.object(SettingsKeys::caseSwitchHotkey));  // the handlers fall back to their defaults
}

TEST(AppDefaults, SwitchesTheUserTurnedOffStayOffAcrossRestarts) {
    TempDir temp;
    NotificationCenter center;
    {
        JsonKeyValueStore store(temp.path(), &center);
        AppDefaults::registerDefaults(store);
        store.set(SettingsKeys::autoReplacementEnabled, false);
        store.set(SettingsKeys::translationEnabled, false);
    }
    JsonKeyValueStore store(temp.path(), &center);
    AppDefaults::registerDefaults(store);
    EXPECT_FALSE(store.boolean(SettingsKeys::autoReplacementEnabled));
    EXPECT_FALSE(store.boolean(SettingsKeys::translationEnabled));
    EXPECT_TRUE(store.boolean(SettingsKeys::listContinuationEnabled));
}

TEST(AppDefaults, RemovedSwitchIsWrittenAgainAtTheNextStart) {
    fakes::InMemoryKeyValueStore store;
    AppDefaults::registerDefaults(store);
    store.set(SettingsKeys::listContinuationEnabled, std::nullopt);
    EXPECT_TRUE(store.boolean(SettingsKeys::listContinuationEnabled));  // the registered default
    fakes::InMemoryKeyValueStore nextRun;
    nextRun.set(SettingsKeys::autoReplacementEnabled, true);
    AppDefaults::registerDefaults(nextRun);
    EXPECT_TRUE(nextRun.isStored(SettingsKeys::listContinuationEnabled));
}

TEST(AppDefaults, SymbolSeedingRunsAfterTheSwitchesAreInPlace) {
    fakes::InMemoryKeyValueStore store;
    bool sawSwitches = false;
    AppDefaults::registerDefaults(store, [&](KeyValueStoreProtocol& s) {
        sawSwitches = s.boolean(SettingsKeys::translationEnabled) && s.boolean(SettingsKeys::autoReplacementEnabled);
    });
    EXPECT_TRUE(sawSwitches);
}

TEST(SettingsKeys, EachConstantEqualsItsName) {
    EXPECT_STREQ(SettingsKeys::autoReplacementEnabled, "autoReplacementEnabled");
    EXPECT_STREQ(SettingsKeys::symbolReplacements, "symbolReplacements");
    EXPECT_STREQ(SettingsKeys::betaChannelEnabled, "betaChannelEnabled");
}

} // namespace
