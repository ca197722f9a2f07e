/*
 * Runs OpenAIService against a stub HTTP server and checks the request sent, the result made from
 * the answer body, and the sounds, callbacks and task registration that go with them. Most tests
 * go through run(), which sends one request and pumps the scheduler until it completes. Tests that
 * look at a request in flight call process() themselves and hold the answer back with a delay
 * fault. Faults have to be injected before the request they are meant for.
 */
#include "services/OpenAIService.h"

#include <nlohmann/json.hpp>

#include "CloudClientFixture.h"

namespace vextil {
namespace {

using Json = nlohmann::json;
using testsupport::answerWith;
using testsupport::Sound;
using Kind = OpenAIServiceError::Kind;

class OpenAIServiceTest : public testsupport::CloudClientFixture {
protected:
    // Takes the base address as a parameter so that a test can build a second service with a bad
    // address on the same session, registry, network and sounds.
    OpenAIService makeService(std::string base) {
        return OpenAIService({session, requests, network, sounds, scheduler, std::move(base)});
    }
    OpenAIService service = makeService(server.baseURL());
    int beforeSendCalls = 0;

    // Sends one request and returns its result. The 20 ms of pumping after the first completion
    // give a second one time to arrive and be counted. If no completion comes, the expectations
    // fail and the invalid-key error is returned, so callers still get a result they can inspect.
    ChatResult run(const std::string& text, const std::string& prompt = "Fix: {{copied_text}}",
                   const std::string& model = "gpt-5-mini") {
        std::optional<ChatResult> result;
        int calls = 0;
        service.process(text, model, prompt, [this] { ++beforeSendCalls; }, [&](ChatResult r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(20));
        EXPECT_EQ(calls, 1) << "the completion runs exactly once";
        return result.value_or(ChatResult::failure(OpenAIServiceError::invalidAPIKey()));
    }
    std::string failureText(const ChatResult& r) { return r.ok() ? "success: " + r.value() : r.error().description(); }
};

TEST_F(OpenAIServiceTest, SendsOneUserMessageWithTheBearerTokenAndAnswersWithTheFirstChoice) {
    auto result = run("helo wrld");
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result.value(), "Fix: helo wrld");  // the stand-in echoes the prompt

    auto sent = server.requests(OpenAIService::path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    expectIssuedBearer(sent[0]);
    // Compares parsed JSON, so key order and spacing don't matter, but an extra field would fail.
    // The nested braces after "messages" build an array holding one object.
    EXPECT_EQ(Json::parse(sent[0].body),
              (Json{{"model", "gpt-5-mini"}, {"messages", {{{"role", "user"}, {"content", "Fix: helo wrld"}}}}}));
    EXPECT_EQ(beforeSendCalls, 1);
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::send});
    EXPECT_TRUE(requests.activeTasks().empty()) << "the answer ends the registration";
}

TEST_F(OpenAIServiceTest, TheRequestIsRegisteredUnderOpenAIWhileInFlight) {
    stubserver::Fault slow;
    // Keeps the answer back long enough to look at the registry; releaseDelays() ends the wait
    // early.
    slow.delay = std::chrono::seconds(5);
    server.injectFault(OpenAIService::path, slow);
    bool done = false;
    service.process("x", "m", "{{copied_text}}", {}, [&](ChatResult) { done = true; });
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return server.requestCount(OpenAIService::path) == 1; }));
    ASSERT_EQ(requests.activeTasks().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(requests.activeTasks().begin()->first.rfind("openai_", 0), 0u);
    server.releaseDelays();
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return done; }));
    // Pumps on after the completion, so the check below doesn't depend on which comes first, the
    // completion or the end of the registration.
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(20));
    EXPECT_TRUE(requests.activeTasks().empty());
}

