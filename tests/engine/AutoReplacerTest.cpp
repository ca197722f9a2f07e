#include "engine/AutoReplacer.h"
#include "engine/TokenTracker.h"

#include <fstream>

#include <gtest/gtest.h>

#include "fakes/TempDir.h"
#include "fakes/FakeDictionary.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

struct StubExecutor final : ReplacementExecutorProtocol {
    bool busy = false;
    int deleted = -1;
    std::string typed;
    bool result = true;
    bool isExecuting() const override { return busy; }
    void setExecuting() override { busy = true; }
    void resetExecuting() override { busy = false; }
    void performReplacement(int count, std::string text, int, Completion completion) override {
        deleted = count;
        typed = std::move(text);
        busy = false;
        completion(result);
    }
    void execute(int, std::string, int, Completion completion) override { completion(false); }
};

class AutoReplacerTest : public ::testing::Test {
protected:
    AutoReplacerTest()
        : dictionary({"hello", "help", "hel", "world", "test", "the", "ok"},
                     {"привет", "приветствие", "мир", "на", "нет", "тест", "рука"}),
          replacer(AutoReplacer::Dependencies{dictionary, scheduler, center, {}}) {
        replacer.setExecutor(&executor);
    }

    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::FakeDictionary dictionary;
    StubExecutor executor;
    AutoReplacer replacer;
};

TEST_F(AutoReplacerTest, PrefixDecisions) {
    struct Case {
        const char* typed;
        bool plans;
        bool hopeless;
    } cases[] = {
        {"gh", false, false},      // two characters are never analysed
        {"ghb", true, false},      // begins no word; при begins only Russian words
        {"hel", false, true},      // an English prefix whose conversion (руд) begins nothing
        {"xqz", false, true},      // neither it nor its conversion can become a word
        {"руд", true, false},      // its conversion hel begins English words only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacer.analyzePrefix(c.typed), c.plans) << c.typed;
        EXPECT_EQ(replacer.lastAnalyzedWasHopeless, c.hopeless) << c.typed;
    }
    ASSERT_TRUE(replacer.analyzePrefix("ghb"));
    EXPECT_EQ(*replacer.plannedExecution, (PlannedExecution{"ghb", 3, "при", KeyboardLayout::RuRU, 0, true}));
}

TEST_F(AutoReplacerTest, FinishedWordIsReplacedOnlyWhenItIsNoWordAndItsConversionIsOne) {
    EXPECT_TRUE(replacer.checkCompletedWord("ghbdtn"));
    EXPECT_EQ(*replacer.plannedExecution, (PlannedExecution{"ghbdtn ", 7, "привет ", KeyboardLayout::RuRU, 0, true}));
    EXPECT_FALSE(replacer.checkCompletedWord("hello"));
    EXPECT_FALSE(replacer.plannedExecution);
    EXPECT_FALSE(replacer.checkCompletedWord("zzzz"));
}

// Capital abbreviations typed on the English layout stay as typed, finished
// or being typed: two letters always, three or four unless they spell a whole
// Russian word. A lone capital and a longer all-capital word are still judged
// by the lists.
TEST_F(AutoReplacerTest, CapitalAbbreviationsOfTwoToFourLettersStayAsTyped) {
    fakes::FakeDictionary lists({"hello"},
                                {"те", "ем", "втыкать", "с", "в", "привет", "один", "для", "мера", "мюзикл", "швы"});
    AutoReplacer abbreviations(AutoReplacer::Dependencies{lists, scheduler, center, {}});
    struct Case {
        const char* typed;
        bool finishedReplaced;
        bool prefixReplaced;  // analysed while being typed (3 characters and more)
    } cases[] = {
        {"NT", false, false},     // ТЕ
        {"TV", false, false},     // ЕМ
        {"DNS", false, false},    // ВТЫ
        {"CIFS", false, false},   // СШАЫ
        {"(NT)", false, false},   // between brackets
        {"DNS)", false, false},
        {"IDs", false, false},    // ШВы: in the plural
        {"CIFSs,", false, false},
        {"JLBY", true, false},    // ОДИН, a heading in capitals
        {"LKZ", true, false},     // ДЛЯ
        {"C", true, false},       // a lone С starting a sentence
        {"D", true, false},       // В
        {"GHBDTN", true, true},   // ПРИВЕТ: five capitals and more are judged as usual
        {"GHbdtn", true, false},  // Shift held a key too long: judged when it ends
        {"VTh", false, false},    // МЕр begins мера, but "XFree" is no Russian word
        {"V.P", false, false},    // initials, not МюЗикл
        {"nt", true, false},      // not written as an abbreviation
        {"dns", false, true},     // ВТЫ only begins a word
    };
    for (const auto& c : cases) {
        EXPECT_EQ(abbreviations.checkCompletedWord(c.typed), c.finishedReplaced) << c.typed;
        EXPECT_EQ(abbreviations.analyzePrefix(c.typed), c.prefixReplaced) << c.typed;
        EXPECT_FALSE(abbreviations.lastAnalyzedWasHopeless) << c.typed;
    }
    EXPECT_TRUE(abbreviations.analyzePrefix("GHBDT"));  // ПРИВЕ begins a word
    EXPECT_EQ(abbreviations.plannedExecution->text, "ПРИВЕ");
    // A name in capitals that is in no list: its third capital began a
    // Russian word, so the fifth converts it.
    EXPECT_FALSE(abbreviations.analyzePrefix("VTHA"));
    EXPECT_TRUE(abbreviations.analyzePrefix("VTHAB"));
    EXPECT_EQ(abbreviations.plannedExecution->text, "МЕРФИ");
}

