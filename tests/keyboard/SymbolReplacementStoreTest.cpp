/*
 * Checks how the list of symbol pairs is seeded, edited, saved and announced, with settings and a
 * clock that the tests control. A saved list goes to the settings as records and to observers as a
 * trigger index. Edits through add, update and remove are saved within the call, while
 * setReplacements waits for the debounce interval, so its tests move the clock before they read
 * the settings. The last fixture types into a fake field and follows a pair from the list to the
 * text.
 */
#include "keyboard/SymbolReplacementStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/NotificationCenter.h"
#include "HubFixture.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/SymbolMappingLoader.h"
#include "model/RecordListCodec.h"

namespace vextil {
namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each pair gets a fresh id, so two pairs with the same symbol are still different records.
SymbolReplacement userPair(std::string symbol, std::string replacement) {
    return SymbolReplacement(Uuid::random(), std::move(symbol), std::move(replacement));
}

class SymbolReplacementStoreTest : public ::testing::Test {
protected:
    SymbolReplacementStoreTest() {
        // Delivery on the poster's thread lets a test read the counter and the index right after
        // the call that caused the announcement.
        token = center.observe(symbolReplacementsDidChangeNotification, Delivery::PosterThread,
                               [this](const Notification& n) {
                                   ++announcements;
                                   if (auto m = n.get<SymbolMappings>(symbolMappingsKey)) announced = *m;
                               });
    }
    // The store is returned by pointer so that a test can end its life early and open another on
    // the same settings.
    std::unique_ptr<SymbolReplacementStore> open(bool skipSeeding = false, double debounce = 0.3) {
        return std::make_unique<SymbolReplacementStore>(defaults, center, scheduler, skipSeeding,
                                                        Seconds(debounce));
    }
    std::optional<Bytes> stored() const { return defaults.data(SymbolReplacementStore::storageKey); }
    // Something must be stored before this is called, since the optional is dereferenced
    // unchecked. Elements that do not decode are not in the result.
    std::vector<SymbolReplacement> storedPairs() const {
        return decodeRecordList<SymbolReplacement>(*stored()).records;
    }
    void store(const std::vector<SymbolReplacement>& pairs) {
        defaults.set(SymbolReplacementStore::storageKey, encodeRecordList(pairs));
    }