// The text is inserted as it is and in one pass. "$1" and "\0" are not taken as group references,
// and a placeholder inside the inserted text is not filled again. The match is case-sensitive.
// Without a placeholder the selected text isn't sent at all.
TEST_F(OpenAIServiceTest, FillsEveryPlaceholderLiterallyAndSendsATemplateWithoutOneUnchanged) {
    struct Case {
        const char* prompt;
        const char* text;
        const char* sent;
    } cases[] = {
        {"A {{copied_text}} and {{copied_text}}.", "x", "A x and x."},
        {"No placeholder here", "secret selection", "No placeholder here"},
        {"{{Copied_Text}} stays", "x", "{{Copied_Text}} stays"},
        {"{{copied_text}}", "$1 \\0 {{copied_text}}", "$1 \\0 {{copied_text}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(OpenAIService::filledPrompt(c.prompt, c.text), c.sent);
    }
    ASSERT_TRUE(run("secret selection", "No placeholder here").ok());
    auto body = Json::parse(server.requests(OpenAIService::path).back().body);
    EXPECT_EQ(body["messages"][0]["content"], "No placeholder here");
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::string expected;  // the answer, or the failure's description
    bool ok;
};

class OpenAIServiceAnswers : public OpenAIServiceTest, public testing::WithParamInterface<AnswerCase> {};

// The body decides the result, not the status: a valid choice sent with status 500 is a success,
// and an error object sent with status 200 is a failure.
TEST_P(OpenAIServiceAnswers, MapsTheBodyWhateverTheStatus) {
    auto fault = answerWith(GetParam().status, GetParam().body);
    // The fault has to last for both sends. If it ended after the first, the second would get the
    // stub's normal echo and the case would succeed.
    if (GetParam().status == 401) fault.times = 2; // the session renews the token and sends once more
    server.injectFault(OpenAIService::path, fault);
    auto result = run("text");
    EXPECT_EQ(result.ok(), GetParam().ok);
    EXPECT_EQ(result.ok() ? result.value() : result.error().description(), GetParam().expected);
    auto played = sounds.played();
    // One send sound per call to process(), even in the 401 case, where the request goes out
    // twice. A failure adds the error sound after it.
    std::vector<Sound> expected{Sound::send};
    if (!GetParam().ok) expected.push_back(Sound::error);
    EXPECT_EQ(played, expected);
}

const std::string oneChoice = R"({"choices":[{"message":{"role":"assistant","content":"Answer"}}]})";

// A complete first choice is the answer, and later choices are ignored. With an empty choices list
// the error object's message is used if there is one; otherwise the failure is the general
// "unexpected response". A choice without a role doesn't count as complete. The case names become
// part of the test names, where GoogleTest allows no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Bodies, OpenAIServiceAnswers,
    testing::Values(
        AnswerCase{"ChatAnswerWithStatus500", 500, oneChoice, "Answer", true},
        AnswerCase{"FirstOfTwoChoices", 200,
                   R"({"choices":[{"message":{"role":"a","content":"One"}},{"message":{"role":"a","content":"Two"}}]})",
                   "One", true},
        AnswerCase{"ErrorObjectWithStatus200", 200, R"({"error":{"message":"Quota exceeded","type":"billing"}})",
                   "OpenAI API Error: Quota exceeded", false},
        AnswerCase{"ErrorObjectWithStatus401", 401, R"({"error":{"message":"Bad token"}})",
                   "OpenAI API Error: Bad token", false},
        AnswerCase{"EmptyChoicesBesideAnError", 200, R"({"choices":[],"error":{"message":"Filtered"}})",
                   "OpenAI API Error: Filtered", false},
        AnswerCase{"EmptyChoices", 200, R"({"choices":[]})", "Invalid or unexpected response from OpenAI API.", false},
        AnswerCase{"ChoiceWithoutRole", 200, R"({"choices":[{"message":{"content":"Answer"}}]})",
                   "Invalid or unexpected response from OpenAI API.", false},
        AnswerCase{"NotJson", 200, "<html>busy</html>", "Invalid or unexpected response from OpenAI API.", false},
        AnswerCase{"EmptyBody", 502, "", "Invalid or unexpected response from OpenAI API.", false},
        AnswerCase{"ErrorWithoutMessage", 400, R"({"error":{"type":"x"}})",
                   "Invalid or unexpected response from OpenAI API.", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenAIServiceTest, ADroppedConnectionIsANetworkingErrorWithTheErrorSound) {
    stubserver::Fault drop;
    drop.drop = true;
    server.injectFault(OpenAIService::path, drop);
    auto result = run("text");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::networking);
    // What follows the prefix is the transport's own wording, so only the prefix is compared.
    EXPECT_EQ(result.error().description().rfind("Networking error: ", 0), 0u) << result.error().description();
    EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::error}));
}

