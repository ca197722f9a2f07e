// Bad input, nothing lost: every answer the API server can give, read by the
// client that asked, with the stand-in's malformed, truncated, wrongly
// encoded and oversized bodies. Each ends once, as a failure with a
// description (or, for a well-formed answer, as it says), and leaves what
// the user had: the stored token, the word file, the unsent-change mark.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CloudClientFixture.h"
#include "DictionarySyncFixture.h"
#include "services/DeepLClient.h"
#include "services/OpenAIService.h"

namespace vextil {
namespace {

using stubserver::Fault;

constexpr const char* tokenPath = "/api/auth/device/token";

// An endpoint's answer, with @S where a string goes and @N a number.
struct Endpoint {
    // Also works as a selector: call() and pathOf() compare it, the "dictionary" prefix changes
    // what the test expects, and the test's name is made from it. A renamed endpoint must be
    // renamed there too, since an unknown name falls through to the upload.
    const char* name;
    std::string answerTemplate;
    int successStatus;
    bool statusJudged = true;  // false: a body that reads as an answer is one, whatever the status
    bool numberMatters = true; // false: @N stands in a member the client ignores
};

// GoogleTest finds this by argument type when it prints a parameter; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const Endpoint& endpoint, std::ostream* os) { *os << endpoint.name; }

// With "ok" and "1000", {"timestamp":@N,"hash":"@S"} becomes {"timestamp":1000,"hash":"ok"}. Each
// search starts again from the beginning, so a replacement must not contain its own marker or the
// loop would not end.
std::string filled(std::string text, const std::string& s, const std::string& n) {
    for (size_t at; (at = text.find("@S")) != std::string::npos;) text.replace(at, 2, s);
    for (size_t at; (at = text.find("@N")) != std::string::npos;) text.replace(at, 2, n);
    return text;
}

// The template with its string, quotes and all, replaced by raw JSON.
std::string withRaw(std::string text, const std::string& json) {
    // Takes four characters, the marker and both its quotes, so "hash":"@S" can become
    // "hash":{"text":"ok"}. A template must therefore keep @S as a whole quoted string.
    for (size_t at; (at = text.find("\"@S\"")) != std::string::npos;) text.replace(at, 4, json);
    return filled(text, "", "1000");
}

// Broken bodies must be refused by a client that reports its result. An OddNumber body is bad only
// where the client uses the number, and a WellFormed one is a real answer, however large. Entries
// that name no kind are Broken.
struct BadBody {
    std::string name;
    std::string body;
    enum Kind { Broken, OddNumber, WellFormed } kind = Broken;
};

std::vector<BadBody> badBodies(const std::string& answerTemplate) {
    const std::string valid = filled(answerTemplate, "ok", "1000");
    // The brackets balance, so this is valid JSON by grammar; it is the depth of 100000 levels
    // that a reader must survive without running out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The numbers sit just past what a type can hold: 1e400 is above the largest double (about
    // 1.8e308), 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer takes, and
    // -9223372036854775809 is one below the signed minimum. In the encoding cases, \xff never
    // occurs in UTF-8, \xc0\xaf is a two-byte form of "/", and \xd0 opens a two-byte sequence that
    // the closing quote cuts short.
    return {
        {"empty", ""},
        {"not JSON", "<html>Bad gateway</html>"},
        {"an opened object", "{"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"null", "null"},
        {"an array", "[]"},
        {"a string", "\"ok\""},
        {"a number", "42"},
        {"invalid UTF-8", filled(answerTemplate, "\xff\xfe", "1000")},
        {"an overlong encoding", filled(answerTemplate, "\xc0\xaf", "1000")},
        {"a cut-off sequence", filled(answerTemplate, "\xd0", "1000")},
        {"a number beyond double", filled(answerTemplate, "ok", "1e400"), BadBody::OddNumber},
        {"a number beyond 64 bits", filled(answerTemplate, "ok", "18446744073709551616"), BadBody::OddNumber},
        {"a negative number beyond 64 bits", filled(answerTemplate, "ok", "-9223372036854775809"), BadBody::OddNumber},
        {"a fraction", filled(answerTemplate, "ok", "0.5"), BadBody::OddNumber},
        {"a string for a number", filled(answerTemplate, "ok", "\"1000\""), BadBody::OddNumber},
        {"deep nesting", deep},
        {"deep nesting for a string", withRaw(answerTemplate, std::string(20000, '[') + std::string(20000, ']'))},
        {"an object for a string", withRaw(answerTemplate, R"({"text":"ok"})")},
        {"a 4 MB string", filled(answerTemplate, std::string(4 << 20, 'a'), "1000"), BadBody::WellFormed},
    };
}

// The number is the token's lifetime, so an odd one makes the whole answer bad. Success here is
// 201, not 200.
const Endpoint tokenEndpoint{"device token", R"({"access_token":"@S","refresh_token":"r2","expires_in":@N,"token_type":"Bearer"})", 201};
// Both flags are false: "created" is ignored, and a body with a readable choice counts as an
// answer even under status 500.
const Endpoint chatEndpoint{"chat completion",
                            R"({"id":"c","created":@N,"choices":[{"index":0,"message":{"role":"assistant","content":"@S"},"finish_reason":"stop"}]})",
                            200, false, false};
// The odd number sits in "billed", which the client ignores, but the status still counts: the same
// body is acceptable with 200 and a failure with 500.
const Endpoint translateEndpoint{"translation", R"({"translations":[{"detected_source_language":"EN","text":"@S"}],"billed":@N})",
                                 200, true, false};
const Endpoint versionEndpoint{"dictionary version", R"({"timestamp":@N,"hash":"@S"})", 200};
const Endpoint downloadEndpoint{"dictionary download",
                                R"({"words":["@S"],"wordCount":1,"updatedAt":"2026-01-01T00:00:00Z","timestamp":@N})", 200};
const Endpoint uploadEndpoint{"dictionary upload",
                              R"({"synced":true,"wordCount":1,"syncedAt":"@S","serverTimestamp":@N})", 200};

// The same bodies as error answers: the clients read those too.
// (401 is the session's: it renews the token and sends once more.)
std::vector<int> statusesFor(const Endpoint& endpoint) { return {endpoint.successStatus, 500}; }

Fault badAnswer(int status, const std::string& body) {
    Fault f;
    f.status = status;
    f.body = body;
    return f;
}

// Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened gives
// an empty string.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Joins the dictionary sync fixture with the chat and translation clients, so one set of checks
// can follow any endpoint. SetUp also runs for the TEST_F below, which has no parameter, so it
// must not call GetParam().
class ServerAnswersTest : public testing::DictionarySyncFixture, public ::testing::WithParamInterface<Endpoint> {
protected:
    NotificationCenter center;
    RequestManager requests{center};
    testsupport::SwitchableNetwork network;
    testsupport::RecordingSoundPlayer sounds;
    OpenAIService chat{{session, requests, network, sounds, scheduler, server.baseURL()}};
    DeepLClient translator{{session, requests, network, scheduler, server.baseURL()}};