    // The center, settings and scheduler are declared before the token, so they outlive it when
    // the fixture is destroyed.
    NotificationCenter center;
    fakes::InMemoryKeyValueStore defaults;
    fakes::ManualScheduler scheduler;
    ObserverToken token;
    int announcements = 0;
    std::optional<SymbolMappings> announced;
};

// The 14 triggers lead to eight different replacements, matching the eight default pairs, because
// one pair can list several triggers. Small and capital letters are separate keys, as the two
// ruble triggers show. The bar in the greeting marks where the caret goes.
const SymbolMappings defaultIndex = {
    {">>", "\u2192"}, {"->", "\u2192"}, {"=>", "\u2192"},
    {"<<", "\u2190"}, {"<-", "\u2190"}, {"<=", "\u2190"},
    {".^", "\u2022"},
    {"\u0440-", "\u20BD"}, {"\u0420-", "\u20BD"},
    {"0^", "\u00B0"}, {"2^", "\u00B2"}, {"3^", "\u00B3"},
    {"\u0437\u0437", "Здравствуйте, |!"}, {"pp", "Здравствуйте, |!"},
};

TEST_F(SymbolReplacementStoreTest, FirstStartSeedsTheDefaultsAndAnnouncesFourteenTriggers) {
    // Seeds and announces without any store object, so the defaults work before a list is opened
    // for editing.
    ensureSymbolReplacements(defaults, center);
    ASSERT_TRUE(stored());
    EXPECT_EQ(storedPairs().size(), 8u);
    EXPECT_EQ(announced, defaultIndex);
    EXPECT_EQ(loadSymbolMappings(defaults), defaultIndex);
    EXPECT_EQ(SymbolReplacementStore::defaultReplacements()[7].replacement, "Здравствуйте, |!");
}

TEST_F(SymbolReplacementStoreTest, SeedingLeavesAnythingStoredAlone) {
    // What counts is that something is stored, not whether it can be read: an emptied list, plain
    // text and a broken record all prevent seeding.
    for (const std::string& kept : {std::string("[]"), std::string("not json"), std::string("[{\"id\":1}]")}) {
        defaults.set(SymbolReplacementStore::storageKey, bytesOf(kept));
        ensureSymbolReplacements(defaults, center);
        auto store = open();
        store.reset();
        EXPECT_EQ(stored(), bytesOf(kept)) << kept;
    }
    EXPECT_EQ(announcements, 0);
}

TEST_F(SymbolReplacementStoreTest, DeletedDefaultsDoNotComeBackWhenTheWindowOpensAgain) {
    {
        auto store = open();
        ASSERT_EQ(store->replacements().size(), 8u);
        // The indices refer to the list as it was before the call, so all eight defaults go at
        // once.
        store->remove(std::set<size_t>{0, 1, 2, 3, 4, 5, 6, 7});
        store->add(userPair("(c)", "\u00A9"));
    }
    auto reopened = open();
    ASSERT_EQ(reopened->replacements().size(), 1u);
    EXPECT_EQ(reopened->replacements()[0].symbol, "(c)");
    // Deleted defaults stay known as missing, so they can be offered again without being put back
    // unasked.
    EXPECT_EQ(reopened->missingDefaultReplacements().size(), 8u);
}

TEST_F(SymbolReplacementStoreTest, StoreOnAnEmptySettingsStoreHoldsExactlyTheDefaults) {
    auto store = open();
    EXPECT_EQ(store->replacements().size(), 8u);
    EXPECT_EQ(storedPairs().size(), 8u);
    EXPECT_EQ(store->triggerIndex(), defaultIndex);
    EXPECT_EQ(announced, defaultIndex);
    EXPECT_TRUE(store->missingDefaultReplacements().empty());

    // Separate settings are needed, because opening the first store has already seeded the shared
    // ones.
    auto unseeded = std::make_unique<fakes::InMemoryKeyValueStore>();
    SymbolReplacementStore skipping(*unseeded, center, scheduler, true);
    EXPECT_TRUE(skipping.replacements().empty());
    EXPECT_FALSE(unseeded->isStored(SymbolReplacementStore::storageKey));
}

TEST_F(SymbolReplacementStoreTest, TriggerIndexTrimsSpacesAndTabsAndTheLaterPairWins) {
    // The first pair gives two triggers, "(c)" and "(r)", and the last pair then takes "(r)" over.
    // A line break in a replacement is kept, since spaces and tabs alone are trimmed. A pair whose
    // symbol or replacement is blank after trimming gives no entry.
    auto index = buildSymbolMappings({
        userPair("  (c)  (r) ", "\t\u00A9 "),
        userPair("tm", "line\n"),
        userPair("   ", "x"),
        userPair("blank", " \t"),
        userPair("(r)", "\u00AE"),
    });
    EXPECT_EQ(index, (SymbolMappings{{"(c)", "\u00A9"}, {"(r)", "\u00AE"}, {"tm", "line\n"}}));

    auto store = open(true, 0);
    store->add(userPair(" -- ", " \u2014 "));
    // Trimming applies to the index; the record keeps the spaces the user typed.
    EXPECT_EQ(storedPairs()[0].replacement, " \u2014 ");
    EXPECT_EQ(announced, (SymbolMappings{{"--", "\u2014"}}));
}

TEST_F(SymbolReplacementStoreTest, UnreadableRecordsAreKeptStoredUntilTheUserChangesTheList) {
    auto good = userPair("(c)", "\u00A9");
    std::string mixed = "[" + good.toJson().dump() + ",{\"id\":\"broken\"}]";
    defaults.set(SymbolReplacementStore::storageKey, bytesOf(mixed));
    // Taken after the test's own write, so any further write comes from opening or reading the
    // list.
    int writes = defaults.writeCount();

    auto store = open();
    ASSERT_EQ(store->replacements().size(), 1u);
    EXPECT_EQ(store->replacements()[0].symbol, "(c)");
    EXPECT_EQ(loadSymbolMappings(defaults), (SymbolMappings{{"(c)", "\u00A9"}}));
    EXPECT_EQ(defaults.writeCount(), writes);
    EXPECT_EQ(stored(), bytesOf(mixed));

    store->add(userPair("tm", "\u2122"));
    EXPECT_EQ(storedPairs().size(), 2u);
}

TEST_F(SymbolReplacementStoreTest, EditsByIdSaveOnlyWhenTheIdIsListed) {
    auto store = open();
    int writes = defaults.writeCount();
    // An unknown id changes nothing and must not cost a write either.
    EXPECT_FALSE(store->remove(Uuid::random()));
    EXPECT_FALSE(store->update(userPair("x", "y")));
    EXPECT_EQ(defaults.writeCount(), writes);

    // The copy keeps its id, and update finds the listed pair by that id, not by its symbol.
    auto arrow = store->replacements()[0];
    arrow.replacement = "\u21D2";
    EXPECT_TRUE(store->update(arrow));
    EXPECT_EQ(storedPairs()[0].replacement, "\u21D2");
    EXPECT_EQ(announced->at("->"), "\u21D2");
    EXPECT_TRUE(store->remove(arrow.id));
    EXPECT_EQ(storedPairs().size(), 7u);
    EXPECT_EQ(announced->count("->"), 0u);
}

TEST_F(SymbolReplacementStoreTest, RestoreMissingDefaultsAppendsThemInTableOrder) {
    auto user = userPair("(c)", "\u00A9");
    const auto& all = SymbolReplacementStore::defaultReplacements();
    // Stored before the list is opened. The local variable on the next line then hides this
    // helper.
    store({all[5], user, all[1]});
    auto store = open();
    ASSERT_EQ(store->replacements().size(), 3u);  // some defaults listed: nothing appended

    // Defaults 5 and 1 are listed, so 0, 2, 3, 4, 6 and 7 are missing, in that order.
    auto missing = store->missingDefaultReplacements();
    ASSERT_EQ(missing.size(), 6u);
    EXPECT_EQ(missing[0].id, all[0].id);
    EXPECT_EQ(missing[1].id, all[2].id);
    EXPECT_EQ(store->restoreMissingDefaults(), 6u);
    EXPECT_EQ(storedPairs().size(), 9u);
    // The three listed pairs keep places 0 to 2, so the first restored default lands at 3.
    EXPECT_EQ(storedPairs()[3].id, all[0].id);
    int writes = defaults.writeCount();
    EXPECT_EQ(store->restoreMissingDefaults(), 0u);
    EXPECT_EQ(defaults.writeCount(), writes);
}

TEST_F(SymbolReplacementStoreTest, DirectEditsAreSavedOnceAfterTheDebounce) {
    auto store = open();
    int writes = defaults.writeCount();
    auto list = store->replacements();
    list[0].replacement = "A";
    store->setReplacements(list);
    list[0].replacement = "B";
    // The second edit comes while the first is still waiting, and one save covers both with the
    // later text. At 0.29 s nothing is written; at 0.31 s the 0.3 s interval is over.
    store->setReplacements(list);
    scheduler.advance(Seconds(0.29));
    EXPECT_EQ(defaults.writeCount(), writes);
    scheduler.advance(Seconds(0.02));
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    EXPECT_EQ(storedPairs()[0].replacement, "B");
}

TEST_F(SymbolReplacementStoreTest, PendingDirectEditIsSavedWhenTheStoreGoesAwayOrIsFlushed) {
    auto store = open();
    auto list = store->replacements();
    list[0].replacement = "A";
    store->setReplacements(list);
    store->flushPendingSave();
    EXPECT_EQ(storedPairs()[0].replacement, "A");

    list[0].replacement = "B";
    store->setReplacements(list);
    // Destroying the store saves the waiting edit at once, so closing the list within the interval
    // loses nothing.
    store.reset();
    EXPECT_EQ(storedPairs()[0].replacement, "B");
    scheduler.runAll();  // the cancelled save does not run on a dead store
    EXPECT_EQ(storedPairs()[0].replacement, "B");
}

TEST_F(SymbolReplacementStoreTest, ZeroIntervalSavesEveryDirectEditAtOnce) {
    auto store = open(false, 0);
    auto list = store->replacements();
    list.push_back(userPair("tm", "\u2122"));
    store->setReplacements(list);
    EXPECT_EQ(storedPairs().size(), 9u);
    // With a zero interval the save happens within the call and leaves no task behind.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

} // namespace
} // namespace vextil

