// Bad input, nothing lost: what the program finds on disk (the settings
// file, the record lists stored in it, user.txt) may be truncated, wrongly
// encoded, huge, or written by another version. It is read without a crash,
// what can be read is used, and nothing the user had is written away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/NotificationCenter.h"
#include "engine/UserDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"
#include "keyboard/ExclusionStore.h"
#include "keyboard/SymbolReplacementStore.h"
#include "model/JsonKeyValueStore.h"
#include "model/RecordListCodec.h"

namespace vextil {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Binary mode keeps line ends and odd bytes as they are, so files can be compared byte for byte.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// store opens it.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Balanced brackets, so the syntax is valid, but a reader that recurses would need 100000 levels
// of stack.
const std::string deepNesting = std::string(100000, '[') + std::string(100000, ']');

// Opening the store sets the bad file aside, the next set writes a new settings file, and a second
// store reads that one. Both files are checked, since either could be lost in the exchange.
TEST(StoredSettingsInputTest, ASettingsFileThatDoesNotParseIsKeptAsItWasBesideTheNewOne) {
    const std::string valid = R"({"format":1,"values":{"autoReplacementEnabled":{"bool":false}}})";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The truncated case loses its last 7 characters and ends inside the word false. "An array"
    // and "no values" are valid JSON with the wrong shape, and are treated like broken text. The
    // NUL case needs its explicit length, or the string would stop at the first NUL: 12
    // characters, three NULs and the literal's own terminator make 16.
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "autoReplacementEnabled = false"},
        {"truncated", valid.substr(0, valid.size() - 7)},
        {"an array", "[]"},
        {"no values", R"({"format":1})"},
        {"invalid UTF-8", "{\"format\":1,\"values\":{\"a\":{\"string\":\"\xff\xfe\"}}}"},
        {"NUL bytes", std::string("{\"format\":1,\0\0\0", 16)},
        {"deep nesting", deepNesting},
        {"3 MB of noise", std::string(3 << 20, '\x9c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        writeFile(dir.path() / "settings.json", c.bytes);
        JsonKeyValueStore store(dir.path(), nullptr);
        ASSERT_EQ(store.fileState(), JsonKeyValueStore::FileState::Quarantined);
        // The truncated case does contain this key, but nothing is taken from a file that was cut
        // short.
        EXPECT_FALSE(store.object("autoReplacementEnabled"));
        store.set("listContinuationEnabled", SettingValue(true));
        EXPECT_EQ(fileBytes(store.quarantinePath()), c.bytes);
        // The first store is still alive here, so set must have written the file without waiting
        // for its destruction.
        EXPECT_TRUE(JsonKeyValueStore(dir.path(), nullptr).boolean("listContinuationEnabled"));
    }
}

TEST(StoredSettingsInputTest, ValuesThatDoNotReadAreLeftOutAndWrittenBackAsTheyWere) {
    testing::TempDir dir;
    // Valid JSON that gives no usable setting: text that is not base64, 2^64 - 1 where a signed
    // 64-bit integer ends at 2^63 - 1, two type tags at once, a value with no tag, and an unknown
    // tag. One such entry must not condemn the file, so the state below is Loaded.
    const Json odd = {
        {"badBytes", {{"bytes", "!!not base64!!"}}},
        {"beyondInt64", {{"int", 18446744073709551615ull}}},
        {"twoTypes", {{"int", 1}, {"bool", true}}},
        {"bare", 42},
        {"unknownType", {{"date", "2026-01-01"}}},
    };
    Json values = odd;
    values["good"] = {{"string", "kept"}};
    // A 2 MB string is an ordinary value: size alone is no reason to leave it out.
    values["huge"] = {{"string", std::string(2 << 20, 'a')}};
    writeFile(dir.path() / "settings.json", Json{{"format", 1}, {"values", values}}.dump());

    JsonKeyValueStore store(dir.path(), nullptr);
    ASSERT_EQ(store.fileState(), JsonKeyValueStore::FileState::Loaded);
    EXPECT_EQ(store.string("good"), "kept");
    EXPECT_EQ(store.string("huge")->size(), size_t(2 << 20));
    for (const auto& [key, raw] : odd.items()) EXPECT_FALSE(store.object(key)) << key;
    // Setting an unrelated key rewrites the file, which is the moment when entries that were not
    // understood could be dropped.
    store.set("another", SettingValue(int64_t{1}));

    Json written = Json::parse(fileBytes(dir.path() / "settings.json"));
    // Compared as parsed JSON, so spacing and key order may change but the raw values may not.
    for (const auto& [key, raw] : odd.items()) EXPECT_EQ(written["values"][key], raw) << key;
    EXPECT_EQ(written["values"]["good"], Json({{"string", "kept"}}));
}

TEST(StoredSettingsInputTest, AFileOfAnotherFormatIsNeverOverwritten) {
    testing::TempDir dir;
    const std::string later = R"({"format":2,"values":{"x":{"string":"y"}}})";
    writeFile(dir.path() / "settings.json", later);
    JsonKeyValueStore store(dir.path(), nullptr);
    EXPECT_EQ(store.fileState(), JsonKeyValueStore::FileState::ReadOnly);
    // Uses a key that the file already holds, so a write that slipped through would show in the
    // bytes.
    store.set("x", SettingValue(std::string("z")));
    EXPECT_EQ(fileBytes(dir.path() / "settings.json"), later);
}

// The record lists: one record that reads, beside elements that do not (a
// newer version's, or damaged ones).
const Json unreadableRecords = Json::array({
    Json::object(),
    nullptr,
    42,
    "text",
    Json::array({1, 2}),
    {{"bundleIdentifier", 7}, {"name", "x"}, {"isEnabled", true}},
    {{"id", "not-a-uuid"}, {"symbol", "->"}, {"replacement", "x"}},
    {{"symbol", {{"nested", deepNesting.substr(0, 0)}}}},
});

// Puts the readable record first and the eight unreadable elements after it, nine in all.
Json withUnreadable(Json good) {
    Json list = Json::array({std::move(good)});
    for (const auto& element : unreadableRecords) list.push_back(element);
    return list;
}

// A missing key gives a null value and bytes that do not parse give a discarded one, without an
// exception. Neither is an array, so callers check is_array before looking inside.
Json storedList(const fakes::InMemoryKeyValueStore& settings, const char* key) {
    auto bytes = settings.data(key);
    return bytes ? Json::parse(bytes->begin(), bytes->end(), nullptr, false) : Json();
}

TEST(StoredRecordsInputTest, ExcludedProgramsThatDoNotReadSurviveTheNextChangeOfTheList) {
    fakes::InMemoryKeyValueStore settings;
    Json stored = withUnreadable({{"bundleIdentifier", "firefox-esr"}, {"name", "Firefox"}, {"isEnabled", true}});
    settings.set(ExclusionStore::storageKey, SettingValue(bytesOf(stored.dump())));
    ExclusionStore store(settings);
    // This store reads its list in an explicit load, while the symbol pair store below has its
    // list once constructed.
    store.load();
    ASSERT_EQ(store.programs().size(), 1u);
    EXPECT_EQ(store.programs()[0].bundleIdentifier, "firefox-esr");
    EXPECT_EQ(storedList(settings, ExclusionStore::storageKey), stored); // loading writes nothing

    ASSERT_TRUE(store.add(ExcludedProgram("org.gnome.gedit", "gedit", std::nullopt, true)));
    Json written = storedList(settings, ExclusionStore::storageKey);
    ASSERT_TRUE(written.is_array());
    // Nine elements were stored and one program was added, so ten are expected. Had just the
    // readable ones been written back, there would be two.
    EXPECT_EQ(written.size(), stored.size() + 1);
    // Searched by value, so the unreadable elements may move within the list but not change.
    for (const auto& element : unreadableRecords)
        EXPECT_NE(std::find(written.begin(), written.end(), element), written.end()) << element.dump();

    // Read again, the list is what the user made, the unreadable ones still aside.
    ExclusionStore again(settings);
    again.load();
    ASSERT_EQ(again.programs().size(), 2u);
}

TEST(StoredRecordsInputTest, SymbolPairsThatDoNotReadSurviveTheNextChangeOfTheList) {
    fakes::ManualScheduler scheduler;
    NotificationCenter center;
    fakes::InMemoryKeyValueStore settings;
    Json stored = withUnreadable({{"id", "E8F9A1B2-3C4D-5E6F-7890-1A2B3C4D5E6F"}, {"symbol", "->"}, {"replacement", "x"}});
    settings.set(SymbolReplacementStore::storageKey, SettingValue(bytesOf(stored.dump())));
    // Seeding is not skipped here, yet one pair is listed: a stored list, even a damaged one, gets
    // no defaults added. The zero interval removes the debounce.
    SymbolReplacementStore store(settings, center, scheduler, false, Seconds(0));
    ASSERT_EQ(store.replacements().size(), 1u);
    EXPECT_EQ(storedList(settings, SymbolReplacementStore::storageKey), stored);

    // The list is edited as a copy and handed back whole, so the unreadable elements are not in it
    // and the store has to add them again when it saves.
    auto pairs = store.replacements();
    pairs.emplace_back(Uuid::random(), "<-", "\u2190");
    store.setReplacements(pairs);
    scheduler.runUntilIdle();
    Json written = storedList(settings, SymbolReplacementStore::storageKey);
    ASSERT_TRUE(written.is_array());
    EXPECT_EQ(written.size(), stored.size() + 1);
    for (const auto& element : unreadableRecords)
        EXPECT_NE(std::find(written.begin(), written.end(), element), written.end()) << element.dump();
}

TEST(StoredRecordsInputTest, ListsThatAreNoListReadAsEmptyAndAreKeptAsideWhenTheListIsWritten) {
    // Here the value as a whole is unusable, not single elements. The deeply nested case is an
    // array by syntax, but it too is expected to be set aside whole.
    const std::string cases[] = {"", "{", "{\"a\":1}", "\xff\xfe", deepNesting, std::string(2 << 20, '[')};
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 8));
        fakes::ManualScheduler scheduler;
        NotificationCenter center;
        fakes::InMemoryKeyValueStore settings;
        settings.set(ExclusionStore::storageKey, SettingValue(bytesOf(bytes)));
        settings.set(SymbolReplacementStore::storageKey, SettingValue(bytesOf(bytes)));
        ExclusionStore exclusions(settings);
        exclusions.load();
        SymbolReplacementStore pairs(settings, center, scheduler, false, Seconds(0));
        EXPECT_TRUE(exclusions.programs().empty());
        EXPECT_TRUE(pairs.replacements().empty());
        // Reading must leave the stored bytes as they are, because the user has changed nothing
        // yet.
        EXPECT_EQ(settings.data(ExclusionStore::storageKey), bytesOf(bytes));
        EXPECT_EQ(settings.data(SymbolReplacementStore::storageKey), bytesOf(bytes));

        // The user's first change writes a list; what stood there is kept.
        ASSERT_TRUE(exclusions.add(ExcludedProgram("org.gnome.gedit", "gedit", std::nullopt, true)));
        pairs.setReplacements({SymbolReplacement(Uuid::random(), "<-", "\u2190")});
        scheduler.runUntilIdle();
        EXPECT_TRUE(storedList(settings, ExclusionStore::storageKey).is_array());
        EXPECT_TRUE(storedList(settings, SymbolReplacementStore::storageKey).is_array());
        // Empty bytes hold nothing worth keeping, so no side copy is expected for them. The other
        // cases must be found unchanged under the key derived from the list's own key.
        std::optional<Bytes> kept = bytes.empty() ? std::nullopt : std::optional<Bytes>(bytesOf(bytes));
        EXPECT_EQ(settings.data(unreadableListKey(ExclusionStore::storageKey)), kept);
        EXPECT_EQ(settings.data(unreadableListKey(SymbolReplacementStore::storageKey)), kept);
    }
}