    void SetUp() override {
        // A device with a token, a word file and an unsent change.
        bool got = false;
        tokens.getAccessToken([&](TokenResult r) { got = r.ok(); });
        // Waits for the answer and for a stored secret, since the tests compare the stored token
        // before and after each call.
        pumpUntil([&] { return got && !secrets.secrets.empty(); });
        // The server's word differs from the user's "mine", so a bad answer that still changed the
        // word file would show.
        server.setDictionary(key, {"server"}, 1000);
        addWord("mine");
        holdUpload();
        // A fatal failure in SetUp keeps the test body from running, so no test starts without an
        // unsent change to protect.
        ASSERT_TRUE(modified());
    }

    // A well-formed answer may take the server's words: the next case starts
    // again from an unsent change of the user's.
    void restoreUnsentChange() {
        // Adds a word only when the mark is gone. The growing tail makes each word new ("minex",
        // then "minexx"), so the dictionary really changes and is marked again.
        if (!modified()) addWord("mine" + std::string(++restores_, 'x'));
        holdUpload();
    }
    // The save's delayed upload would send the change behind the test's back.
    void holdUpload() {
        // Cancels only the waiting task; the change stays marked as unsent, which SetUp checks
        // right after. With no task pending there is nothing to do.
        if (auto pending = service->syncState().pendingUploadTask) pending->cancel();
    }
    int restores_ = 0;