// Through the keyboard hub on the fake platform: the hub learns the pairs
// from the store's announcement and replaces a trigger on Space.
namespace vextil {
namespace {

// The platform is declared first because the store works on its settings, center and scheduler and
// must be destroyed before it.
class SymbolPairsThroughTheHub : public ::testing::Test {
protected:
    testing::FakePlatform p;
    SymbolReplacementStore store{p.defaults, p.center, p.scheduler};
};

TEST_F(SymbolPairsThroughTheHub, DefaultTriggersBecomeTheirSymbolsOnSpace) {
    // Lets the work waiting from start-up run before the first key is typed.
    p.scheduler.runUntilIdle();
    // Each trigger is followed by a space, which sets off the replacement and stays in the text.
    // Words that match no trigger pass unchanged.
    p.desktop->type("a -> b <= c 2^ ");
    p.settle();
    EXPECT_EQ(p.field.text(), "a \u2192 b \u2190 c \u00B2 ");
}

TEST_F(SymbolPairsThroughTheHub, CaretEndsAtTheMarkerOfTheReplacement) {
    p.scheduler.runUntilIdle();
    p.desktop->type("pp ");
    p.settle();
    EXPECT_EQ(p.field.text(), "Здравствуйте, !");  // a marker adds no space
    // The greeting has 12 letters, then a comma and a space, so the caret stands at 14, before the
    // exclamation mark. The marker itself is not typed.
    EXPECT_EQ(p.field.caret(), 14u);
}

TEST_F(SymbolPairsThroughTheHub, EditedPairReachesTheHubAfterTheDebounce) {
    auto list = store.replacements();
    list.push_back(SymbolReplacement(Uuid::random(), "(c)", "\u00A9"));
    store.setReplacements(list);
    // The edit has to be saved and announced before typing starts, or the hub would not know the
    // new trigger yet.
    p.settle();
    p.desktop->type("(c) ");
    p.settle();
    EXPECT_EQ(p.field.text(), "\u00A9 ");
}

} // namespace
} // namespace vextil