// No list holds a word with an apostrophe or a hyphen, and a lookup stops at
// one: a contraction is read as its English word and ending, a hyphenated
// word as its parts.
TEST_F(AutoReplacerTest, ContractionsAndHyphenatedWordsAreReadByTheirParts) {
    fakes::FakeDictionary lists({"i", "it", "is", "do", "can", "they", "well", "known"},
                                {"из", "за", "кто", "то", "я", "по", "своему", "и"});
    AutoReplacer parts(AutoReplacer::Dependencies{lists, scheduler, center, {}});
    struct Case {
        const char* typed;
        const char* replacement;  // nullptr: stays as typed
    } cases[] = {
        {"Шэь", "I'm "},
        {"шеэы", "it's "},
        {"шытэе", "isn't "},
        {"вщтэе", "don't "},
        {"сфтэе", "can't "},
        {"ерунэку", "they're "},
        {"шэч", nullptr},        // x is no contraction ending
        {"шеэыэы", nullptr},     // two apostrophes
        {"bp-pf", "из-за "},
        {"rnj-nj", "кто-то "},
        {"z-nj", "я-то "},
        {"gj-cdjtve", "по-своему "},
        {"цудд-лтщцт", "well-known "},
        {"dtkk-rsjd", nullptr},  // one part is no word
        {"b-b", nullptr},        // letters alone
        {"из-за", nullptr},      // typed as it is written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parts.checkCompletedWord(c.typed), c.replacement != nullptr) << c.typed;
        if (c.replacement && parts.plannedExecution) {
            EXPECT_EQ(parts.plannedExecution->text, c.replacement) << c.typed;
        }
    }
}

// "<" is the key of "Б": a tag or a name in angle brackets is not converted
// at its third key; from its fifth on it is judged as any text.
TEST_F(AutoReplacerTest, TextInAngleBracketsIsJudgedFromItsFifthCharacter) {
    fakes::FakeDictionary lists({"html"}, {"бог", "бошка", "брелок", "бесхребетный"});
    AutoReplacer brackets(AutoReplacer::Dependencies{lists, scheduler, center, {}});
    EXPECT_FALSE(brackets.analyzePrefix("<ji"));  // Бош
    EXPECT_FALSE(brackets.lastAnalyzedWasHopeless);
    EXPECT_FALSE(brackets.analyzePrefix("<ht"));  // Бре
    EXPECT_FALSE(brackets.checkCompletedWord("<jim>"));
    EXPECT_TRUE(brackets.checkCompletedWord("<ju"));
    EXPECT_EQ(brackets.plannedExecution->text, "Бог ");
    EXPECT_FALSE(brackets.analyzePrefix("<tc["));
    EXPECT_TRUE(brackets.analyzePrefix("<tc[h"));  // Бесхр
    EXPECT_FALSE(brackets.analyzePrefix("<jim>"));
    EXPECT_TRUE(brackets.analyzePrefix(",ht"));  // бре: a small б is judged as before
}