TEST_F(OpenAIServiceTest, OfflineFailsAtOnceWithoutSendingRegisteringOrSounds) {
    network.connected = false;
    int changes = 0;
    // Delivery on the posting thread counts a change at the moment it is posted, so a registration
    // that was added and removed at once would show too.
    auto observer = center.observe(requestsChangedNotification, Delivery::PosterThread,
                                   [&](const Notification&) { ++changes; });
    auto result = run("text");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description(), "No internet connection");
    EXPECT_EQ(beforeSendCalls, 0);
    EXPECT_EQ(changes, 0);
    // Asks for requests to any path, not just the chat path.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(sounds.played().empty());
}

TEST_F(OpenAIServiceTest, ACancelledRequestEndsWithTheCancellationAndNoErrorSound) {
    stubserver::Fault slow;
    slow.delay = std::chrono::seconds(5);
    server.injectFault(OpenAIService::path, slow);
    std::optional<ChatResult> result;
    service.process("x", "m", "{{copied_text}}", {}, [&](ChatResult r) { result = std::move(r); });
    // Waits until the server has the request, so that cancelAll() meets a transfer in flight and
    // not one still to be sent.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return server.requestCount(OpenAIService::path) == 1; }));
    requests.cancelAll();
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
    // Released only after the result is in: the completion came from the cancellation, not from a
    // late answer.
    server.releaseDelays();
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().kind(), Kind::cancelled);
    EXPECT_EQ(result->error().underlying()->kind, HttpErrorKind::Cancelled);
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::send});
    EXPECT_TRUE(requests.activeTasks().empty());
}

TEST_F(OpenAIServiceTest, AnUnusableBaseAddressFailsWithoutSending) {
    // An empty address, one without a scheme and one with a scheme other than HTTP. They end in
    // the "unexpected response" error, not in a networking error.
    for (std::string base : {"", "not a url", "ftp://example.com"}) {
        SCOPED_TRACE(base);
        OpenAIService broken = makeService(base);
        std::optional<ChatResult> result;
        broken.process("x", "m", "{{copied_text}}", {}, [&](ChatResult r) { result = std::move(r); });
        ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        // Gives a request sent by mistake time to leave before this service is destroyed at the
        // end of the pass; the check after the loop would then find it.
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(10));
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error().description(), "Invalid or unexpected response from OpenAI API.");
    }
    EXPECT_TRUE(server.requests(OpenAIService::path).empty());
}

// The first two errors have fixed texts; the networking one puts its prefix before the message of
// the underlying HTTP error.
TEST_F(OpenAIServiceTest, DescriptionsOfEveryCase) {
    EXPECT_EQ(OpenAIServiceError::invalidAPIKey().description(), "OpenAI API key is missing or invalid.");
    EXPECT_EQ(OpenAIServiceError::invalidPromptTemplate().description(), "The prompt template file could not be read.");
    EXPECT_EQ(OpenAIServiceError::networking({HttpErrorKind::TimedOut, "The request timed out."}).description(),
              "Networking error: The request timed out.");
}

} // namespace
} // namespace vextil
