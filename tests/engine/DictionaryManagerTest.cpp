/*
 * Drives the dictionary manager, which decides whether typed text is English, Russian or neither,
 * first on small temporary lists and then on the shipped ones together with the auto-replacer. An
 * in-memory user dictionary and a manually run scheduler stand behind it, so a test decides when
 * queued work runs and can act in the middle of a reload. The usual path is to build a manager,
 * load, change something, drain the scheduler and query again. Counts of reload notices include
 * the first load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "engine/AutoReplacer.h"
#include "engine/DictionaryManager.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "fakes/TempDir.h"
#include "engine/UserDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

using testing::TempDir;
using PA = PrefixAnalysis;

// A user word store in memory whose read can run a hook once, to act while a
// reload is between its read and its swap.
class MemoryUserDictionary final : public UserDictionaryProtocol {
public:
    std::vector<std::string> words;
    mutable std::function<void()> afterNextRead;
    // Counts saves, additions and removals, even a removal that finds nothing, so a count of 0
    // shows that the manager never asked the store for a change.
    int writes = 0;

    std::vector<std::string> loadWords() const override {
        auto copy = words;
        // The copy is taken first, so whatever the hook changes is absent from the returned list
        // and the caller holds a stale snapshot. The exchange empties the hook before calling it,
        // so a read made from inside the hook does not run it again.
        if (auto hook = std::exchange(afterNextRead, nullptr)) hook();
        return copy;
    }
    Result<std::vector<std::string>> readWords() const override { return Result<std::vector<std::string>>::success(loadWords()); }
    Status<> saveWords(const std::vector<std::string>& w) override {
        words = w;
        ++writes;
        return Status<>::success({});
    }
    Status<> addWord(std::string_view w) override {
        // Duplicates and invalid words are not refused here; the tests that expect a single write
        // rely on the manager for that.
        words.push_back(normalize(w));
        ++writes;
        return Status<>::success({});
    }
    Status<> removeWord(std::string_view w) override {
        if (auto it = std::find(words.begin(), words.end(), normalize(w)); it != words.end()) words.erase(it);
        ++writes;
        return Status<>::success({});
    }
    std::string normalize(std::string_view w) const override { return UserDictionary::normalized(w); }
    bool isValid(std::string_view w) const override { return UserDictionary::valid(w); }
    int64_t localTimestamp() const override { return 0; }
    std::string currentHash() const override { return UserDictionary::hash(words); }
    void applyServerWords(std::vector<std::string> w, int64_t, Completion done, bool) override {
        words = std::move(w);
        if (done) done(Status<>::success({}));
    }
};

// Forwards to the manual scheduler but can claim to be off the main thread.
class ThreadedScheduler final : public Scheduler {
public:
    explicit ThreadedScheduler(fakes::ManualScheduler& inner) : inner_(inner) {}
    // While false, code that asks is told it runs on a background thread, though the test itself
    // stays on one thread. Posted work still lands in the manual scheduler.
    bool onMain = true;
    void postMain(Task t) override { inner_.postMain(std::move(t)); }
    TaskHandlePtr postMainAfter(Seconds d, Task t) override { return inner_.postMainAfter(d, std::move(t)); }
    TaskHandlePtr repeatMain(Seconds i, Task t) override { return inner_.repeatMain(i, std::move(t)); }
    void postBackground(Priority p, Task t) override { inner_.postBackground(p, std::move(t)); }
    TaskHandlePtr postBackgroundAfter(Priority p, Seconds d, Task t) override {
        return inner_.postBackgroundAfter(p, d, std::move(t));
    }
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& n) override { return inner_.makeSerialQueue(n); }
    bool isMainThread() const override { return onMain; }

private:
    fakes::ManualScheduler& inner_;
};

class DictionaryManagerTest : public ::testing::Test {
protected:
    // The lists mix plain words with lines that test the reader: padding and a capital in World,
    // an accented é, digits, a hyphen and a blank line. The user words cover both alphabets and a
    // leading apostrophe.
    void SetUp() override {
        TempDir::write(resources.path() / "Dictionaries" / "en.txt", "hello\nhelp\n World \nin\ncafé\nr2d2\nco-op\n\n");
        TempDir::write(resources.path() / "Dictionaries" / "ru.txt", "привет\nмир\nшт\nеж\nёж\nЁлка\n");
        words->words = {"zork", "вжух", "'bar"};
    }
    std::unique_ptr<DictionaryManager> make(std::vector<std::filesystem::path> dirs = {}) {
        DictionaryManager::Dependencies deps;
        deps.userDictionary = words;
        deps.scheduler = &threaded;
        deps.center = &center;
        deps.resourceDirs = dirs.empty() ? std::vector{resources.path()} : dirs;
        return std::make_unique<DictionaryManager>(deps);
    }

    // Members are destroyed in reverse order, so the observer token goes first and the schedulers
    // outlive the notification center that points to them. Reordering could leave a callback or
    // pointer aimed at a dead object.
    TempDir resources;
    fakes::ManualScheduler scheduler;
    ThreadedScheduler threaded{scheduler};
    NotificationCenter center{&threaded};
    std::shared_ptr<MemoryUserDictionary> words = std::make_shared<MemoryUserDictionary>();
    int reloads = 0;
    // Delivery on the posting thread counts a notice without waiting for the scheduler to run.
    ObserverToken token = center.observe(dictionariesDidReloadNotification, Delivery::PosterThread,
                                         [this](const Notification&) { ++reloads; });
};

// TooShort doubles as the answer of a manager without lists, even for a five-letter word. A user
// word added at this stage is dropped: nothing is written and it is not remembered.
TEST_F(DictionaryManagerTest, AnswersTooShortUntilLoaded) {
    auto manager = make();
    EXPECT_EQ(manager->analyzePrefix("hello"), PA::TooShort);
    EXPECT_EQ(manager->analyzeCompleteWord("hello"), PA::TooShort);
    EXPECT_FALSE(manager->hasPrefix("hel", KeyboardLayout::EnUS));
    manager->addUserWord("newword");
    EXPECT_EQ(words->writes, 0);
    EXPECT_FALSE(manager->isUserWord("newword"));
}

// A prefix needs three characters, counted as letters and not bytes: шт takes four bytes in UTF-8
// and is still too short. A complete word has no such minimum, so the same шт is OnlyRussian and
// only the empty text is TooShort.
TEST_F(DictionaryManagerTest, AnalysesPrefixesAndWords) {
    auto manager = make();
    manager->loadDictionaries();
    EXPECT_EQ(reloads, 1);
    struct Case {
        const char* text;
        PA prefix, word;
    } cases[] = {
        {"he", PA::TooShort, PA::None},        {"hel", PA::OnlyEnglish, PA::None},
        {"HELLO", PA::OnlyEnglish, PA::OnlyEnglish}, {"world", PA::OnlyEnglish, PA::OnlyEnglish},
        {"при", PA::OnlyRussian, PA::None},     {"Привет", PA::OnlyRussian, PA::OnlyRussian},
        {"ЁЛКА", PA::OnlyRussian, PA::OnlyRussian}, {"ёлк", PA::OnlyRussian, PA::None},
        {"шт", PA::TooShort, PA::OnlyRussian},  {"xyz", PA::None, PA::None},
        {"'hello", PA::None, PA::None},         {"1hel", PA::None, PA::None},
        {"caf", PA::OnlyEnglish, PA::None},     {"r2d2", PA::None, PA::None},
        {"co-op", PA::None, PA::None},          {"zor", PA::OnlyEnglish, PA::None},
        {"zork", PA::OnlyEnglish, PA::OnlyEnglish}, {"Вжух", PA::OnlyRussian, PA::OnlyRussian},
        {"h", PA::TooShort, PA::None},          {"", PA::TooShort, PA::TooShort},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager->analyzePrefix(c.text), c.prefix) << c.text;
        EXPECT_EQ(manager->analyzeCompleteWord(c.text), c.word) << c.text;
    }
    // "café" is a letters-only line: stored without é, found by its filter only as "café".
    EXPECT_EQ(manager->analyzeCompleteWord("café"), PA::None);
}

// Asking one language directly takes two letters where analyzePrefix wants three: "he" passes and
// "h" does not. User words count too, as вж and zork show.
TEST_F(DictionaryManagerTest, PerLanguageQueriesIgnoreFilters) {
    auto manager = make();
    manager->loadDictionaries();
    EXPECT_TRUE(manager->hasPrefix("he", KeyboardLayout::EnUS));
    EXPECT_FALSE(manager->hasPrefix("h", KeyboardLayout::EnUS));
    EXPECT_FALSE(manager->hasPrefix("he", KeyboardLayout::RuRU));
    EXPECT_TRUE(manager->hasPrefix("вж", KeyboardLayout::RuRU));
    EXPECT_TRUE(manager->isCompleteWord("мир", KeyboardLayout::RuRU));
    EXPECT_TRUE(manager->isCompleteWord("zork", KeyboardLayout::EnUS));
    EXPECT_FALSE(manager->isCompleteWord("", KeyboardLayout::EnUS));
    EXPECT_FALSE(manager->isCompleteWord("мир", KeyboardLayout::EnUS));
}

// Leading marks are skipped to find the first letter, so -мир is Russian. Text without a letter of
// either alphabet, such as éà, falls to English.
TEST_F(DictionaryManagerTest, SortsUserWordsByTheirFirstAlphabetLetter) {
    EXPECT_EQ(DictionaryManager::detectLanguage("'bar"), KeyboardLayout::EnUS);
    EXPECT_EQ(DictionaryManager::detectLanguage("-мир"), KeyboardLayout::RuRU);
    EXPECT_EQ(DictionaryManager::detectLanguage("'Ёж"), KeyboardLayout::RuRU);
    EXPECT_EQ(DictionaryManager::detectLanguage("éà"), KeyboardLayout::EnUS);
    EXPECT_EQ(DictionaryManager::detectLanguage("1x"), KeyboardLayout::EnUS);
    auto manager = make();
    manager->loadDictionaries();
    EXPECT_EQ(manager->getUserWords(), (std::vector<std::string>{"'bar", "zork", "вжух"}));
    EXPECT_TRUE(manager->hasPrefix("'ba", KeyboardLayout::EnUS));  // stored with its apostrophe
    EXPECT_TRUE(manager->isUserWord(" ZORK "));
}

// The mark is skipped only for choosing the language. It stays part of the text looked up and
// counts towards the three characters, so 'ba is long enough with two letters. These words are
// found because the user store holds them with their mark; 'hello, listed only without one, gives
// None.
TEST_F(DictionaryManagerTest, WordsWithALeadingApostropheOrHyphenAreLookedUpOnTheSideOfTheirFirstLetter) {
    words->words.push_back("-вжух");
    auto manager = make();
    manager->loadDictionaries();
    struct Case {
        const char* text;
        PA prefix, word;
    } cases[] = {
        {"'ba", PA::OnlyEnglish, PA::None}, {"'bar", PA::OnlyEnglish, PA::OnlyEnglish},
        {"'BAR", PA::OnlyEnglish, PA::OnlyEnglish}, {"-вж", PA::OnlyRussian, PA::None},
        {"-вжух", PA::OnlyRussian, PA::OnlyRussian}, {"'-'", PA::None, PA::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager->analyzePrefix(c.text), c.prefix) << c.text;
        EXPECT_EQ(manager->analyzeCompleteWord(c.text), c.word) << c.text;
    }
}

TEST_F(DictionaryManagerTest, AddsUserWordsOnceAndOnlyValidOnes) {
    auto manager = make();
    manager->loadDictionaries();
    // Trimmed and lowercased before it is stored, and usable at once: the lookup below succeeds
    // without running the scheduler.
    manager->addUserWord("  Квазар ");
    EXPECT_EQ(words->writes, 1);
    EXPECT_EQ(words->words.back(), "квазар");
    EXPECT_EQ(manager->analyzeCompleteWord("квазар"), PA::OnlyRussian);
    // The first is a duplicate once its case is folded, the next contains a space and the last an
    // exclamation mark. None of them reaches the store.
    manager->addUserWord("КВАЗАР");
    manager->addUserWord("not valid");
    manager->addUserWord("x!");
    EXPECT_EQ(words->writes, 1);
}

TEST_F(DictionaryManagerTest, RemovedWordIsForgottenAfterTheMainThreadRebuild) {
    auto manager = make();
    manager->loadDictionaries();
    manager->removeUserWord("nothing");
    EXPECT_EQ(words->writes, 0);
    // Removal takes effect in two steps. The user word set drops the word right away, but
    // complete-word answers still find it until the queued rebuild has run.
    manager->removeUserWord("Zork");
    EXPECT_FALSE(manager->isUserWord("zork"));
    EXPECT_EQ(manager->analyzeCompleteWord("zork"), PA::OnlyEnglish);  // tries cannot forget yet
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->analyzeCompleteWord("zork"), PA::None);
    EXPECT_EQ(manager->analyzePrefix("zor"), PA::None);
    EXPECT_EQ(reloads, 2);
}

// The first reload reads the list without "late", then the hook adds it and asks again, and a
// second pass picks it up. If the request were merged into the running reload, the stale snapshot
// would win and the word would be missing.
TEST_F(DictionaryManagerTest, ReloadRequestedWhileOneRunsRunsAgain) {
    auto manager = make();
    manager->loadDictionaries();
    words->afterNextRead = [&] {
        words->words.push_back("late");  // another writer changes the file after our read
        manager->reloadUserDictionary();
    };
    manager->reloadUserDictionary();
    EXPECT_TRUE(manager->isReloading());
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->isReloading());
    EXPECT_TRUE(manager->isUserWord("late"));
    EXPECT_EQ(manager->analyzeCompleteWord("late"), PA::OnlyEnglish);
    EXPECT_EQ(reloads, 3);
}

// The word is added after the snapshot was taken, so swapping in that snapshot alone would lose
// it. Changes made between the read and the swap must be carried over.
TEST_F(DictionaryManagerTest, WordAddedDuringAReloadIsNotLost) {
    auto manager = make();
    manager->loadDictionaries();
    words->afterNextRead = [&] { manager->addUserWord("fresh"); };
    manager->reloadUserDictionary();
    scheduler.runUntilIdle();
    EXPECT_TRUE(manager->isUserWord("fresh"));
    EXPECT_EQ(manager->analyzeCompleteWord("fresh"), PA::OnlyEnglish);
}

// The mirror case: the snapshot still contains zork, and swapping it in unchanged would bring the
// removed word back.
TEST_F(DictionaryManagerTest, WordRemovedDuringAReloadIsNotResurrected) {
    auto manager = make();
    manager->loadDictionaries();
    words->afterNextRead = [&] { manager->removeUserWord("zork"); };
    manager->reloadUserDictionary();
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->isUserWord("zork"));
    EXPECT_EQ(manager->analyzeCompleteWord("zork"), PA::None);
}

TEST_F(DictionaryManagerTest, ReloadDictionariesAnnouncesTwiceAndKeepsAnswers) {
    auto manager = make();
    manager->loadDictionaries();
    words->words.push_back("again");
    manager->reloadDictionaries();
    // One notice from the first load and two from this call, all without running the scheduler, so
    // the reload is finished when it returns.
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(manager->analyzeCompleteWord("again"), PA::OnlyEnglish);
    EXPECT_EQ(manager->analyzeCompleteWord("hello"), PA::OnlyEnglish);
}

TEST_F(DictionaryManagerTest, AnnouncesOnTheMainThreadWhenLoadedInTheBackground) {
    auto manager = make();
    int answered = 0;
    // Queries the manager from inside the notice, which checks that the new lists already answer
    // by the time observers are told. An announcement before the lists were in place would leave
    // the count at 0.
    ObserverToken probe = center.observe(dictionariesDidReloadNotification, Delivery::PosterThread,
                                         [&](const Notification&) {
                                             answered += manager->analyzePrefix("hel") == PA::OnlyEnglish;
                                         });
    // Loading under this flag imitates a background load. The notice must then be queued for the
    // main thread, so the count stays 0 until the scheduler runs.
    threaded.onMain = false;
    manager->loadDictionaries();
    EXPECT_EQ(reloads, 0);
    threaded.onMain = true;
    scheduler.runUntilIdle();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(answered, 1);
}

// One missing list disables both languages. With only English known, a correct Russian word would
// look unknown and could be converted, so "hel" and мир both answer TooShort.
TEST_F(DictionaryManagerTest, MissingBaseListMeansNothingIsCorrected) {
    std::filesystem::remove(resources.path() / "Dictionaries" / "ru.txt");
    auto manager = make();
    manager->loadDictionaries();
    EXPECT_FALSE(manager->baseListsAvailable());
    EXPECT_EQ(manager->analyzePrefix("hel"), PA::TooShort);
    EXPECT_EQ(manager->analyzeCompleteWord("мир"), PA::TooShort);
    EXPECT_FALSE(manager->isCompleteWord("hello", KeyboardLayout::EnUS));
    // The list comes back: a reload retries it.
    TempDir::write(resources.path() / "ru.txt", "мир\n");
    // The new ru.txt lies beside the Dictionaries folder and not inside it, so a resource folder
    // is searched in both places.
    manager->reloadDictionaries();
    EXPECT_TRUE(manager->baseListsAvailable());
    EXPECT_EQ(manager->analyzeCompleteWord("мир"), PA::OnlyRussian);
}

// A list that gives no word, whatever the reason, leaves the manager
// unloaded: with the English list empty, "the" would become "еру". The
// diagnostic names the list.
TEST_F(DictionaryManagerTest, ListWithoutWordsMeansNothingIsCorrected) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
        {"empty", [](const std::filesystem::path& p) { TempDir::write(p, ""); }},
        {"blank lines only", [](const std::filesystem::path& p) { TempDir::write(p, "\n  \n\r\n"); }},
        {"no line of letters", [](const std::filesystem::path& p) { TempDir::write(p, "r2d2\nco-op\n"); }},
        {"a folder in its place",
         [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directories(p / "x");
         }},
    };
    for (const char* list : {"en", "ru"}) {
        for (const auto& c : cases) {
            // gtest has already called this once; calling it again restores both lists for the
            // round, since the previous one deleted its file.
            SetUp();
            auto path = resources.path() / "Dictionaries" / (std::string(list) + ".txt");
            std::filesystem::remove_all(path);
            // A working list comes first, so a spoiling step without effect would leave the
            // manager loaded and fail the checks.
            TempDir::write(path, std::string(list) == "en" ? "the\nhello\n" : "привет\nеру\n");
            c.spoil(path);
            std::ostringstream log;
            DictionaryManager::Dependencies deps;
            deps.userDictionary = words;
            deps.scheduler = &threaded;
            deps.center = &center;
            deps.resourceDirs = {resources.path()};
            deps.diagnostics = &log;
            DictionaryManager manager(deps);
            manager.loadDictionaries();
            SCOPED_TRACE(std::string(list) + ": " + c.name);
            EXPECT_FALSE(manager.baseListsAvailable());
            EXPECT_EQ(manager.analyzeCompleteWord("еру"), PA::TooShort);
            EXPECT_EQ(manager.analyzeCompleteWord("the"), PA::TooShort);
            EXPECT_EQ(manager.analyzePrefix("привет"), PA::TooShort);
            EXPECT_NE(log.str().find(std::string("Word list ") + list + ".txt"), std::string::npos) << log.str();
            const char* other = std::string(list) == "en" ? "ru" : "en";
            EXPECT_EQ(log.str().find(std::string("Word list ") + other + ".txt"), std::string::npos) << log.str();
            // A folder left under the list's name would keep the next SetUp from writing the file
            // there.
            std::filesystem::remove_all(path);
        }
    }
}

TEST_F(DictionaryManagerTest, FilterFollowsTheListLanguageNotItsPath) {
    TempDir odd;
    auto dir = odd.path() / "en.txt";  // a folder whose name would fool a path search
    TempDir::write(dir / "en.txt", "hello\n");
    TempDir::write(dir / "ru.txt", "мир\n");
    // The path of the Russian list now ends in en.txt/ru.txt. A filter picked by searching the
    // path for en.txt would go to the wrong language, and мир would not be found.
    auto manager = make({dir});
    manager->loadDictionaries();
    EXPECT_EQ(manager->analyzeCompleteWord("мир"), PA::OnlyRussian);
    EXPECT_EQ(manager->analyzeCompleteWord("hello"), PA::OnlyEnglish);
}

// The 2- and 3-letter words among the 300 most frequent of each list, typed
// on the other layout, are corrected when the word ends, but for a word whose
// key twin is itself a frequent word of the other language ("her" is "рук"):
// both stay as typed.
// The shipped word lists with the corrector, its short-word cache built as in
// the program.
class DictionaryManagerShippedListsTest : public ::testing::Test {
protected:
    // Static because it runs in the initialiser of a member, before the fixture is complete. The
    // user dictionary is empty, so answers come from the shipped lists alone.
    static DictionaryManager::Dependencies dependencies(fakes::ManualScheduler& scheduler, NotificationCenter& center) {
        DictionaryManager::Dependencies deps;
        deps.userDictionary = std::make_shared<MemoryUserDictionary>();
        deps.scheduler = &scheduler;
        deps.center = &center;
        deps.resourceDirs = {resources()};
        return deps;
    }
    static std::filesystem::path resources() { return std::filesystem::path(VEXTIL_SOURCE_DIR) / "resources"; }

    void SetUp() override {
        // The replacer already exists when the lists load, and draining the scheduler afterwards
        // lets it finish its short-word cache. A failed assertion here also skips the test body,
        // so no test runs on half-built state.
        manager.loadDictionaries();
        scheduler.runUntilIdle();
        ASSERT_TRUE(manager.baseListsAvailable());
        ASSERT_TRUE(replacer.isCacheReady());
    }

    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    DictionaryManager manager{dependencies(scheduler, center)};
    AutoReplacer replacer{AutoReplacer::Dependencies{manager, scheduler, center, {resources()}}};
};

TEST_F(DictionaryManagerShippedListsTest, FrequentShortWordsTypedOnTheOtherLayoutAreCorrected) {

    const std::vector<std::string> english = {
        "the", "of", "and", "in", "to", "was", "is", "for", "as", "on", "by", "at", "his", "an",
        "he", "are", "it", "be", "or", "has", "had", "new", "not", "who", "but", "its", "one",
        "her", "two", "all", "she", "may", "up", "him", "can", "out", "war", "no", "won", "use",
        "now", "age", "so", "any", "end", "did", "own", "set", "day", "due", "if", "air", "off",
        "son", "led", "us", "way", "do", "few", "art", "per", "you", "old",
    };
    const std::vector<std::string> russian = {
        "на", "по", "из", "был", "не", "от", "что", "для", "его", "до", "как", "за", "он", "при",
        "но", "или", "во", "же", "под", "км", "год", "лет", "лёт", "где", "их", "это", "со", "то",
        "так", "том", "все", "всё", "сша", "она", "они", "уже", "мая", "них", "два", "им", "над",
        "ему", "без", "раз", "чем", "чём", "три", "об", "тем", "код", "см", "тыс", "две", "мм",
        "де", "ни", "бы", "имя", "род", "млн", "тот", "эти", "там",
    };
    // Key twins that are frequent words of both lists.
    const std::set<std::string> bothFrequent = {"her", "рук"};
    QwertyJcukenLayoutConverter converter;
    for (const auto* list : {&english, &russian}) {
        // Serves both as the direction of the conversion and as the expected layout: a Russian
        // word is turned into the Latin keys that type it, as на becomes yf.
        const bool fromRussian = list == &russian;
        for (const auto& word : *list) {
            // Some of those keys are marks: бы is typed as ,s and же as ;t, so the corrector has
            // to take such marks for letters.
            const std::string typed = converter.convert(word, fromRussian);
            SCOPED_TRACE(word + " typed as " + typed);
            // Here the typed text is itself a frequent word of the other list. The keys of рук
            // give "her", which must be recognised as English and left alone.
            if (bothFrequent.count(word)) {
                EXPECT_FALSE(replacer.checkCompletedWord(typed));
                EXPECT_EQ(manager.analyzeCompleteWord(typed), fromRussian ? PA::OnlyEnglish : PA::OnlyRussian);
                continue;
            }
            ASSERT_TRUE(replacer.checkCompletedWord(typed));
            EXPECT_EQ(replacer.plannedExecution->text, word + " ");
            EXPECT_EQ(replacer.plannedExecution->layout, fromRussian ? KeyboardLayout::RuRU : KeyboardLayout::EnUS);
        }
    }
    for (const auto& [word, twin] : std::vector<std::pair<std::string, std::string>>{{"her", "рук"}, {"here", "руку"}}) {
        EXPECT_EQ(manager.analyzeCompleteWord(word), PA::OnlyEnglish);
        EXPECT_EQ(manager.analyzeCompleteWord(twin), PA::OnlyRussian);
    }
    EXPECT_EQ(manager.analyzeCompleteWord("the"), PA::OnlyEnglish);
    EXPECT_EQ(manager.analyzeCompleteWord("всё"), PA::OnlyRussian);
    EXPECT_EQ(manager.analyzeCompleteWord("все"), PA::OnlyRussian);
    EXPECT_EQ(manager.analyzeCompleteWord("ghbdtn"), PA::None);
    EXPECT_EQ(manager.analyzePrefix("ghb"), PA::None);
}

// English tokens typed as written, at the start of a text, that the keys of
// Russian words spell: abbreviations, labels, initials, bare consonants.
TEST_F(DictionaryManagerShippedListsTest, EnglishAbbreviationsAndInitialsStayAsTyped) {
    for (const char* typed : {"TH", "GB", "CIFS", "TV", "N:", "T:", "n.", "v.", "y.", "cn", "rd", "vu", "gc"}) {
        // Starts afresh for each token, so that the one before cannot serve as context. TV, for
        // example, has the keys of the Russian word ем and must still be left.
        replacer.reset();
        EXPECT_FALSE(replacer.checkCompletedWord(typed)) << typed;
    }
}

// Common English words whose keys spell a rare Russian form (a place name's
// case, "уфе"), typed on the Russian layout, are corrected.
TEST_F(DictionaryManagerShippedListsTest, CommonEnglishWordsKeepTheirKeysAgainstRareRussianForms) {
    for (const auto& [word, typed] : std::vector<std::pair<std::string, std::string>>{
             {"eat", "уфе"}, {"key", "лун"}, {"if", "ша"}, {"in", "шт"}}) {
        replacer.reset();
        // The rare form has to be unknown to the manager, otherwise it would count as correctly
        // typed. The small list of the other fixture accepts шт; the shipped ones do not.
        EXPECT_EQ(manager.analyzeCompleteWord(typed), PA::None) << typed;
        ASSERT_TRUE(replacer.checkCompletedWord(typed)) << typed;
        EXPECT_EQ(replacer.plannedExecution->text, word + " ");
    }
}

// Of two key twins the one that the word counts make far rarer is left out,
// though its rank is not: a Russian form past the counted ones ("увы",
// "фрукт") against an English word beyond its counts or a rare abbreviation,
// a counted Russian form against a much rarer English word ("дну", "миф").
// A counted English word keeps its keys against a Russian form past the
// counted ones: a name is typed with its capital and would be converted
// ("Tim"), and so would an old word ("ye"); so does one whose twin has no
// vowel ("uh" and "гр", an abbreviation).
TEST_F(DictionaryManagerShippedListsTest, KeyTwinsAreDecidedByTheWordCounts) {
    // Each pair is the wanted Russian word and the Latin spelling of its keys: дну is typed with
    // l, y, e. The Latin side must answer None for the correction to go ahead.
    for (const auto& [word, typed] : std::vector<std::pair<std::string, std::string>>{
             {"дну", "lye"}, {"миф", "vba"}, {"увы", "eds"}, {"вши", "dib"}, {"фрукт", "ahern"}}) {
        replacer.reset();
        EXPECT_EQ(manager.analyzeCompleteWord(typed), PA::None) << typed;
        ASSERT_TRUE(replacer.checkCompletedWord(typed)) << typed;
        EXPECT_EQ(replacer.plannedExecution->text, word + " ");
        EXPECT_EQ(replacer.plannedExecution->layout, KeyboardLayout::RuRU);
    }
    // For these pairs both sides stay listed, so neither is taken for a mistyped form of the
    // other: t, i, m are the keys of ешь.
    for (const auto& [english, russian] : std::vector<std::pair<std::string, std::string>>{
             {"tim", "ешь"}, {"ye", "ну"}, {"bob", "ищи"}, {"uh", "гр"}}) {
        EXPECT_EQ(manager.analyzeCompleteWord(english), PA::OnlyEnglish) << english;
        EXPECT_EQ(manager.analyzeCompleteWord(russian), PA::OnlyRussian) << russian;
    }
}

// б and ж (бы, же) are Russian words of the list though their keys are the
// comma and the semicolon; those marks typed alone at the start of a text
// stay as typed.
TEST_F(DictionaryManagerShippedListsTest, OneLetterWordsOfTheMarkKeysAreListedAndMarksStay) {
    // Being listed is not enough to convert a lone mark: б is a word, yet a typed comma stays a
    // comma. The marks are tried singly, doubled and in smileys.
    EXPECT_EQ(manager.analyzeCompleteWord("б"), PA::OnlyRussian);
    EXPECT_EQ(manager.analyzeCompleteWord("ж"), PA::OnlyRussian);
    for (const char* typed : {",", ";", "<", ":", ";)", ":)", ",,"}) {
        replacer.reset();
        EXPECT_FALSE(replacer.checkCompletedWord(typed)) << typed;
    }
}

} // namespace
} // namespace vextil