// Capitals typed with Shift: a quote or a colon at the edge of a word is what
// its key gives with Shift; inside a word, and for other marks, the word
// reads as typed with Caps Lock.
TEST_F(AutoReplacerTest, MarksAtTheEdgeOfACapitalWordReadAsTypedWithShift) {
    fakes::FakeDictionary lists({"i", "a", "q", "ok", "do", "the"}, {"тест"});
    AutoReplacer capitals(AutoReplacer::Dependencies{lists, scheduler, center, {}});
    const std::pair<const char*, const char*> cases[] = {
        {"ЭШ", "\"I "}, {"ФЖ", "A: "}, {"ЙЖ", "Q: "}, {"ЭЕРУЭ", "\"THE\" "}, {"ЩЛБ", "OK, "}, {"ВЩТЭЕ", "DON'T "},
    };
    for (const auto& [typed, replacement] : cases) {
        ASSERT_TRUE(capitals.checkCompletedWord(typed)) << typed;
        EXPECT_EQ(capitals.plannedExecution->text, replacement) << typed;
    }
}

TEST_F(AutoReplacerTest, ShortFinishedWordsAreRememberedWithTheirAnswer) {
    EXPECT_TRUE(replacer.checkCompletedWord("yf"));
    EXPECT_FALSE(replacer.checkCompletedWord("ok"));
    EXPECT_EQ(replacer.shortTokenCache().find("yf"), (ShortTokenEntry{true, "на", KeyboardLayout::RuRU}));
    EXPECT_EQ(replacer.shortTokenCache().find("ok"), ShortTokenEntry::noReplacement());
}

// The language of the text around a word: the last two finished words
// standing in one language, as typed or as replaced, or the first word of a
// text.
class TextLanguageTest : public ::testing::Test {
protected:
    static constexpr const char* english = "the\nof\nlanguage\nplan\ndpi\nit\na\nerror\n";
    static constexpr const char* russian =
        "с\nв\nи\nиз\nб\nж\nпривет\nмир\nвзлом\nпукнуть\nст\nтж\nумный\nмашины\nберущий\n";
    TextLanguageTest()
        : lists(english, russian),
          dictionary(words(english), words(russian)),
          replacer(AutoReplacer::Dependencies{dictionary, scheduler, center, {lists.dir.path()}}) {
        scheduler.runUntilIdle();  // short words answered from the cache, as in use
    }
    static std::vector<std::string> words(std::string_view list) {
        std::vector<std::string> out;
        for (size_t start = 0, end; (end = list.find('\n', start)) != std::string_view::npos; start = end + 1)
            out.emplace_back(list.substr(start, end - start));
        return out;
    }
    struct Lists {
        Lists(const char* en, const char* ru) {
            std::ofstream(dir.path() / "en.txt") << en;
            std::ofstream(dir.path() / "ru.txt") << ru;
        }
        testing::TempDir dir;
    };

    // Finishes the words in turn; answers whether the last one was replaced.
    bool finish(std::initializer_list<const char*> words) {
        bool planned = false;
        for (const char* w : words) planned = replacer.checkCompletedWord(w);
        return planned;
    }

    struct Case {
        std::initializer_list<const char*> words;
        const char* replacement;  // of the last word; nullptr: kept as typed
    };
    // Each case from the start of a text: the last word's replacement.
    void expectLastWordReplaced(std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            replacer.reset();
            bool planned = finish(c.words);
            EXPECT_EQ(planned, c.replacement != nullptr) << *std::prev(c.words.end());
            if (planned && c.replacement) {
                EXPECT_EQ(replacer.plannedExecution->text, std::string(c.replacement) + " ")
                    << *std::prev(c.words.end());
            }
        }
    }

    Lists lists;
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::FakeDictionary dictionary;
    AutoReplacer replacer;
};

TEST_F(TextLanguageTest, LoneLetterInTheScriptOfTheTextsLanguageStays) {
    ASSERT_TRUE(replacer.isCacheReady());
    expectLastWordReplaced({
        {{"C"}, "С"},                         // a sentence's first letter: С typed on the English layout
        {{"D"}, "В"},
        {{"of", "the", "C"}, nullptr},        // the C language
        {{"of", "the", "C", "language"}, nullptr},
        {{"the", "plan", "B."}, nullptr},
        {{"the", "C"}, nullptr},              // the first word of a text gives its language
        {{"the", "plan", "C"}, nullptr},
        {{"мир", "the", "C"}, "С"},           // an English word inside Russian text
        {{"привет", "мир", "ф"}, nullptr},    // not "a": a letter of the Russian text
        {{"of", "the", "ф"}, "a"},            // typed on the other layout than the text's
        {{"yf", "vbh", "d"}, "в"},            // the text is Russian once replaced
        {{"of", "the", "2", "C"}, nullptr},   // a number stands between words of one text
        {{"of", "the", "zzz", "C"}, nullptr}, // so does a word of no list, a name or a command
        {{"привет", "мир", "the", "C"}, "С"}, // a word of the other language ends the text's
    });
}

