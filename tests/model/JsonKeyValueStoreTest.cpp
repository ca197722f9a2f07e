#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "fakes/TempDir.h"
#include "core/NotificationCenter.h"
#include "model/JsonKeyValueStore.h"

using vextil::testing::TempDir;

using namespace vextil;
namespace fs = std::filesystem;

namespace {

class JsonKeyValueStoreTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path dir = temp.path() / "config" / "Vextil";
    NotificationCenter center;

    std::unique_ptr<JsonKeyValueStore> open() { return std::make_unique<JsonKeyValueStore>(dir, &center); }
    fs::path file() const { return dir / "settings.json"; }
    void writeFile(const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string readFile(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(JsonKeyValueStoreTest, EveryKindOfValueKeepsItsTypeAcrossReopening) {
    const int64_t bigInteger = (int64_t(1) << 62) + 7;  // beyond a double's exact range
    const Bytes bytes{0x00, 0xFF, 0x10, 0x80, 0x7F};
    {
        auto store = open();
        store->set("flag", true);
        store->set("timestamp", bigInteger);
        store->set("whole", int64_t(3));
        store->set("expiry", 1.5);
        store->set("roundDouble", 2.0);
        store->set("text", std::string("Привет, мир"));
        store->set("token", bytes);
        store->set("emptyBytes", Bytes{});
    }
    auto store = open();
    EXPECT_EQ(store->fileState(), JsonKeyValueStore::FileState::Loaded);
    EXPECT_EQ(store->object("flag"), SettingValue(true));
    EXPECT_EQ(store->object("timestamp"), SettingValue(bigInteger));
    EXPECT_EQ(store->object("whole"), SettingValue(int64_t(3)));
    EXPECT_EQ(store->object("expiry"), SettingValue(1.5));
    EXPECT_EQ(store->object("roundDouble"), SettingValue(2.0));  // stays a double, not an integer
    EXPECT_EQ(store->string("text"), "Привет, мир");
    EXPECT_EQ(store->data("token"), bytes);
    EXPECT_EQ(store->data("emptyBytes"), Bytes{});
}

TEST_F(JsonKeyValueStoreTest, NonFiniteDoublesSurviveReopening) {
    open()->set("a", INFINITY);
    auto store = open();
    EXPECT_EQ(store->number("a"), INFINITY);
}

TEST_F(JsonKeyValueStoreTest, TypedReadersAnswerOnlyForTheirOwnType) {
    auto store = open();
    store->set("n", int64_t(1));
    EXPECT_FALSE(store->boolean("n"));
    EXPECT_FALSE(store->string("n"));
    EXPECT_FALSE(store->data("n"));
    EXPECT_EQ(store->number("n"), 1.0);
    EXPECT_FALSE(store->boolean("missing"));
}

TEST_F(JsonKeyValueStoreTest, SettingAbsentOrRemovingDeletesTheKeyOnDisk) {
    {
        auto store = open();
        store->set("a", true);
        store->set("b", true);
        store->set("a", std::nullopt);
        store->removeObject("b");
        EXPECT_FALSE(store->object("a"));
        EXPECT_FALSE(store->object("b"));
    }
    auto store = open();
    EXPECT_FALSE(store->object("a"));
    EXPECT_FALSE(store->object("b"));
}

TEST_F(JsonKeyValueStoreTest, RegisteredDefaultsAreReadButNeverWritten) {
    {
        auto store = open();
        store->registerDefaults({{"translationEnabled", true}});
        EXPECT_TRUE(store->boolean("translationEnabled"));
        EXPECT_FALSE(store->isStored("translationEnabled"));
        store->set("other", int64_t(1));  // forces a write
        store->set("translationEnabled", false);
        EXPECT_FALSE(store->boolean("translationEnabled"));  // a stored value wins
        store->removeObject("translationEnabled");
        EXPECT_TRUE(store->boolean("translationEnabled"));  // the default shows again
    }
    EXPECT_FALSE(open()->object("translationEnabled"));
}

TEST_F(JsonKeyValueStoreTest, FileIsPrivateToTheUser) {
    open()->set("a", true);
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(mode(dir), 0700u);
    for (auto& entry : fs::directory_iterator(dir))  // no temporary file left behind
        EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(JsonKeyValueStoreTest, PostsTheChangeNotificationAfterEveryChange) {
    auto store = open();
    int seen = 0;
    bool valueVisible = false;
    auto token = center.observe(settingsDidChangeNotification, Delivery::PosterThread, [&](const Notification&) {
        ++seen;
        valueVisible = store->boolean("a");
    });
    store->set("a", true);
    EXPECT_TRUE(valueVisible);
    store->set("a", true);
    store->removeObject("a");
    EXPECT_EQ(seen, 3);
}

TEST_F(JsonKeyValueStoreTest, UnparsableFileIsMovedAsideNotOverwritten) {
    const std::string damaged = "{\"format\":1,\"values\":{\"autoReplacementEnabled\":{\"bool\":fal";
    writeFile(damaged);
    auto store = open();
    EXPECT_EQ(store->fileState(), JsonKeyValueStore::FileState::Quarantined);
    EXPECT_EQ(store->quarantinePath(), dir / "settings.json.corrupt");
    store->set("a", true);
    EXPECT_EQ(readFile(dir / "settings.json.corrupt"), damaged);
    EXPECT_TRUE(open()->boolean("a"));
}

TEST_F(JsonKeyValueStoreTest, FileOfAnotherFormatVersionIsLeftAlone) {
    const std::string newer = R"({"format":2,"values":{}})";
    writeFile(newer);
    auto store = open();
    EXPECT_EQ(store->fileState(), JsonKeyValueStore::FileState::ReadOnly);
    store->set("a", true);
    EXPECT_TRUE(store->boolean("a"));  // still usable in memory
    EXPECT_EQ(readFile(file()), newer);
}

TEST_F(JsonKeyValueStoreTest, EntriesItCannotReadAreKeptOnRewrite) {
    writeFile(R"({"format":1,"values":{"good":{"int":5},"odd":{"date":"2026-01-01"},"bad":{"bytes":"@@@"}}})");
    {
        auto store = open();
        EXPECT_EQ(store->integer("good"), 5);
        EXPECT_FALSE(store->object("odd"));
        store->set("new", true);
    }
    auto text = readFile(file());
    EXPECT_NE(text.find("2026-01-01"), std::string::npos);
    EXPECT_NE(text.find("@@@"), std::string::npos);
}

TEST_F(JsonKeyValueStoreTest, UnwritableFolderKeepsValuesInMemoryAndSaysSoOnce) {
    fs::create_directories(dir.parent_path());
    std::ofstream(dir) << "a file where the folder should be";
    auto store = open();
    ::testing::internal::CaptureStdout();
    store->set("a", std::string("secret-value"));
    store->set("b", true);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(store->lastWriteSucceeded());
    EXPECT_EQ(store->string("a"), "secret-value");
    EXPECT_EQ(printed.find("secret-value"), std::string::npos);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

TEST_F(JsonKeyValueStoreTest, ConcurrentWritersLoseNothing) {
    auto store = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) store->set("k" + std::to_string(t) + "_" + std::to_string(i), int64_t(i));
        });
    for (auto& th : threads) th.join();
    store.reset();
    auto reopened = open();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(reopened->integer("k" + std::to_string(t) + "_" + std::to_string(i)), i);
}

TEST_F(JsonKeyValueStoreTest, NoValueReachesStandardOutput) {
    ::testing::internal::CaptureStdout();
    {
        writeFile("not json");
        auto store = open();
        store->set("token", std::string("secret-value"));
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Settings file did not parse; kept as settings.json.corrupt\n");
}

} // namespace
