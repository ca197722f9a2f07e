// What the user types never reaches the debug log, the standard output or
// the standard error of the real program: words it corrects, words it
// leaves, symbol pairs it replaces, list items it continues, the selection
// whose case it switches; nor does an account key it refuses.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ProgramHarness.h"

namespace vextil::e2e {
namespace {

using namespace std::chrono_literals;
constexpr int64_t keyA = 0, keyZ = 6;

class LogPrivacyE2E : public ProgramHarness {};

TEST_F(LogPrivacyE2E, NothingTypedReachesTheDebugLogOrTheOutput) {
    // An account key that is not UTF-8 is refused at start: said, never shown.
    startProgram({std::string("VEXTIL_LICENSE_KEY=lic-9f3c\xff")});
    ASSERT_TRUE(waitUntil([&] { return output().find(servicesStarted) != std::string::npos || !program.running(); },
                          30000ms));
    ASSERT_NE(output().find(servicesStarted), std::string::npos) << output();
    EXPECT_NE(output().find("vextil: VEXTIL_LICENSE_KEY is not valid UTF-8; the user dictionary is not synchronised\n"),
              std::string::npos)
        << output();
    struct Typed {
        const char* keys;
        const char* shownAfter;
    };
    const Typed typing[] = {
        {"ghbdtn ", "привет "},                                   // corrected
        {"zebra ", "привет zebra "},                               // left alone
        {"a -> ", "привет zebra a \u2192 "},                      // a symbol pair
        {"\n- quokka\n", "привет zebra a \u2192 \n- quokka\n- "}, // a list continued
    };
    for (const auto& t : typing) {
        SCOPED_TRACE(t.keys);
        keyboard->type(t.keys, 40ms);
        ASSERT_TRUE(waitUntil([&] { return shown() == t.shownAfter; }))
            << "the window shows \"" << shown() << "\"";
        // A correction leaves the Russian layout on: back to English for the next keys.
        auto sources = XkbInputSources::create(display());
        ASSERT_TRUE(sources && sources->select("com.apple.keylayout.US"));
        ASSERT_TRUE(waitUntil([&] { return keyboard->group() == 0; }));
    }
    // The whole text selected and its case switched: the selection and the
    // clipboard it goes through.
    const std::string before = shown();
    keyboard->chord(keyA, EventFlags::Control);
    keyboard->chord(keyZ, EventFlags::Shift | EventFlags::Control);
    EXPECT_TRUE(waitUntil([&] { return shown() != before && shown().find("ZEBRA") != std::string::npos; }))
        << "the window shows \"" << shown() << "\"";
    expectCleanEndOnSigterm();

    const auto log = home / "state" / "Vextil" / "debug.log";
    ASSERT_TRUE(std::filesystem::exists(log)) << "no debug log where it belongs";
    const std::string logged = readFile(log), said = output();
    EXPECT_FALSE(logged.empty());
    for (const char* typed :
         {"ghbdtn", "привет", "ПРИВЕТ", "zebra", "ZEBRA", "quokka", "QUOKKA", "\u2192", "-> ", "lic-9f3c"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(logged.find(typed), std::string::npos) << logged;
        EXPECT_EQ(said.find(typed), std::string::npos) << said;
    }
}

} // namespace
} // namespace vextil::e2e