TEST_F(TextLanguageTest, LatinLetterTypedOnTheRussianLayoutInsideEnglishTextIsCorrected) {
    expectLastWordReplaced({
        {{"of", "the", "ч"}, "x"},
        {{"of", "the", "Ч"}, "X"},
        {{"of", "the", "тюЖ"}, "n.:"},        // a dictionary's "n.:"
        {{"of", "the", "(Ш"}, "(I"},
        {{"plan", "тюЖ"}, "n.:"},             // after the text's first word
        {{"of", "the", "ююю"}, "..."},        // keys of punctuation only
        {{"of", "the", "Ж-)"}, ":-)"},        // with marks found on both layouts
        {{"жж"}, nullptr},                    // no text around it
        {{"привет", "мир", "жж"}, nullptr},   // nor in Russian text
        {{"ч"}, nullptr},                     // no text around it: x is no word of the lists
        {{"привет", "мир", "ч"}, nullptr},    // a letter of the Russian text
        {{"of", "the", "с"}, nullptr},        // a Russian word
        {{"of", "the", "(и)"}, "(b)"},        // but between brackets a list item's mark
        {{"of", "the", "ЩЫ"}, "OS"},          // an abbreviation in capitals
        {{"of", "the", "ФШЧб"}, "AIX,"},
        {{"ЩЫ"}, nullptr},
        {{"of", "the", "Ькю"}, "Mr."},         // a title
        {{"привет", "мир", "n"}, nullptr},    // a Latin letter in Russian text: "точка A"
    });
}

TEST_F(TextLanguageTest, MarksAndAbbreviationsBetweenTheLayouts) {
    expectLastWordReplaced({
        {{"N:"}, nullptr},                     // a label, not ТЖ
        {{"привет", "мир", "N:"}, "ТЖ"},       // judged as two capitals are
        {{"cn"}, nullptr},                     // ст is written with its full stop
        {{"of", "the", "cn"}, nullptr},
        {{"привет", "мир", "cn"}, "ст"},
        {{"cn/"}, "ст."},
        {{"1ю"}, "1."},                        // no Russian writer types these keys so
        {{"ююю"}, "..."},
        {{"привет", "мир", "ююю"}, "..."},
        {{"7Ж30"}, "7:30"},
        {{"536б870б912"}, "536,870,912"},     // commas between digits
        {{"привет", "мир", "3б14"}, "3,14"},
        {{"привет", "мир", "12б"}, nullptr},  // a house's number
        {{"ЮЮЮ"}, nullptr},                    // >>> typed with Shift, not ... with Caps Lock
        {{"///evysq"}, "...умный"},            // an ellipsis or a dash against a word
        {{"-vfibys?"}, "-машины,"},
        {{"%Vbh"}, "%Мир"},                    // or a mark both layouts give
        {{"ёеруё"}, "`the`"},                  // code quoted as it is written
        {{"БеруЮ"}, "<the>"},                  // a tag, a nickname in a chat
        {{"*еру*"}, "*the*"},
        {{"№еру"}, "#the"},                    // a channel, a directive
        {{"C-"}, nullptr},                     // but not against a lone letter
        {{"h/"}, "р."},                        // a Russian letter with its full stop
        {{"привет", "u/"}, "г."},
        {{"of", "the", "h/"}, nullptr},
        {{"w/"}, nullptr},                     // ц. stands for nothing
        {{"n/r/"}, "т.к."},                    // and two or three of them
        {{"y/'/"}, "н.э."},
        {{"n/a"}, nullptr},                    // but not without the last full stop
        {{"8-sv"}, "8-ым"},                    // a number with a Russian ending or word
        {{"3-["}, "3-х"},
        {{"5-vbh"}, "5-мир"},
        {{"32-bit"}, nullptr},                 // 32-ише
    });
}

