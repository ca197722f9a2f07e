/*
 * Follows a translation from text to result: trimming, the choice of languages, the request on the
 * wire, and the error that each kind of failure becomes. Most tests go through one helper that
 * starts the call on the scheduler's main queue and pumps until the completion has run. Faults set
 * on the server beforehand decide the answer, and the server's recorded requests show what was
 * sent or that nothing was.
 */
#include "services/DeepLClient.h"

#include <nlohmann/json.hpp>

#include "CloudClientFixture.h"

namespace vextil {
namespace {

using Json = nlohmann::json;
using testsupport::answerWith;
using Kind = DeepLError::Kind;

class DeepLClientTest : public testsupport::CloudClientFixture {
protected:
    // Shares the fixture's request manager and network switch, so a test can cancel through the
    // one and cut the connection with the other.
    DeepLClient client{{session, requests, network, scheduler, server.baseURL()}};

    DeepLResult translate(const std::string& text) {
        std::optional<DeepLResult> result;
        int calls = 0;
        scheduler.postMain([&] {
            client.translate(text, [&](DeepLResult r) {
                ++calls;
                result = std::move(r);
            });
        });
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        // Goes on pumping for 20 ms after the first result, so that a second completion would
        // raise calls to 2 and be caught.
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(20));
        EXPECT_EQ(calls, 1) << "the completion runs exactly once";
        return result.value_or(DeepLResult::failure(DeepLError::invalidResponse()));
    }
    // Folds success and failure into one string, so that a table row needs a single expected value
    // for both.
    static std::string outcome(const DeepLResult& r) {
        return r.ok() ? "ok: " + r.value().translatedText : r.error().description();
    }
};

TEST_F(DeepLClientTest, SendsTheTrimmedTextWithBothLanguagesAndTheClientHeaders) {
    server.setTranslation("Hello");
    // The blanks in front and the line break behind must be gone from the request body checked
    // below.
    auto result = translate("  Привет\n");
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result.value(), (DeepLTranslation{"Hello", "RU", "EN"}));

    auto sent = server.requests(DeepLClient::path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("User-Agent"), "Vextil/1.0");
    expectIssuedBearer(sent[0]);
    EXPECT_EQ(Json::parse(sent[0].body),
              (Json{{"text", Json::array({"Привет"})}, {"source_lang", "RU"}, {"target_lang", "EN"}}));
    EXPECT_TRUE(requests.activeTasks().empty()) << "the answer ends the registration";
}

// Latin letters are taken as English, which turns the pair round: EN becomes the source and RU the
// target.
TEST_F(DeepLClientTest, LatinTextGoesToRussian) {
    auto result = translate("Hello");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().targetLanguage, "RU");
    EXPECT_EQ(Json::parse(server.requests(DeepLClient::path)[0].body)["source_lang"], "EN");
}

