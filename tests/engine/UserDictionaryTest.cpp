/*
 * Runs UserDictionary on a real temporary folder with an in-memory key-value store and a manual
 * clock, and checks the word file, the stored keys and the save notification against each other. A
 * successful local save rewrites the file, stamps time and hash, sets the modified mark and
 * announces itself. A list from the server brings its own timestamp, leaves the mark off and is
 * not announced. A failed write changes none of the keys. Notifications and server writes wait in
 * the scheduler, so the tests drain it before they look at either.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/AutoReplacer.h"
#include "engine/DictionaryManager.h"
#include "fakes/TempDir.h"
#include "engine/UserDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

using testing::TempDir;

class UserDictionaryTest : public ::testing::Test {
protected:
    // Building the object already touches the disk: it creates the folder and the file, or copies
    // a seed. Instances made here share one file and one store, as the concurrency test needs.
    std::unique_ptr<UserDictionary> make(std::vector<std::filesystem::path> seedDirs = {}) {
        UserDictionary::Options options;
        options.scheduler = &scheduler;
        options.center = &center;
        options.seedDirs = std::move(seedDirs);
        return std::make_unique<UserDictionary>(store, scheduler, file, options);
    }
    int localSaves() const { return saves; }

    // The order of these members matters: the file path is built from the folder, the center takes
    // the scheduler, and the observer needs both the center and the counter it raises.
    TempDir dir;
    std::filesystem::path file = dir.path() / "Vextil" / "user.txt";
    // The half second shows the unit of the stored timestamps: 1'700'000'000.5 seconds must come
    // out as 1'700'000'000'500 milliseconds.
    fakes::ManualScheduler scheduler{Seconds(1'700'000'000.5)};
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore store;
    int saves = 0;
    ObserverToken token = center.observe(userDictionaryDidSaveLocallyNotification, Delivery::MainThread,
                                         [this](const Notification&) { ++saves; });
};

TEST_F(UserDictionaryTest, CreatesFolderAndEmptyFileWithoutSeed) {
    auto dict = make();
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(TempDir::read(file), "");
    EXPECT_TRUE(dict->loadWords().empty());
}

TEST_F(UserDictionaryTest, SeedsOnlyFromMoreThanEightWordLines) {
    const std::string nine = "# words\n\nOne\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\n";
    // Comments and blank lines do not count. This text has ten lines but eight words, so a plain
    // line count would wrongly let it seed.
    const std::string eight = "# words\n\none\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n";
    TempDir resources;
    TempDir::write(resources.path() / "Dictionaries" / "user.txt", nine);
    // The object is dropped at once, as seeding is finished when the constructor returns.
    make({resources.path()});
    EXPECT_EQ(TempDir::read(file), nine);  // copied unchanged, comments and case kept

    // An existing file is not seeded again, so the first result has to go before the second
    // attempt.
    std::filesystem::remove(file);
    TempDir::write(resources.path() / "user.txt", eight);  // the root wins over Dictionaries/
    make({resources.path()});
    // The short list in the root is chosen first and then refused. The nine words still lying in
    // Dictionaries/ are not tried instead, so the file starts empty.
    EXPECT_EQ(TempDir::read(file), "");
}

TEST_F(UserDictionaryTest, ExistingFileIsNeverReplacedBySeedOrConstruction) {
    TempDir::write(file, "keep\n");
    make();
    EXPECT_EQ(TempDir::read(file), "keep\n");
}

TEST_F(UserDictionaryTest, ReadsNormalisedValidWordsInFileOrder) {
    auto dict = make();
    // The digit in "word1", the space in "two words" and the length of 51 each rule a line out,
    // while 50 letters pass. U+2028 and the vertical tab end a line as a line feed does. "zebra"
    // comes back twice because reading does not remove duplicates. The \x0b escape ends before the
    // z, which is no hex digit.
    TempDir::write(file, std::string("  Ёжик  \r\n#comment\nword1\ntwo words\n") + std::string(51, 'a') + "\n" +
                             std::string(50, 'b') + "\nrock-n-roll\u2028don't\x0bzebra\nzebra\n\n");
    EXPECT_EQ(dict->loadWords(),
              (std::vector<std::string>{"ёжик", std::string(50, 'b'), "rock-n-roll", "don't", "zebra", "zebra"}));
}

// An editor may put a byte-order mark before the first word.
TEST_F(UserDictionaryTest, AByteOrderMarkAtTheStartHidesNoWordAndKeepsItOnSaving) {
    auto dict = make();
    TempDir::write(file, "\xEF\xBB\xBFпервое\nвторое\n");
    EXPECT_EQ(dict->loadWords(), (std::vector<std::string>{"первое", "второе"}));
    ASSERT_TRUE(dict->addWord("третье").ok());
    // The rewritten file is in sorted order and begins directly with a word: the mark is not
    // written back.
    EXPECT_EQ(TempDir::read(file), "второе\nпервое\nтретье\n");
}

// Words the store accepts with "-" or "'" are found by the analyses as they
// are typed, so they protect and correct like any other user word.
TEST_F(UserDictionaryTest, WordsWithAHyphenOrAnApostropheTakePartInTheCorrection) {
    TempDir resources;
    TempDir::write(resources.path() / "en.txt", "hello\nworld\n");
    TempDir::write(resources.path() / "ru.txt", "привет\nмир\n");
    auto dict = std::shared_ptr<UserDictionary>(make());
    // Saved before the manager loads its dictionaries, so the user words are part of that load.
    ASSERT_TRUE(dict->saveWords({"кто-то", "don't"}).ok());
    DictionaryManager manager({dict, &scheduler, &center, {resources.path()}});
    manager.loadDictionaries();
    using PA = PrefixAnalysis;
    EXPECT_EQ(manager.analyzeCompleteWord("кто-то"), PA::OnlyRussian);
    // The hyphen counts as a letter of the prefix, so a word is still recognised when typing has
    // just passed it.
    EXPECT_EQ(manager.analyzePrefix("кто-"), PA::OnlyRussian);
    EXPECT_EQ(manager.analyzeCompleteWord("Don't"), PA::OnlyEnglish);
    EXPECT_EQ(manager.analyzeCompleteWord("ктото"), PA::None) << "no word without its hyphen";

    AutoReplacer replacer({manager, scheduler, center, {resources.path()}});
    // The hyphen is on the same key in both layouts, so "rnj-nj" keeps it. The apostrophe shares
    // its key with э, so "вщтэе" gives "don't". A planned text ends with the space that completed
    // the word. Words already in the right layout must plan nothing.
    struct Case {
        const char* typed;
        std::optional<std::string> text;
    } cases[] = {
        {"rnj-nj", "кто-то "},  // typed in the English layout
        {"вщтэе", "don't "},    // typed in the Russian layout
        {"кто-то", std::nullopt},
        {"don't", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Drops the plan of the case before, so the text compared below can only come from this
        // check.
        replacer.clearPlannedExecution();
        EXPECT_EQ(replacer.checkCompletedWord(c.typed), c.text.has_value());
        if (c.text) EXPECT_EQ(replacer.plannedExecution->text, *c.text);
    }
}

TEST_F(UserDictionaryTest, ValidatesAndNormalisesWords) {
    EXPECT_EQ(UserDictionary::normalized("  Мир \n"), "мир");
    EXPECT_TRUE(UserDictionary::valid("мир"));
    EXPECT_TRUE(UserDictionary::valid("rock'n'roll-x"));
    EXPECT_TRUE(UserDictionary::valid(std::string(50, 'z')));
    EXPECT_FALSE(UserDictionary::valid(std::string(51, 'z')));
    EXPECT_FALSE(UserDictionary::valid(""));
    EXPECT_FALSE(UserDictionary::valid("hi!"));
    EXPECT_FALSE(UserDictionary::valid("a b"));
    EXPECT_FALSE(UserDictionary::valid("r2d2"));
}

TEST_F(UserDictionaryTest, SavesSortedWithFinalLineFeedAndStampsKeys) {
    auto dict = make();
    ASSERT_TRUE(dict->saveWords({"b", "a"}).ok());
    EXPECT_EQ(TempDir::read(file), "a\nb\n");
    // The clock's time in milliseconds, with the half second kept.
    EXPECT_EQ(store.integer("user_dictionary_timestamp"), 1'700'000'000'500);
    EXPECT_EQ(store.string("user_dictionary_hash"), UserDictionary::hash({"a", "b"}));
    EXPECT_TRUE(store.boolean("dictionary_modified"));
    scheduler.runUntilIdle();
    EXPECT_EQ(localSaves(), 1);

    // Saving no words is a valid save and leaves a file of no bytes, without a lone line feed.
    ASSERT_TRUE(dict->saveWords({}).ok());
    EXPECT_EQ(TempDir::read(file), "");
}

// The hashed text has no final line feed, although the file has one: "b" and "a" are hashed as
// "a\nb" and saved as "a\nb\n". Sorting first makes the hash independent of the order in which the
// words are given.
TEST_F(UserDictionaryTest, HashIsSha256OfSortedWordsJoinedByLineFeeds) {
    EXPECT_EQ(UserDictionary::hash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // sha256 of "a\nb"
    EXPECT_EQ(UserDictionary::hash({"b", "a"}), "7e18f737311b2dc3b2f269dd78396b0351f14fb66efa879f768cb23181883c78");
    EXPECT_EQ(UserDictionary::hash({"b", "a"}), UserDictionary::hash({"a", "b"}));
    // SHA-256 gives 32 bytes, written as two hex digits each.
    EXPECT_EQ(UserDictionary::hash({"a", "b"}).size(), 64u);
}

TEST_F(UserDictionaryTest, AddAndRemoveRewriteTheFile) {
    auto dict = make();
    ASSERT_TRUE(dict->addWord("  Мир ").ok());
    EXPECT_EQ(TempDir::read(file), "мир\n");
    scheduler.advance(Seconds(1));
    // A word already present is not added twice, but the call still counts as a save: the
    // timestamp moves on by the second that was advanced.
    ASSERT_TRUE(dict->addWord("мир").ok());
    EXPECT_EQ(TempDir::read(file), "мир\n");
    EXPECT_EQ(store.integer("user_dictionary_timestamp"), 1'700'000'001'500);
    EXPECT_FALSE(dict->addWord("wow!").ok());
    EXPECT_EQ(TempDir::read(file), "мир\n");

    TempDir::write(file, "a\nb\na\n");
    // One occurrence goes, not both: "a", "b", "a" leaves "a" and "b". The argument is normalised
    // first, which is why "A" matches.
    ASSERT_TRUE(dict->removeWord("A").ok());
    EXPECT_EQ(TempDir::read(file), "a\nb\n");
    scheduler.advance(Seconds(1));
    ASSERT_TRUE(dict->removeWord("absent").ok());
    EXPECT_EQ(TempDir::read(file), "a\nb\n");
    EXPECT_EQ(store.integer("user_dictionary_timestamp"), 1'700'000'002'500);
    scheduler.runUntilIdle();
    // Two additions and two removals, including the repeated word and the absent one. The refused
    // "wow!" announces nothing.
    EXPECT_EQ(localSaves(), 4);
}

TEST_F(UserDictionaryTest, TimestampReadsZeroUnlessAnInteger) {
    auto dict = make();
    EXPECT_EQ(dict->localTimestamp(), 0);
    // A string of digits is not parsed; it reads as zero, just like a missing key.
    store.set("user_dictionary_timestamp", std::string("123"));
    EXPECT_EQ(dict->localTimestamp(), 0);
    store.set("user_dictionary_timestamp", int64_t{123});
    EXPECT_EQ(dict->localTimestamp(), 123);
}

TEST_F(UserDictionaryTest, UnreadableFileIsNeverOverwritten) {
    auto dict = make();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // exists, but reading fails
    EXPECT_TRUE(dict->loadWords().empty());
    // loadWords turns a failed read into an empty list, which looks like an empty dictionary;
    // readWords reports the failure. Additions and removals have to heed it, or they would rewrite
    // an unreadable file with next to nothing in it.
    EXPECT_FALSE(dict->readWords().ok());
    EXPECT_FALSE(dict->addWord("word").ok());
    EXPECT_FALSE(dict->removeWord("word").ok());
    EXPECT_FALSE(dict->saveWords({}).ok());
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_FALSE(store.isStored("user_dictionary_timestamp"));
    EXPECT_FALSE(store.isStored("dictionary_modified"));
    scheduler.runUntilIdle();
    EXPECT_EQ(localSaves(), 0);
}

TEST_F(UserDictionaryTest, FailedWriteStampsNothingAndAnnouncesNothing) {
    auto dict = make();
    std::filesystem::remove_all(file.parent_path());  // the folder is gone: the write fails
    EXPECT_FALSE(dict->saveWords({"word"}).ok());
    // A stamp or hash set here would describe words that never reached the disk.
    EXPECT_FALSE(store.isStored("user_dictionary_timestamp"));
    EXPECT_FALSE(store.isStored("user_dictionary_hash"));
    scheduler.runUntilIdle();
    EXPECT_EQ(localSaves(), 0);
}

TEST_F(UserDictionaryTest, ServerWordsAreNormalisedValidatedAndStampedWithoutUpload) {
    auto dict = make();
    std::optional<bool> ok;
    // Five words come in and three remain: "bad word" has a space and "x!" a punctuation mark. The
    // rest are trimmed, lower-cased and sorted, with Latin letters before Cyrillic ones.
    dict->applyServerWords({" Zebra ", "ёж", "bad word", "x!", "apple"}, 1234, [&](Status<> s) { ok = s.ok(); });
    scheduler.runUntilIdle();
    ASSERT_EQ(ok, true);
    EXPECT_EQ(TempDir::read(file), "apple\nzebra\nёж\n");
    EXPECT_EQ(store.integer("user_dictionary_timestamp"), 1234);
    EXPECT_EQ(store.string("user_dictionary_hash"), UserDictionary::hash({"apple", "zebra", "ёж"}));
    // With the mark off and no notification sent, the server's own list is not taken for a local
    // change.
    EXPECT_FALSE(store.boolean("dictionary_modified"));
    EXPECT_EQ(dict->currentHash(), UserDictionary::hash({"apple", "zebra", "ёж"}));
    EXPECT_EQ(localSaves(), 0);
}

TEST_F(UserDictionaryTest, FailedServerWriteLeavesKeysAndReportsFailure) {
    auto dict = make();
    // A known earlier stamp, so the test can tell "left alone" from "overwritten with 99".
    store.set("user_dictionary_timestamp", int64_t{5});
    std::filesystem::remove_all(file.parent_path());
    std::optional<bool> ok;
    dict->applyServerWords({"word"}, 99, [&](Status<> s) { ok = s.ok(); });
    scheduler.runUntilIdle();
    EXPECT_EQ(ok, false);
    EXPECT_EQ(store.integer("user_dictionary_timestamp"), 5);
    EXPECT_FALSE(store.isStored("dictionary_modified"));
}

TEST_F(UserDictionaryTest, ServerListWaitingToBeWrittenYieldsToALocalSaveWhenAskedTo) {
    auto dict = make();
    std::optional<Status<>> result;
    dict->applyServerWords({"theirs"}, 77, [&](Status<> s) { result = s; }, /*onlyIfUnmodified=*/true);
    // The condition has to hold when the queued write runs, not when it was requested. Nothing was
    // modified at the time of the request, but this save comes in between, so the server list
    // gives way and the local words and stamp stay.
    ASSERT_TRUE(dict->saveWords({"mine"}).ok());  // lands before the queued write runs
    scheduler.runUntilIdle();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->error(), UserDictionaryProtocol::modifiedSinceCheck);
    EXPECT_EQ(TempDir::read(file), "mine\n");
    EXPECT_TRUE(store.boolean("dictionary_modified"));
    EXPECT_NE(store.integer("user_dictionary_timestamp"), 77);
}