// б and ж (бы, же) are the keys of the comma and the semicolon.
TEST_F(TextLanguageTest, MarksThatAreTheKeysOfAOneLetterRussianWord) {
    expectLastWordReplaced({
        {{"привет", "мир", ","}, "б"},         // inside Russian text
        {{"привет", "мир", ";"}, "ж"},
        {{"привет", "мир", ";?"}, "ж,"},       // with its punctuation
        {{"привет", "мир", ",///"}, "б..."},
        {{"привет", "мир", ";)"}, nullptr},    // a smiley
        {{"привет", "мир", ",)"}, "б)"},       // an item's mark
        {{"of", "the", ",)"}, nullptr},
        {{"привет", "мир", "<"}, nullptr},     // never a capital
        {{"привет", "мир", ":"}, nullptr},
        {{","}, nullptr},                      // no text around it
        {{";"}, nullptr},
        {{"of", "the", ","}, nullptr},         // nor in English text
        {{"б"}, nullptr},                      // a Russian word
        {{"привет", "мир", "б"}, nullptr},
        {{"of", "the", "б"}, ","},             // in English text the comma's key
        {{"of", "the", "ж)"}, ";)"},
        {{"of", "the", "Ж"}, ":"},
        {{"of", "the", "ЩЫы"}, "OSs"},         // an abbreviation in the plural
        {{"of", "the", "и)"}, "b)"},           // an item's mark, though и is a word
        {{"привет", "мир", "и)"}, nullptr},
        {{"Вю"}, "D."},                        // an initial or a label, in any text
        {{"привет", "мир", "Вю"}, "D."},
        {{"привет", "мир", "(d"}, "(в"},       // a letter opening a bracket
        {{"привет", "мир", "(D"}, "(В"},
        {{"привет", "мир", "b)"}, "и)"},       // an item's mark
        {{"b)"}, nullptr},                     // with no text before it, an English one as well
        {{"привет", "мир", "B)"}, nullptr},    // closing a formula: MAX(A, B)
        {{"привет", "мир", "(b)"}, nullptr},   // a list mark either way
    });
}

// A Latin letter alone stands in English text often (plan B, "f u cn rd"):
// replaced by a Russian one with no text before it, it is a guess, and the
// words after it are not read as Russian text.
TEST_F(TextLanguageTest, LoneLetterReplacedWithNoTextBeforeItGivesNoLanguage) {
    expectLastWordReplaced({
        {{"d"}, "в"},
        {{"d", "cn"}, nullptr},                // ст is written with its full stop
        {{"d", "cn", "cn"}, nullptr},
        {{"привет", "d", "cn"}, "ст"},         // replaced inside Russian text
        {{"d", "vbh", "cn"}, "ст"},            // a Russian word tells it
    });
}

TEST_F(TextLanguageTest, ABreakInTheTextEndsItsLanguage) {
    struct EnglishLayout final : InputLayoutControl {
        bool isRussianLayoutActive() override { return false; }
        bool selectLayout(KeyboardLayout) override { return true; }
    } layouts;
    TokenTracker tracker(TokenTracker::Dependencies{layouts, scheduler, scheduler});
    replacer.setTokenTracker(&tracker);
    EXPECT_FALSE(finish({"of", "the", "C"}));
    finish({"of", "the"});
    tracker.reset();  // a click elsewhere, Return, another application
    ASSERT_TRUE(finish({"C"}));
    EXPECT_EQ(replacer.plannedExecution->text, "С ");
}

TEST_F(TextLanguageTest, TwoCapitalsAreARussianWordOnlyInsideRussianText) {
    ASSERT_TRUE(replacer.isCacheReady());
    EXPECT_FALSE(finish({"BP"}));  // an abbreviation typed as written
    EXPECT_FALSE(finish({"of", "the", "BP"}));
    ASSERT_TRUE(finish({"привет", "мир", "BP"}));  // ИЗ in a Russian heading
    EXPECT_EQ(replacer.plannedExecution->text, "ИЗ ");
    replacer.reset();
    ASSERT_TRUE(finish({"ПРИВЕТ", "BP"}));  // right after the heading's first word
    EXPECT_EQ(replacer.plannedExecution->text, "ИЗ ");
    replacer.reset();
    ASSERT_TRUE(finish({"привет", "мир", "BP!"}));  // with its punctuation
    EXPECT_EQ(replacer.plannedExecution->text, "ИЗ! ");
    replacer.reset();
    EXPECT_FALSE(finish({"BP!"}));
    replacer.reset();
    // Neither answer is kept for the other text.
    EXPECT_FALSE(finish({"of", "the", "BP"}));
    EXPECT_TRUE(finish({"привет", "мир", "BP"}));
}

