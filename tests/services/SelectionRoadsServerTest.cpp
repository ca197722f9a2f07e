// The prompt and translation roads end to end on the fake desktop, with the
// real clients talking to the stand-in server.
#include <nlohmann/json.hpp>

#include "CloudClientFixture.h"
#include "SelectionFlowFixture.h"
#include "keyboard/PasteboardManager.h"
#include "services/DeepLClient.h"
#include "services/OpenAIService.h"
#include "services/PromptProcessor.h"
#include "services/TranslationManager.h"

namespace vextil {
namespace {

using testsupport::CallbackCounts;
using testsupport::Sound;

// The fake desktop beside the server fixture; one scheduler drives both.
class SelectionRoadsServerTest : public testsupport::CloudClientFixture {
protected:
    // Sets the scene for a run: the user's own item on the clipboard and a misspelt, fully
    // selected text in the field. The translation tests replace that text with their own.
    SelectionRoadsServerTest() {
        clipboard.copyFromOtherClient({mine});
        workspace.activate("org.gnome.gedit");
        field.setText("helo wrld");
        field.selectAll();
    }
    // Besides counting, the suspend callback notes how many chat requests the server has seen at
    // that moment, which lets a test check the order of suspending and sending.
    HotkeyCallbacks callbacks() {
        return {[this] {
                    ++counts.suspends;
                    requestsAtSuspend = server.requestCount(OpenAIService::path);
                },
                [this] { ++counts.resumes; }, [this] { ++counts.completions; }};
    }
    bool ended() const { return counts.completions > 0; }

    const PasteboardItem mine = fakes::FakeClipboard::textItem("mine");
    // Uses the base fixture's scheduler, so advancing virtual time moves the clipboard and the
    // clients together. The field below holds on to the clipboard and accessibility fakes and so
    // is declared after them.
    fakes::FakeClipboard clipboard{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    testsupport::SwitchablePermission permission;
    CallbackCounts counts;
    // Starts at a count the test does not expect, so the check for 0 fails if suspend never runs.
    size_t requestsAtSuspend = 99;
};

TEST_F(SelectionRoadsServerTest, APromptRunPastesTheServersAnswerAndGivesTheClipboardBack) {
    server.setChatReply("hello world");
    OpenAIService chat({session, requests, network, sounds, scheduler, server.baseURL()});
    PromptProcessor processor(
        {field, clipboard, workspace, accessibility, &permission, scheduler, center, sounds, chat});
    // The placeholder takes the selected text, so "Fix: {{copied_text}}" reaches the server as
    // "Fix: helo wrld".
    processor.process(PromptModel("Fix", "Fix: {{copied_text}}", "", "gpt-5-mini"), callbacks());

    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return field.text() == "hello world"; }));
    // The clipboard must still hold the answer while the paste is read, so the user's contents
    // return only after this delay. Time is advanced once the new text shows in the field.
    scheduler.advance(PromptProcessor::restoreDelay);
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return ended(); }));
    EXPECT_EQ(requestsAtSuspend, 0u) << "the tap goes off before the request is sent";
    auto body = nlohmann::json::parse(server.requests(OpenAIService::path).at(0).body);
    EXPECT_EQ(body["messages"][0]["content"], "Fix: helo wrld");
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{mine});
    EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::wordChanged}));
    EXPECT_EQ(counts.resumes, 1);
    EXPECT_EQ(counts.completions, 1);
    // A finished request must also leave the request manager's list of active tasks.
    EXPECT_TRUE(requests.activeTasks().empty());
}

TEST_F(SelectionRoadsServerTest, ATranslationRunEndsWithTheErrorSoundAndTheClipboardBackWhenTheServerRefuses) {
    field.setText("Привет");
    field.selectAll();
    // The status and body given here come back in the reason checked below, as "API error (500):
    // Abcde".
    server.injectFault(DeepLClient::path, testsupport::answerWith(500, "Abcde"));
    DeepLClient client({session, requests, network, scheduler, server.baseURL()});
    TranslationManager manager({field, clipboard, workspace, accessibility, &permission, scheduler, sounds, client});
    // The caller raises the processing flag before the run, and the run has to lower it again even
    // when it fails.
    manager.setProcessing(true);
    // The backup is taken before the run starts, while the clipboard still holds the user's item,
    // and the run puts that back at its end.
    manager.translateSelection(PasteboardManager(clipboard).backup(), callbacks());

    // Nothing is pasted on this path, so the test waits for the end without advancing the restore
    // delay.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return ended(); }));
    ASSERT_TRUE(manager.lastResult());
    EXPECT_EQ(manager.lastResult()->reason, "API error (500): Abcde");
    EXPECT_EQ(field.text(), "Привет");
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{mine});
    EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::error}));
    EXPECT_FALSE(manager.isProcessing());
    EXPECT_EQ(counts.resumes, 1);
}

TEST_F(SelectionRoadsServerTest, ATranslationRunReplacesTheSelection) {
    field.setText("Привет");
    field.selectAll();
    server.setTranslation("Hello");
    DeepLClient client({session, requests, network, scheduler, server.baseURL()});
    TranslationManager manager({field, clipboard, workspace, accessibility, &permission, scheduler, sounds, client});
    manager.setProcessing(true);
    manager.translateSelection(PasteboardManager(clipboard).backup(), callbacks());

    // Two waits are needed: the first for the pasted answer, the second, after the delay, for the
    // end of the run, when the clipboard holds the user's item again.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return field.text() == "Hello"; }));
    scheduler.advance(TranslationManager::restoreDelay);
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return ended(); }));
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{mine});
    EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::wordChanged}));
}

} // namespace
} // namespace vextil