TEST_F(UserDictionaryTest, ConcurrentAdditionsFromTwoInstancesLoseNoWord) {
    auto first = make();
    auto second = make();
    auto addAll = [](UserDictionary& dict, char prefix) {
        // The number is spelled in letters because digits are not valid in a word: 27 gives "bb"
        // after the prefix. That makes 40 different words for each thread.
        for (int i = 0; i < 40; ++i) dict.addWord(std::string{prefix, static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)});
    };
    // An addition reads the file and writes it back whole. If the two instances did not take
    // turns, one could write over a word the other had just added.
    std::thread a([&] { addAll(*first, 'x'); });
    std::thread b([&] { addAll(*second, 'y'); });
    a.join();
    b.join();
    // The first instance also sees the words of the second, since it reads them from the shared
    // file.
    EXPECT_EQ(first->loadWords().size(), 80u);
}

TEST_F(UserDictionaryTest, EmptyPathDoesNothing) {
    UserDictionary dict(store, scheduler, {});
    EXPECT_TRUE(dict.loadWords().empty());
    EXPECT_FALSE(dict.saveWords({"a"}).ok());
    EXPECT_FALSE(dict.addWord("a").ok());
    // Calls that fail for want of a path must not leave a stamp behind either.
    EXPECT_EQ(store.writeCount(), 0);
}

} // namespace
} // namespace vextil