TEST_F(TextLanguageTest, CyrillicCapitalsInsideRussianTextAreJudgedWhenTheyEnd) {
    EXPECT_TRUE(replacer.analyzePrefix("ЕРУ"));  // THE typed on the Russian layout
    finish({"привет", "мир"});
    EXPECT_FALSE(replacer.analyzePrefix("ЕРУ"));  // a heading's name or abbreviation
    EXPECT_FALSE(replacer.lastAnalyzedWasHopeless);
    EXPECT_TRUE(replacer.checkCompletedWord("ЕРУ"));  // still a word of the other list
}

TEST_F(TextLanguageTest, WordMissingFromTheListOfTheTextsLanguageIsJudgedWhenItEnds) {
    // "dp" begins an English word, "взл" a Russian one.
    EXPECT_TRUE(replacer.analyzePrefix("dpk"));
    finish({"of", "the"});
    EXPECT_FALSE(replacer.analyzePrefix("dpk"));
    EXPECT_FALSE(replacer.lastAnalyzedWasHopeless);
    EXPECT_FALSE(replacer.checkCompletedWord("dpkg"));  // взлп is no word either
    // Nor later keys: its first two began an English word ("взло" begins one).
    finish({"of", "the"});
    EXPECT_FALSE(replacer.analyzePrefix("dpkj"));
    EXPECT_FALSE(replacer.analyzePrefix("dpkjv"));
    // Left the English list at its second key: inside English text more
    // often a name or a nickname than a Russian word typed on the English
    // layout, judged from its fifth key on, and replaced then when it begins
    // only Russian words.
    for (const char* typed : {"ghb", "ghbd"}) {
        finish({"of", "the"});
        EXPECT_FALSE(replacer.analyzePrefix(typed)) << typed;
        EXPECT_FALSE(replacer.lastAnalyzedWasHopeless) << typed;
    }
    finish({"of", "the"});
    ASSERT_TRUE(replacer.analyzePrefix("ghbdt"));
    EXPECT_EQ(replacer.plannedExecution->text, "приве");
    // Outside English text the first three keys decide.
    replacer.reset();
    ASSERT_TRUE(replacer.analyzePrefix("ghb"));
    EXPECT_EQ(replacer.plannedExecution->text, "при");
    finish({"привет", "мир"});
    ASSERT_TRUE(replacer.analyzePrefix("Укк"));  // Error typed on the Russian layout inside Russian text
    EXPECT_EQ(replacer.plannedExecution->text, "Err");
    // A word of the other list is still replaced when it ends.
    finish({"of", "the"});
    EXPECT_TRUE(replacer.checkCompletedWord("ghbdtn"));
    // The letters after a mark tell: a nickname in angle brackets whose
    // first letters begin an English word ("<theo" gives Берущ).
    finish({"of", "the"});
    EXPECT_FALSE(replacer.analyzePrefix("<theo"));
    EXPECT_FALSE(replacer.checkCompletedWord("<theoddone33>"));
}

TEST_F(TextLanguageTest, LetterIsNotReadAsPunctuationInsideATextOfItsOwnScript) {
    finish({"привет", "мир"});
    EXPECT_FALSE(replacer.checkCompletedWord("шею"));  // a Russian form missing from the list
    EXPECT_FALSE(replacer.shortTokenCache().find("шею"));  // an answer of this text only
    // ю is the key of the full stop: alone, "шею" is "it." typed on the
    // Russian layout.
    replacer.reset();
    ASSERT_TRUE(replacer.checkCompletedWord("шею"));
    EXPECT_EQ(replacer.plannedExecution->text, "it. ");
    finish({"привет", "мир"});
    ASSERT_TRUE(replacer.checkCompletedWord("ше"));  // its conversion is a word itself
    EXPECT_EQ(replacer.plannedExecution->text, "it ");
    // A longer word seldom reads as an English one by chance: "Error,"
    // typed on the Russian layout.
    finish({"привет", "мир"});
    ASSERT_TRUE(replacer.checkCompletedWord("Уккщкб"));
    EXPECT_EQ(replacer.plannedExecution->text, "Error, ");
}

// Words of both languages whose keys give a word of the other one once the
// punctuation around them is typed on the English layout.
class PunctuatedWordTest : public ::testing::Test {
protected:
    PunctuatedWordTest()
        : dictionary({"it", "he", "if", "a", "the", "at", "to", "hello"},
                     {"шею", "руб", "херу", "эша", "эф", "эру", "тж", "лоб", "это", "же", "ещё", "пою", "их", "привет",
                      "хочу", "время", "фею", "то", "да", "с", "ж", "и"}),
          replacer(AutoReplacer::Dependencies{dictionary, scheduler, center, {}}) {}

    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::FakeDictionary dictionary;
    AutoReplacer replacer;
};