TEST(StoredUserWordsInputTest, AWordFileWithBadLinesGivesItsGoodWordsAndKeepsThemThroughTheNextSave) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string good = "кошка\nzebra\n";
    // Bad lines are dropped whole: "ok" followed by two invalid bytes does not yield the word
    // "ok". The byte-order mark and the carriage returns must not stick to a word, or the words
    // would not compare equal. The 1 MB line is all letters and still must not count as a word.
    const Case cases[] = {
        {"invalid UTF-8 lines", good + "\xff\xfe\n\xd0\nok\xc0\xaf\n"},
        {"a byte-order mark", "\xEF\xBB\xBF" + good},
        {"CRLF line ends", "кошка\r\nzebra\r\n"},
        {"NUL bytes", good + std::string("a\0b\n", 4)},
        {"a 1 MB line", good + std::string(1 << 20, 'a') + "\n"},
        {"100000 lines of noise", good + [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "# " + std::to_string(i) + "\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        fakes::ManualScheduler scheduler;
        fakes::InMemoryKeyValueStore settings;
        writeFile(dir.path() / "user.txt", c.bytes);
        UserDictionary words(settings, scheduler, dir.path() / "user.txt");
        auto read = words.readWords();
        ASSERT_TRUE(read.ok());
        auto list = read.value();
        // Sorted so that the test does not depend on the order of the words. The comparison is by
        // bytes, which puts "zebra" before the Cyrillic words.
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, (std::vector<std::string>{"zebra", "кошка"}));
        ASSERT_TRUE(words.addWord("новое").ok());
        // Lets the work scheduled by addWord finish before the words are loaded again.
        scheduler.runUntilIdle();
        list = words.loadWords();
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, (std::vector<std::string>{"zebra", "кошка", "новое"}));
    }
}

} // namespace
} // namespace vextil
