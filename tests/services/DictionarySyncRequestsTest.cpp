/*
 * Checks the single requests of the sync service: what it sends for a version check, a download
 * and an upload, and what it does with each kind of answer. The tests call these operations
 * directly, and mostly either fill the stub server or inject a fault into the next request on a
 * path. They then compare the request log, the word file, the stored timestamp, hash and flag, and
 * the reloads noted by the recorder. Injected faults are used up by the requests they answer, so a
 * test that loops injects a new one before every call.
 */
#include <nlohmann/json.hpp>

#include "DictionarySyncFixture.h"

namespace vextil::testing {
namespace {

using Json = nlohmann::json;
using Kind = DictionarySyncError::Kind;
using stubserver::Fault;
using stubserver::StubApiServer;

class DictionarySyncRequestsTest : public DictionarySyncFixture {
protected:
    // Goes through sendRequest, because fetchServerVersion reports just an empty optional on
    // failure and hides the error these tests compare. If no answer arrives, the expectation fails
    // and a default error is returned, so the caller never reads an empty result.
    Result<DictionaryVersionResponse, DictionarySyncError> version(DictionarySyncService& s) {
        std::optional<Result<DictionaryVersionResponse, DictionarySyncError>> result;
        s.sendRequest<DictionaryVersionResponse>(std::string(versionPath) + "?license_key=KEY-1", "GET", std::nullopt,
                                                 [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        return result.value_or(decltype(version(s))::failure({}));
    }
};

// Bytes outside letters, digits and "-._~" become a percent sign and two uppercase hex digits. The
// work is done on UTF-8 bytes, so the one letter "к" gives "%D0%BA". A percent sign is encoded
// too: "%41" becomes "%2541", and the server decodes it back to the text "%41" rather than to "A".
TEST(DictionarySyncEncodingTest, QueryValuesKeepOnlyTheUnreservedCharacters) {
    struct Case {
        std::string key, encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"k+1/2", "k%2B1%2F2"},
        {"a&license_key=b", "a%26license_key%3Db"},
        {"?#[]@!$'()*,;:", "%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A"},
        {"%41", "%2541"},
        {"ключ", "%D0%BA%D0%BB%D1%8E%D1%87"},
        {"\n\r\t", "%0A%0D%09"},
    };
    for (const auto& c : cases) EXPECT_EQ(DictionarySyncService::percentEncodeQueryValue(c.key), c.encoded) << c.key;
}

TEST_F(DictionarySyncRequestsTest, VersionCheckAsksWithTheBearerTokenAndTheKeyAsGiven) {
    // Holds characters that would break a query if sent raw: "&" would start another parameter,
    // "#" would cut the rest off and "+" may be read as a space. The check for exactly one
    // parameter below catches a split.
    const std::string awkwardKey = "K y+/&=?#%ё";
    server.setDictionary(awkwardKey, {"мир", "hello"}, 1234567);
    service = make(awkwardKey);

    std::optional<DictionaryVersionResponse> answer;
    bool done = false;
    service->fetchServerVersion([&](auto v) {
        answer = v;
        done = true;
    });
    pumpUntil([&] { return done; });

    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->timestamp, 1234567);
    // The words are given in a different order than on the server, so the hash must not depend on
    // the order of the list.
    EXPECT_EQ(answer->hash, StubApiServer::wordsHash({"hello", "мир"}));
    auto requests = server.requests(versionPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query.at("license_key"), awkwardKey);
    EXPECT_EQ(requests[0].query.size(), 1u);
    auto bearer = requests[0].header("Authorization");
    ASSERT_TRUE(bearer);
    // Seven characters are skipped for "Bearer " with its space; the rest must be a token this
    // server issued.
    EXPECT_TRUE(server.isIssuedAccessToken(bearer->substr(7)));
    EXPECT_TRUE(requests[0].body.empty());
}

// A refused status gives a Sync error with that status as its code. The description is the "error"
// text only if the body is an object whose members are all strings; otherwise it is "HTTP" and the
// status, as with the numeric "retry" beside a good "error". A 2xx body that does not fit the
// response type is a Decoding error, and a lost connection a Transport error.
TEST_F(DictionarySyncRequestsTest, FailedAnswersCarryTheirStatusAndDescription) {
    struct Case {
        const char* name;
        Fault fault;
        Kind kind;
        int code;
        std::string description;
    } cases[] = {
        // A 401 is answered twice: the session renews the token and sends once more.
        {"error text", answer(401, R"({"error":"Token expired"})", 2), Kind::Sync, 401, "Token expired"},
        {"error not a string", answer(401, R"({"error":5})", 2), Kind::Sync, 401, "HTTP 401"},
        {"not JSON", answer(401, "<html>denied</html>", 2), Kind::Sync, 401, "HTTP 401"},
        {"another member not a string", answer(500, R"({"error":"x","retry":1})"), Kind::Sync, 500, "HTTP 500"},
        {"no error member", answer(404, R"({"message":"gone"})"), Kind::Sync, 404, "HTTP 404"},
        {"JSON array", answer(503, R"(["error"])"), Kind::Sync, 503, "HTTP 503"},
        {"2xx without hash", answer(200, R"({"timestamp":1})"), Kind::Decoding, 0, {}},
        {"2xx timestamp as text", answer(200, R"({"timestamp":"1","hash":"h"})"), Kind::Decoding, 0, {}},
        {"2xx timestamp fraction", answer(200, R"({"timestamp":1.5,"hash":"h"})"), Kind::Decoding, 0, {}},
        {"2xx not JSON", answer(200, "ok"), Kind::Decoding, 0, {}},
        {"connection dropped", dropped(), Kind::Transport, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault(versionPath, c.fault);
        auto result = version(*service);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        // For the other kinds the code and description in the table are fillers and are not
        // compared.
        if (c.kind == Kind::Sync) {
            EXPECT_EQ(result.error().domain(), "DictionarySync");
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description, c.description);
        }

        // The call above used up the fault, so it is injected again. The same failures must reach
        // fetchServerVersion's caller as an empty value, and the callback must still be called.
        server.injectFault(versionPath, c.fault);
        bool none = false;
        service->fetchServerVersion([&](auto v) { none = !v; });
        pumpUntil([&] { return none; });
    }
}

TEST_F(DictionarySyncRequestsTest, AnAddressThatIsNoURLFailsUnsentWithoutTheKeyInItsText) {
    // The space in the host makes the address invalid, so the failure comes before anything is
    // sent.
    service = make("secret-key", "http://bad host");
    auto result = version(*service);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain(), "DictionarySync");
    EXPECT_EQ(result.error().code, -1);
    // The text ends at the path. The query, which carries the license key, must stay out of it,
    // since descriptions can end up in logs.
    EXPECT_EQ(result.error().description, "Invalid URL: http://bad host/api/dictionary/sync/version");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DictionarySyncRequestsTest, AnEmptyKeyIsStillSent) {
    service = make("");
    ASSERT_TRUE(dictionary.saveWords({"слово"}).ok());
    run([&](auto done) { service->downloadDictionary(done); });
    run([&](auto done) { service->uploadDictionary(done); });
    // The log keeps the order of the requests: the first is the download, with the key in its
    // query, and the second the upload, with the key in its JSON body.
    EXPECT_EQ(server.requests(syncPath).at(0).query.at("license_key"), "");
    EXPECT_EQ(Json::parse(server.requests(syncPath).at(1).body)["license_key"], "");
    EXPECT_EQ(server.dictionary(""), std::vector<std::string>{"слово"});
}

// ---- Download ----

TEST_F(DictionarySyncRequestsTest, DownloadWritesTheServerListThenStampsAndReloads) {
    ASSERT_TRUE(dictionary.saveWords({"old"}).ok());
    // With the flag down the local list counts as unchanged, so "old" may give way to the server's
    // words.
    store.set(DictionarySyncService::modifiedKey, false);
    server.setDictionary(key, {"beta", "alpha"}, 777);

    run([&](auto done) { service->downloadDictionary(done); });

    // One word per line, with a line end after the last; the server was given "beta" first, but
    // the file starts with "alpha".
    EXPECT_EQ(TempDir::read(dictionary.path()), "alpha\nbeta\n");
    EXPECT_EQ(dictionary.localTimestamp(), 777);
    EXPECT_EQ(service->syncState().localTimestamp, 777);
    EXPECT_FALSE(modified());
    EXPECT_EQ(store.string(DictionarySyncService::agreedHashKey), StubApiServer::wordsHash({"alpha", "beta"}));
    // Exactly one reload, and it already sees the new words, which proves that the write came
    // before it.
    ASSERT_EQ(manager.wordsAtReload.size(), 1u);
    EXPECT_EQ(manager.wordsAtReload[0], (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(DictionarySyncRequestsTest, DownloadWithoutTimestampStampsTheTimeOfTheDownload) {
    server.injectFault(syncPath, answer(200, R"({"words":["a"],"wordCount":1,"updatedAt":"x"})"));
    run([&](auto done) { service->downloadDictionary(done); });
    // The scheduler is also the service's clock, so the expected time can be computed exactly.
    // Wall time is in seconds and timestamps are in milliseconds: 2.5 seconds give 2500.
    const int64_t now = static_cast<int64_t>(scheduler.wallTime().count() * 1000.0);
    EXPECT_EQ(dictionary.localTimestamp(), now);
    EXPECT_EQ(service->syncState().localTimestamp, now);
    EXPECT_EQ(localWords(), std::vector<std::string>{"a"});
}

// An empty list is a valid answer and not a failed one, so both local words must go.
TEST_F(DictionarySyncRequestsTest, AnEmptyServerListEmptiesAnUnchangedLocalList) {
    ASSERT_TRUE(dictionary.saveWords({"one", "two"}).ok());
    store.set(DictionarySyncService::modifiedKey, false);
    server.setDictionary(key, {}, 5);
    run([&](auto done) { service->downloadDictionary(done); });
    EXPECT_TRUE(localWords().empty());
    EXPECT_EQ(TempDir::read(dictionary.path()), "");
}

TEST_F(DictionarySyncRequestsTest, ServerWordsAreCheckedBeforeTheyAreWritten) {
    const std::string fifty(50, 'a'), fiftyOne(51, 'a');
    // Four of the nine survive. "Ёжик" is lowercased and "  Hello " also trimmed; the apostrophe
    // and hyphen in "rock'n-roll" are allowed. An inner space, a digit, a leading "#" or no text
    // at all rules a word out. Fifty letters are the longest accepted, so the one with fifty-one
    // is dropped.
    Json words = {"Ёжик", "  Hello ", "two words", "a1", "#comment", "", "rock'n-roll", fifty, fiftyOne};
    server.injectFault(syncPath, answer(200, Json{{"words", words}, {"wordCount", 9}, {"updatedAt", "x"},
                                                  {"timestamp", 9}}.dump()));
    run([&](auto done) { service->downloadDictionary(done); });
    EXPECT_EQ(localWords(), sorted({"hello", "rock'n-roll", "ёжик", fifty}));
}

TEST_F(DictionarySyncRequestsTest, AnAnswerThatFailsChangesNothing) {
    Json tooMany = Json::array();
    // The loop runs up to and including the limit, which makes the list one word too long.
    for (size_t i = 0; i <= DictionarySyncService::maxServerWords; ++i) tooMany.push_back("w");
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"no wordCount", answer(200, R"({"words":["x"],"updatedAt":"u","timestamp":1})")},
        {"no updatedAt", answer(200, R"({"words":["x"],"wordCount":1,"timestamp":1})")},
        {"a word not a string", answer(200, R"({"words":["x",1],"wordCount":2,"updatedAt":"u"})")},
        {"timestamp as text", answer(200, R"({"words":["x"],"wordCount":1,"updatedAt":"u","timestamp":"1"})")},
        {"too many words", answer(200, Json{{"words", tooMany}, {"wordCount", 1}, {"updatedAt", "u"}}.dump())},
        {"not found", answer(404, R"({"error":"Dictionary not found"})")},
        {"dropped", dropped()},
    };
    ASSERT_TRUE(dictionary.saveWords({"keep"}).ok());
    store.set(DictionarySyncService::modifiedKey, false);
    // Taken after the save, so any later change of the stamp must come from a failed download.
    const int64_t stamp = dictionary.localTimestamp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault(syncPath, c.fault);
        run([&](auto done) { service->downloadDictionary(done); });
        EXPECT_EQ(localWords(), std::vector<std::string>{"keep"});
        EXPECT_EQ(dictionary.localTimestamp(), stamp);
        EXPECT_TRUE(manager.wordsAtReload.empty());
    }
}

TEST_F(DictionarySyncRequestsTest, AFailedWriteStampsNothingAndReloadsNothing) {
    server.setDictionary(key, {"new"}, 4242);
    std::filesystem::remove_all(dir.path()); // the file and its folder are gone: the write cannot land
    const int64_t before = service->syncState().localTimestamp;

    run([&](auto done) { service->downloadDictionary(done); });

    EXPECT_EQ(service->syncState().localTimestamp, before);
    // The store is checked as well as the state in memory: after a restart, a stored time or
    // agreed hash would vouch for words that never reached the disk.
    EXPECT_FALSE(store.isStored("user_dictionary_timestamp"));
    EXPECT_FALSE(store.isStored(DictionarySyncService::agreedHashKey));
    EXPECT_TRUE(manager.wordsAtReload.empty());
}

// ---- Upload ----

TEST_F(DictionarySyncRequestsTest, UploadSendsTheWordsInTheFileWhenTheBodyIsMade) {
    const std::string awkwardKey = "K y+/&=";
    service = make(awkwardKey);
    ASSERT_TRUE(dictionary.saveWords({"b", "a"}).ok());
    TempDir::write(dictionary.path(), "zeta\n# note\nBad Word\nalpha\n"); // edited behind our back
    // Moves the clock on from the save, so the timestamp in the body can match only if it was
    // taken when the upload started.
    scheduler.advance(Seconds(10));

    run([&](auto done) { service->uploadDictionary(done); });

    auto requests = server.requests(syncPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(requests[0].header("Authorization"));
    // The key travels in the JSON body here, not in the query, so it needs no percent encoding.
    EXPECT_TRUE(requests[0].query.empty());
    Json body = Json::parse(requests[0].body);
    // The words come from the edited file, in file order, and not from the earlier save of "b" and
    // "a". The note line and "Bad Word" are left out, and the hash covers just the two words sent.
    EXPECT_EQ(body["words"], Json({"zeta", "alpha"}));
    EXPECT_EQ(body["hash"], StubApiServer::wordsHash({"alpha", "zeta"}));
    EXPECT_EQ(body["license_key"], awkwardKey);
    EXPECT_EQ(body["timestamp"], static_cast<int64_t>(scheduler.wallTime().count() * 1000.0));
    EXPECT_EQ(sorted(server.dictionary(awkwardKey).value()), sorted({"alpha", "zeta"}));
    EXPECT_FALSE(modified());
    EXPECT_EQ(retries(), 0);
    EXPECT_EQ(service->syncState().lastHash, body["hash"]);
    EXPECT_FALSE(service->syncState().isSyncing);
}

// The server's time wins when the answer has one, here 99. Without it the timestamp sent in the
// body is kept, which equals the current virtual time.
TEST_F(DictionarySyncRequestsTest, UploadTakesTheServerTimeOrElseTheBodyTime) {
    ASSERT_TRUE(dictionary.saveWords({"a"}).ok());
    server.injectFault(syncPath, answer(200, R"({"synced":true,"wordCount":1,"syncedAt":"s","serverTimestamp":99})"));
    run([&](auto done) { service->uploadDictionary(done); });
    EXPECT_EQ(service->syncState().localTimestamp, 99);

    server.injectFault(syncPath, answer(200, R"({"synced":true,"wordCount":1,"syncedAt":"s"})"));
    run([&](auto done) { service->uploadDictionary(done); });
    EXPECT_EQ(service->syncState().localTimestamp, static_cast<int64_t>(scheduler.wallTime().count() * 1000.0));
}

TEST_F(DictionarySyncRequestsTest, FailedUploadsCountUpToThreeAndASuccessResets) {
    addWord("слово");
    // Four ways to fail: a server error, a refusal that outlasts the token renewal, a lost
    // connection and a 200 answer with members missing. All of them count alike.
    Fault failures[] = {answer(500, R"({"error":"down"})"), answer(401, "{}", 2), dropped(),
                        answer(200, R"({"synced":true})")};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        server.injectFault(syncPath, failures[i]);
        run([&](auto done) { service->uploadDictionary(done); });
        // The count goes 1, 2, 3 and then stays at 3, while the change remains marked as unsent
        // throughout.
        EXPECT_EQ(retries(), std::min(i + 1, 3));
        EXPECT_TRUE(modified());
    }
    // No fault is left, so the stub server takes this upload itself and confirms it.
    run([&](auto done) { service->uploadDictionary(done); });
    EXPECT_EQ(retries(), 0);
    EXPECT_FALSE(modified());
    EXPECT_EQ(serverWords(), std::vector<std::string>{"слово"});
}

// An answer that does not confirm every word sent leaves the change unsent,
// so that the next start does not take the server's list over it.
TEST_F(DictionarySyncRequestsTest, OnlyAConfirmedUploadClearsTheChange) {
    agreeOn({"a"});
    addWord("b");
    // Hash and time of the last agreed state; an unconfirmed answer must leave both as they are,
    // even though each one offers a server time of 5.
    const auto agreed = store.string(DictionarySyncService::agreedHashKey);
    const int64_t agreedTime = service->syncState().localTimestamp;
    // The file holds "a" and "b", so only a count of 2 together with "synced" true would confirm
    // the upload; each case breaks one of the two.
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"not synced", R"({"synced":false,"wordCount":2,"syncedAt":"s","serverTimestamp":5})"},
        {"fewer words", R"({"synced":true,"wordCount":1,"syncedAt":"s","serverTimestamp":5})"},
        {"more words", R"({"synced":true,"wordCount":3,"syncedAt":"s","serverTimestamp":5})"},
    };
    // Rises by one per case and ends at 3, where the retry count stops. A fourth case would need
    // the expected value capped as well.
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault(syncPath, answer(200, c.body));
        run([&](auto done) { service->uploadDictionary(done); });
        EXPECT_TRUE(modified());
        EXPECT_EQ(retries(), ++failures);
        EXPECT_EQ(store.string(DictionarySyncService::agreedHashKey), agreed);
        EXPECT_EQ(service->syncState().localTimestamp, agreedTime);
    }
    run([&](auto done) { service->uploadDictionary(done); });
    EXPECT_FALSE(modified());
    EXPECT_EQ(retries(), 0);
    EXPECT_EQ(serverWords(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DictionarySyncRequestsTest, AnUploadAskedForWhileOneRunsIsSentWhenItEnds) {
    addWord("first");
    server.injectFault(syncPath, delayed(std::chrono::seconds(5)));
    bool firstDone = false, secondDone = false;
    service->uploadDictionary([&] { firstDone = true; });
    // Once the request has reached the server its body is fixed, so the word added next cannot be
    // part of it.
    pumpUntil([&] { return server.requestCount(syncPath) == 1; });
    addWord("second"); // saved after the first body was made
    service->uploadDictionary([&] { secondDone = true; });
    // The second call sends nothing while the first is in flight.
    EXPECT_EQ(uploads(), 1u);

    server.releaseDelays();
    pumpUntil([&] { return firstDone && secondDone; });
    // The queued upload makes its own body after the first ends, so it carries both words, and
    // both callbacks have been called by then.
    EXPECT_EQ(uploads(), 2u);
    EXPECT_EQ(serverWords(), sorted({"first", "second"}));
    EXPECT_FALSE(modified());
}

TEST_F(DictionarySyncRequestsTest, ASaveDuringASuccessfulUploadStaysMarkedUnsent) {
    addWord("first");
    server.injectFault(syncPath, delayed(std::chrono::seconds(5)));
    bool done = false;
    service->uploadDictionary([&] { done = true; });
    pumpUntil([&] { return server.requestCount(syncPath) == 1; });
    addWord("second");
    server.releaseDelays();
    pumpUntil([&] { return done; });
    // The confirmed upload covered just "first". Clearing the flag now would make the list look
    // unchanged, and a later download could then replace it and lose "second".
    EXPECT_EQ(serverWords(), std::vector<std::string>{"first"});
    EXPECT_TRUE(modified());
}

} // namespace
} // namespace vextil::testing