    // Runs the endpoint's call to its end: whether it succeeded, and what it said.
    std::pair<bool, std::string> call(const Endpoint& endpoint) {
        std::optional<std::pair<bool, std::string>> outcome;
        int ends = 0;
        // Every branch below ends here, so a callback that fires twice is counted instead of
        // silently overwriting the first outcome.
        auto end = [&](bool ok, std::string said) {
            ++ends;
            outcome = {ok, std::move(said)};
        };
        // Made a std::string so that the comparisons below look at the text; two const char
        // pointers would be compared by address.
        const std::string name = endpoint.name;
        if (name == "device token") {
            tokens.requestNewTokens([&](TokenResult r) { end(r.ok(), r.ok() ? "" : r.error().description()); });
        } else if (name == "chat completion") {
            chat.process("text", "m", "{{copied_text}}", {},
                         [&](ChatResult r) { end(r.ok(), r.ok() ? "" : r.error().description()); });
        } else if (name == "translation") {
            translator.translate("Hello", [&](DeepLResult r) { end(r.ok(), r.ok() ? "" : r.error().description()); });
        } else if (name == "dictionary version") {
            // Calls the request layer directly, because this way the typed result and its error
            // description reach the test.
            service->sendRequest<DictionaryVersionResponse>(
                std::string(versionPath) + "?license_key=" + key, "GET", std::nullopt,
                [&](Result<DictionaryVersionResponse, DictionarySyncError> r) {
                    end(r.ok(), r.ok() ? "" : r.error().description);
                });
        } else if (name == "dictionary download") {
            // The download and upload callbacks carry no result, so both always report true here
            // and have to be judged by the state they leave behind.
            service->downloadDictionary([&] { end(true, "(drops its errors)"); });
        } else {
            service->uploadDictionary([&] { end(true, "(drops its errors)"); });
        }
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        // The first end is not enough: the server is left to finish and the scheduler runs a
        // little longer, so that a late second callback is still counted before the check for
        // exactly one.
        EXPECT_TRUE(server.waitUntilIdle());
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(5));
        EXPECT_EQ(ends, 1);
        // A call that never ended comes back as a failure with no description, which the tests'
        // check on the description also catches.
        return outcome.value_or(std::make_pair(false, std::string()));
    }
    // Download and upload share syncPath, so a fault placed there meets whichever of the two is
    // called.
    std::string pathOf(const Endpoint& endpoint) const {
        const std::string name = endpoint.name;
        if (name == "device token") return tokenPath;
        if (name == "chat completion") return OpenAIService::path;
        if (name == "translation") return DeepLClient::path;
        if (name == "dictionary version") return versionPath;
        return syncPath;
    }
};

TEST_P(ServerAnswersTest, EveryBadAnswerEndsOnceWithADescriptionAndLeavesWhatTheUserHad) {
    const Endpoint& endpoint = GetParam();
    {
        for (int status : statusesFor(endpoint)) {
            for (const auto& bad : badBodies(endpoint.answerTemplate)) {
                SCOPED_TRACE(std::string(endpoint.name) + ", " + std::to_string(status) + ", " + bad.name);
                // The snapshots are taken anew for each body, because an acceptable answer in an
                // earlier round may have changed the token or the words.
                const auto storedToken = secrets.secrets;
                const auto expiry = store.number(DeviceAuthManager::tokenExpiryKey);
                const std::string words = fileBytes(dictionary.path());
                // Clears first, so that this case's fault is the only one in place.
                server.clearFaults();
                server.injectFault(pathOf(endpoint), badAnswer(status, bad.body));

                auto [ok, said] = call(endpoint);
                // An odd number counts as well-formed where the client ignores it. For a
                // translation, a fraction in "billed" is acceptable with status 200 but not with
                // 500; for a device token, the same fraction is never acceptable.
                const bool wellFormed = bad.kind == BadBody::WellFormed ||
                                        (bad.kind == BadBody::OddNumber && !endpoint.numberMatters);
                const bool acceptable = wellFormed && (status == endpoint.successStatus || !endpoint.statusJudged);
                if (!ok) EXPECT_FALSE(said.empty());
                // rfind with position 0 matches only at the start, so this leaves out the
                // dictionary endpoints, two of which always report true. For the others a bad body
                // must fail, while an acceptable one is allowed to succeed but not required to.
                if (std::string(endpoint.name).rfind("dictionary", 0) != 0 && !acceptable) EXPECT_FALSE(ok);
                if (acceptable) {
                    // An accepted answer may rightly store a token or change the words, so the
                    // checks below are skipped and only the unsent change is set up again.
                    restoreUnsentChange();
                    continue;
                }
                // After a bad answer the token, its expiry, the word file and the unsent mark must
                // all be as they were.
                EXPECT_EQ(secrets.secrets, storedToken);
                EXPECT_EQ(store.number(DeviceAuthManager::tokenExpiryKey), expiry);
                EXPECT_EQ(fileBytes(dictionary.path()), words);
                EXPECT_TRUE(modified());
            }
        }
    }
}

TEST_P(ServerAnswersTest, AnAnswerCutOffMidBodyIsATransportFailureThatChangesNothing) {
    const Endpoint& endpoint = GetParam();
    {
        const auto storedToken = secrets.secrets;
        const std::string words = fileBytes(dictionary.path());
        server.clearFaults();
        Fault cut;
        cut.drop = true;
        server.injectFault(pathOf(endpoint), cut);
        auto [ok, said] = call(endpoint);
        // Success is not asserted, since the dictionary download and upload report true even here;
        // the unchanged state below is what counts.
        if (!ok) EXPECT_FALSE(said.empty());
        EXPECT_EQ(secrets.secrets, storedToken);
        EXPECT_EQ(fileBytes(dictionary.path()), words);
        EXPECT_TRUE(modified());
    }
}

// Whatever reaches a request body, the body is built or the request fails:
// nothing escapes as an exception that would end the program.
TEST_F(ServerAnswersTest, ABodyThatCannotBeSerialisedFailsTheRequestUnsent) {
    // The byte \xff cannot occur in UTF-8, and nlohmann::json throws when asked to write such a
    // string out. The service is built again with this as its key, so its upload body cannot be
    // serialised.
    const char* notUtf8 = "KEY-\xff";
    service = make(notUtf8);
    // Counted beforehand, so the later comparison shows that this upload sent nothing, whatever
    // the server saw earlier.
    size_t uploads = server.requestCount(syncPath);
    bool ended = false;
    EXPECT_NO_THROW(service->uploadDictionary([&] { ended = true; }));
    pumpUntil([&] { return ended; });
    EXPECT_EQ(server.requestCount(syncPath), uploads);
    EXPECT_TRUE(modified());
    // The failed upload is entered as one retry, and the change stays marked, so it is not lost.
    EXPECT_EQ(retries(), 1);

    std::optional<Result<DictionarySyncResponse, DictionarySyncError>> answer;
    // uploadDictionary drops its errors, so the same key is sent through sendRequest, where the
    // description can be checked. Building the JSON value does not throw; only writing it out
    // does.
    EXPECT_NO_THROW(service->sendRequest<DictionarySyncResponse>(
        syncPath, "POST", nlohmann::json{{"license_key", notUtf8}},
        [&](Result<DictionarySyncResponse, DictionarySyncError> r) { answer = std::move(r); }));
    pumpUntil([&] { return answer.has_value(); });
    ASSERT_FALSE(answer->ok());
    EXPECT_FALSE(answer->error().description.empty());
}

// Runs each TEST_P above once for each endpoint listed; an endpoint left out of this list is not
// tested.
INSTANTIATE_TEST_SUITE_P(EveryEndpoint, ServerAnswersTest,
                         ::testing::Values(tokenEndpoint, chatEndpoint, translateEndpoint, versionEndpoint,
                                           downloadEndpoint, uploadEndpoint),
                         [](const auto& info) {
                             // GoogleTest allows no spaces in test names, so only letters and
                             // digits are kept: "device token" becomes "devicetoken". The names
                             // must still differ from each other after that.
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

} // namespace
} // namespace vextil