TEST_F(PunctuatedWordTest, FinishedWordIsKeptWhenOnlyItsPunctuationMakesItNoWord) {
    struct Case {
        const char* typed;
        const char* replacement;  // nullptr: kept as typed
    } cases[] = {
        {"it.", nullptr},      // not шею: "it" and a full stop
        {"at.", nullptr},      // not фею
        {"he,", nullptr},      // not руб
        {"[the", nullptr},     // not херу
        {"\"If", nullptr},     // not ЭШа
        {"\"A", nullptr},      // not ЭФ
        {"\"He", nullptr},     // not ЭРу
        {"it.\"", nullptr},    // full stop and closing quote
        {"n:", nullptr},       // тЖ: a capital from Shift+; after a small letter
        {"время.", nullptr},   // a Russian word with its full stop
        {"kj,", "лоб"},        // "kj" is no word: the comma is the key of б
        {"'nj", "это"},        // the apostrophe is the key of э
        {";t", "же"},          // "t" alone is no English word
        {"to`", "ещё"},        // the grave accent is no punctuation after "to"
        {"gj.", "пою"},
        {"b[", "их"},
        {"ghbdtn", "привет"},
        // The conversion's own punctuation: ru(winkeys) has "," on Shift+/,
        // "?" on Shift+7, "." on the "/" key and ";" on Shift+4.
        {"nj?", "то,"},
        {"ghbdtn&", "привет?"},
        {"lf/", "да."},
        {"@nj@$", "\"то\";"},
        {"шеб", "it,"},        // an English word typed on the Russian layout
        {"ше,", "it?"},
        {"(ше", "(it"},
        {"то,", nullptr},      // a Russian word with its comma
        {"xqz?", nullptr},     // чйя, is no word either
        {"(c)", nullptr},      // a list mark, not (с)
        {":)", nullptr},       // a smiley, not Ж)
        {"b?", "и,"},          // a lone letter with its comma
        {"c///", "с..."},
    };
    for (const auto& c : cases) {
        replacer.reset();  // each word on its own, with no text before it
        bool planned = replacer.checkCompletedWord(c.typed);
        EXPECT_EQ(planned, c.replacement != nullptr) << c.typed;
        if (planned && c.replacement) {
            EXPECT_EQ(replacer.plannedExecution->text, std::string(c.replacement) + " ") << c.typed;
        }
    }
}

TEST_F(PunctuatedWordTest, WordBeingTypedWaitsWhileItIsItsOwnLanguageWithPunctuation) {
    struct Case {
        const char* typed;
        const char* replacement;  // nullptr: no plan, and the word is not given up
    } cases[] = {
        {"it.", nullptr},   // may still become "it. " at the Space
        {"\"He", nullptr},  // not ЭРу: an opening quote before "He"
        {"[th", nullptr},   // "th" begins "the"
        {"'nj", "это"},     // "nj" begins no English word
        {"[jx", "хоч"},
        {"kj,", "лоб"},     // "kj" is no English word
    };
    for (const auto& c : cases) {
        bool planned = replacer.analyzePrefix(c.typed);
        EXPECT_EQ(planned, c.replacement != nullptr) << c.typed;
        EXPECT_FALSE(replacer.lastAnalyzedWasHopeless) << c.typed;
        if (planned && c.replacement) {
            EXPECT_EQ(replacer.plannedExecution->text, c.replacement) << c.typed;
        }
    }
}

TEST_F(AutoReplacerTest, PlanWithCaretMarker) {
    EXPECT_EQ(replacer.makePlan("->", "→", KeyboardLayout::EnUS, true),
              (PlannedExecution{"-> ", 3, "→ ", KeyboardLayout::EnUS, 0, true}));
    EXPECT_EQ(replacer.makePlan("()", "(|)", KeyboardLayout::EnUS, true),
              (PlannedExecution{"() ", 3, "()", KeyboardLayout::EnUS, 1, true}));
}

TEST(CursorMarker, ParsesMarkerAndEscapedBars) {
    struct Case {
        const char* in;
        const char* text;
        int offset;
        bool found;
    } cases[] = {{"a|b", "ab", 1, true}, {"a\\|b", "a|b", 0, false}, {"\\|x|y", "|xy", 1, true},
                 {"ab|", "ab", 0, true}, {"", "", 0, false},         {"|ab", "ab", 2, true}};
    for (const auto& c : cases) {
        auto m = parseCursorMarker(c.in);
        EXPECT_EQ(m.text, c.text) << c.in;
        EXPECT_EQ(m.offset, c.offset) << c.in;
        EXPECT_EQ(m.found, c.found) << c.in;
    }
}

