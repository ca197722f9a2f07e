// Words typed with their punctuation through the hub: correct words stay as
// typed in both layouts, words in the wrong layout are still corrected.
#include "HubFixture.h"

namespace vextil::testing {
namespace {

using fakes::FakeInputSources;
using fakes::FakeKeyboardTap;

constexpr int64_t keySlash = 44, keySeven = 26, keyFour = 21, keyTwo = 19, keyBackslash = 42, keyGrave = 50;
constexpr int64_t keyA = 0, keyB = 11;

struct TapKind {
    const char* name;
    TapCapabilities caps;
};

class HubPunctuation : public ::testing::TestWithParam<TapKind> {
protected:
    // A fresh platform whose lists hold the words the cases need.
    std::unique_ptr<FakePlatform> platform() const {
        auto p = std::make_unique<FakePlatform>(GetParam().caps);
        for (const char* w : {"it", "he", "if", "a", "шею", "руб", "херу", "эша", "эф", "эру", "эшелон", "лоб", "время",
                              "а", "её", "это", "хочу", "бог", "жук", "юг"})
            p->dictionary.addUserWord(w);
        return p;
    }
};

TEST_P(HubPunctuation, TypedTextComesOutAsExpected) {
    struct Case {
        bool russianLayout;
        const char* typed;     // characters of the layout; for a wrong-layout word its QWERTY keys
        const char* expected;  // what stands in the field afterwards
        bool byKeys = false;
    } cases[] = {
        {false, "it. ", "it. "},            // not шею
        {false, "he, ", "he, "},            // not руб
        {false, "[the ", "[the "},          // not херу
        {false, "\"If ", "\"If "},          // not ЭШа
        {false, "\"A ", "\"A "},            // not ЭФ
        {false, "\"He ", "\"He "},          // not ЭРу
        {false, "\"It's ", "\"It's "},      // not ЭШеэы ("эше" begins эшелон)
        {false, "it.\" ", "it.\" "},        // not шеюЭ
        {true, "время? ", "время? "},       // "?" is Shift+7 on the Russian layout
        {true, "а? ", "а? "},
        {true, "её? ", "её? "},
        {true, "время, а. ", "время, а. "}, // "," and "." share the key of "/"
        {false, "kj, ", "лоб ", true},      // the comma key is б
        {false, "'nj ", "это ", true},      // the apostrophe key is э
        {false, "[jxe ", "хочу ", true},    // "[" is the key of х
        {false, "ghbdtn ", "привет ", true},
        {true, "hello ", "hello ", true},   // руддщ
        // A shifted key gives a capital in one layout and punctuation in the
        // other: the conversion keeps the Shift of the key, not the case.
        {true, "\"The ", "\"The ", true},     // ЭЕру, not 'The
        {true, "\"the ", "\"the ", true},     // Эеру
        {true, "\"Hello ", "\"Hello ", true}, // ЭРуддщ
        {true, "it.\" ", "it.\" ", true},     // шеюЭ
        {true, "he: ", "he: ", true},         // руЖ
        {false, "\"nj ", "Это ", true},
        {false, "<ju ", "Бог ", true},
        {false, ":er ", "Жук ", true},
        {false, "{jxe ", "Хочу ", true},
        {false, ">u ", "Юг ", true},
    };
    for (const auto& c : cases) {
        auto p = platform();
        if (c.russianLayout) p->sources.switchByUser(FakeInputSources::russian);
        if (c.byKeys) p->desktop->typeKeys(c.typed);
        else p->desktop->type(c.typed);
        p->settle();
        EXPECT_EQ(p->field.text(), c.expected) << c.typed;
    }
}

TEST_P(HubPunctuation, KeyTypedInTheTargetLayoutDuringTheTransitionKeepsItsCharacter) {
    auto p = platform();
    p->desktop->typeKeys("gh");
    p->desktop->press(keyB);
    p->scheduler.advance(Seconds(0.02));  // replaced and switched, the window still open
    ASSERT_TRUE(p->russianActive());
    ASSERT_TRUE(p->hub->enforcedTargetLayout());
    p->desktop->press(keySlash, EventFlags::Shift);  // a comma on the Russian layout
    p->settle();
    EXPECT_EQ(p->field.text(), "при,");
}

TEST_P(HubPunctuation, HeldKeyTypedInTheTargetLayoutKeepsItsCharacter) {
    auto p = platform();
    // A platform that switches apart from the typing, so while it still types.
    p->poster.selectsSourcesInLine = false;
    p->desktop->typeKeys("gh");
    p->desktop->press(keyB);
    p->scheduler.runUntilIdle();  // switched; the replacement still types
    ASSERT_TRUE(p->hub->isProcessing());
    ASSERT_TRUE(p->russianActive());
    p->desktop->press(keySlash, EventFlags::Shift);
    p->settle();
    EXPECT_EQ(p->field.text(), "при,");
}

INSTANTIATE_TEST_SUITE_P(BothTaps, HubPunctuation,
                         ::testing::Values(TapKind{"filtering", FakeKeyboardTap::filtering()},
                                           TapKind{"observing", FakeKeyboardTap::observing()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FakeDesktopLayouts, KeysGiveWhatTheUsAndRussianXkbLayoutsGive) {
    FakePlatform p;
    struct Case {
        int64_t key;
        bool russian, shift, capsLock;
        const char* expected;
    } cases[] = {
        {keySlash, false, true, false, "?"},   {keySlash, true, false, false, "."},
        {keySlash, true, true, false, ","},    {keySeven, true, true, false, "?"},
        {keySeven, false, true, false, "&"},   {keyFour, true, true, false, ";"},
        {keyTwo, true, true, false, "\""},     {keyBackslash, true, true, false, "/"},
        {keyGrave, true, false, false, "ё"},   {keyA, true, false, true, "Ф"},
        {keyA, true, true, true, "ф"},         {keyA, false, true, true, "a"},
        {keySeven, true, true, true, "?"},     {keyB, true, true, false, "И"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.desktop->layoutCharacter(c.key, c.russian, c.shift, c.capsLock), c.expected)
            << c.key << (c.russian ? " ru" : " us") << (c.shift ? " shift" : "") << (c.capsLock ? " caps" : "");
    EXPECT_EQ(p.desktop->keyFor("?", true), (std::pair<int64_t, bool>{keySeven, true}));
    EXPECT_EQ(p.desktop->keyFor(",", true), (std::pair<int64_t, bool>{keySlash, true}));
    EXPECT_FALSE(p.desktop->keyFor("#", true));  // ru(winkeys) has no key for it
}

} // namespace
} // namespace vextil::testing