// The alphabet with more letters wins, Latin takes a tie, and text with letters of neither gives
// no language. In "ab где" 2 Latin letters stand against 3 Cyrillic ones, so RU; in "ab гд" it is
// 2 against 2, so EN.
TEST_F(DeepLClientTest, DetectsTheLanguageByCountingLettersPerCharacter) {
    struct Case {
        const char* text;
        std::optional<std::string> language;
    } cases[] = {
        {"Привет", "RU"},
        {"Hello", "EN"},
        {"ab где", "RU"},
        {"ab гд", "EN"},  // a tie
        {"123 ,.!? 456", std::nullopt},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {"\u0401\u0436", "RU"},                  // Ё ж
        {"\u00E9\u00DF\u00D7\u00F7 жжж", "EN"},  // é ß × ÷ count as Latin: 4 against 3
        {"\u03B1\u03B2\u03B3 \u4E2D\u6587 a", "EN"},  // Greek and Chinese count for neither
        {"\u03B1\u03B2\u03B3", std::nullopt},
        // A letter with a combining mark is one character: two Cyrillic against three Latin.
        {"\u0436\u0483\u0436\u0483 abc", "EN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeepLClient::detectLanguage(c.text), c.language);
    }
}

// The rows also fix the order of the checks: empty text without a connection reports the missing
// connection, so that check comes before the text is judged.
TEST_F(DeepLClientTest, TextsThatCannotBeTranslatedFailWithoutARequest) {
    struct Case {
        const char* text;
        bool connected;
        Kind kind;
    } cases[] = {
        {" \n ", true, Kind::emptyText},
        {"42 + 7 = 49", true, Kind::unsupportedLanguage},
        {"", false, Kind::noInternetConnection},
        {"Привет", false, Kind::noInternetConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        network.connected = c.connected;
        auto result = translate(c.text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.kind);
    }
    // The list covers token requests as well, so these texts are turned down before any
    // authorization starts.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(DeepLError::emptyText().description(), "Empty text provided for translation");
    EXPECT_EQ(DeepLError::unsupportedLanguage().description(), "Unsupported language detected");
    EXPECT_EQ(DeepLError::noInternetConnection().description(), "No internet connection");
}

struct AnswerCase {
    // Becomes part of the test's name, for which GoogleTest accepts letters, digits and
    // underscores and needs each name to be unique.
    const char* name;
    int status;
    std::string body;
    std::string expected;  // "ok: " + the translation, or the failure's description
};

class DeepLClientAnswers : public DeepLClientTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(DeepLClientAnswers, MapsStatusAndBody) {
    // The fault is tied to the translation path, so the token request before it is answered as
    // usual.
    server.injectFault(DeepLClient::path, answerWith(GetParam().status, GetParam().body));
    EXPECT_EQ(outcome(translate("Hello")), GetParam().expected);
}

// With 200 and 201 the body is parsed; with the error statuses it is quoted, and bytes that are
// not UTF-8 give a fixed text instead. For a parsed body the kind of damage matters: text that is
// not JSON is a network error, while JSON of the wrong shape or an empty body is an invalid
// response.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DeepLClientAnswers,
    testing::Values(
        AnswerCase{"Forbidden", 403, "Abcde", "API error (403): Abcde"},
        AnswerCase{"ServerError", 500, "Abcde", "API error (500): Abcde"},
        AnswerCase{"ErrorWithEmptyBody", 500, "", "API error (500): "},
        AnswerCase{"ErrorWithBinaryBody", 502, "\xff\xfe", "API error (502): Unknown error"},
        AnswerCase{"NotJson", 200, "Abcde",
                   "Network error: The data couldn't be read because it isn't in the correct format."},
        AnswerCase{"EmptyTranslations", 200, R"({"translations":[]})", "Invalid response from DeepL API"},
        AnswerCase{"NoDetectedLanguage", 200, R"({"translations":[{"text":"Привет"}]})",
                   "Invalid response from DeepL API"},
        AnswerCase{"TextNotAString", 200, R"({"translations":[{"text":5,"detected_source_language":"EN"}]})",
                   "Invalid response from DeepL API"},
        AnswerCase{"TranslationsNotObjects", 200, R"({"translations":["Привет"]})",
                   "Invalid response from DeepL API"},
        AnswerCase{"TopLevelArray", 200, R"([1])", "Invalid response from DeepL API"},
        AnswerCase{"EmptyBody", 200, "", "Invalid response from DeepL API"},
        AnswerCase{"Created", 201, R"({"translations":[{"text":"Мир","detected_source_language":"EN","x":1}]})",
                   "ok: Мир"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeepLClientTest, ADroppedConnectionIsANetworkError) {
    stubserver::Fault drop;
    drop.drop = true;
    server.injectFault(DeepLClient::path, drop);
    auto result = translate("Hello");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::networkError);
    // Just the prefix is compared, as the rest is the transport's own wording.
    EXPECT_EQ(result.error().description().rfind("Network error: ", 0), 0u);
}

TEST_F(DeepLClientTest, CancellingThroughTheRequestManagerEndsWithANetworkError) {
    stubserver::Fault slow;
    slow.delay = std::chrono::seconds(5);
    server.injectFault(DeepLClient::path, slow);
    std::optional<DeepLResult> result;
    scheduler.postMain([&] { client.translate("Hello", [&](DeepLResult r) { result = std::move(r); }); });
    // Waits for the request to reach the server, so that the cancel meets a running, registered
    // task.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return server.requestCount(DeepLClient::path) == 1; }));
    ASSERT_EQ(requests.activeTasks().size(), 1u);
    EXPECT_EQ(requests.activeTasks().begin()->first.rfind("deepl_", 0), 0u);
    requests.cancelAll();
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
    // Releases the delayed answer, which nobody waits for any more, instead of leaving it held for
    // five seconds.
    server.releaseDelays();
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().description(), "Network error: cancelled");
    EXPECT_TRUE(requests.activeTasks().empty());
}

TEST_F(DeepLClientTest, AnUnusableBaseAddressFailsWithoutSending) {
    DeepLClient broken{{session, requests, network, scheduler, "not a url"}};
    std::optional<DeepLResult> result;
    broken.translate("Hello", [&](DeepLResult r) { result = std::move(r); });
    // Checked without pumping first: for an unusable address the completion runs before translate
    // returns.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error().kind(), Kind::invalidResponse);
    // Gives a request sent by mistake time to arrive before the list is checked.
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(10));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace vextil