TEST_F(AutoReplacerTest, RefusedExecutionTypesNothingAndStaysIdle) {
    replacer.plannedExecution = replacer.makePlan("a", "b", KeyboardLayout::EnUS, false);
    bool called = false;
    EXPECT_FALSE(replacer.executePlannedReplacement(-1, [&](bool, auto&, auto&, auto) { called = true; }));
    executor.busy = true;
    replacer.plannedExecution = replacer.makePlan("abc", "b", KeyboardLayout::EnUS, false);
    EXPECT_FALSE(replacer.executePlannedReplacement(0, [&](bool, auto&, auto&, auto) { called = true; }));
    scheduler.runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(replacer.state(), ReplacementState::Idle);
    EXPECT_FALSE(replacer.plannedExecution);
    EXPECT_EQ(executor.deleted, -1);
}

TEST_F(AutoReplacerTest, ExecutionErasesOneLessWhenTheTriggerWasWithheld) {
    ASSERT_TRUE(replacer.analyzePrefix("ghb"));
    std::optional<bool> done;
    EXPECT_TRUE(replacer.executePlannedReplacement(-1, [&](bool ok, auto& token, auto& text, auto layout) {
        done = ok;
        EXPECT_EQ(token, "ghb");
        EXPECT_EQ(text, "при");
        EXPECT_EQ(layout, KeyboardLayout::RuRU);
    }));
    EXPECT_EQ(replacer.state(), ReplacementState::Replacing);
    EXPECT_FALSE(replacer.analyzePrefix("ghb"));  // no analysis while replacing
    scheduler.runUntilIdle();
    EXPECT_EQ(done, true);
    EXPECT_EQ(executor.deleted, 2);
    EXPECT_EQ(replacer.state(), ReplacementState::Idle);
}

TEST(LRUCacheTest, EvictsTheLeastRecentlyUsed) {
    LRUCache<int, int> zero(0);
    zero.set(1, 1);
    zero.set(2, 2);
    EXPECT_EQ(zero.count(), 1u);

    AnalysisCache cache;
    for (int i = 0; i < 200; ++i) cache.set(std::to_string(i), AnalysisEntry{});
    EXPECT_TRUE(cache.get("0"));  // read: now the most recent
    cache.set("200", AnalysisEntry{});
    EXPECT_TRUE(cache.get("0"));
    EXPECT_FALSE(cache.get("1"));
    cache.set("0", std::nullopt);
    EXPECT_EQ(cache.count(), 199u);
}

class ShortWordBuildTest : public ::testing::Test {
protected:
    ShortWordBuildTest() {
        std::ofstream(dir.path() / "en.txt") << "ok\nhello\nyes\n";
        std::ofstream(dir.path() / "ru.txt") << "на\nнет\nмир\n";
    }
    testing::TempDir dir;
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::FakeDictionary dictionary{{"ok", "hello", "yes"}, {"на", "нет", "мир"}};
};

TEST_F(ShortWordBuildTest, ReloadEmptiesTheAnalysisCacheAndOnlyTheLatestBuildPublishes) {
    AutoReplacer replacer(AutoReplacer::Dependencies{dictionary, scheduler, center, {dir.path()}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(replacer.isCacheReady());
    EXPECT_EQ(replacer.shortTokenCache().find("ok"), ShortTokenEntry::noReplacement());

    replacer.analyzePrefix("ghb");
    EXPECT_GT(replacer.analysisCache().count(), 0u);
    uint64_t older = 1;  // the construction's build
    dictionary.addUserWord("zzz");
    center.post(dictionariesDidReloadNotification);
    EXPECT_EQ(replacer.analysisCache().count(), 0u);
    EXPECT_FALSE(replacer.isCacheReady());
    scheduler.runUntilIdle();
    EXPECT_TRUE(replacer.isCacheReady());
    ASSERT_TRUE(replacer.shortTokenCache().find("zzz"));

    dictionary.removeUserWord("zzz");
    replacer.buildShortTokenCache(older);  // an older build that finishes late
    scheduler.runUntilIdle();
    EXPECT_TRUE(replacer.shortTokenCache().find("zzz"));
}

} // namespace
} // namespace vextil
