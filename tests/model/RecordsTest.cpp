#include <gtest/gtest.h>

#include <unordered_set>

#include "model/ExcludedProgram.h"
#include "model/PromptModel.h"
#include "model/RecordListCodec.h"
#include "model/SettingsSection.h"
#include "model/SymbolReplacement.h"

using namespace vextil;
using nlohmann::json;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
const char* kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST(Uuid, RandomOnesAreVersionFourAndRoundTripThroughText) {
    auto a = Uuid::random();
    EXPECT_NE(a, Uuid::random());
    EXPECT_EQ(a.bytes()[6] >> 4, 4);
    EXPECT_EQ(a.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(Uuid::parse(a.string()), a);
    EXPECT_EQ(Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff")->string(), kId);
    for (const char* bad : {"", "6F9619FF8B86D011B42D00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FG",
                            "6F9619FF-8B86-D011-B42D_00C04FC964FF", "{6F9619FF-8B86-D011-B42D-00C04FC964F}"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(ExcludedProgram, WritesExactlyThreeKeysAndDrawsAFreshIdOnEveryDecode) {
    ExcludedProgram p("org.gnome.gedit", "Text Editor", Bytes{1, 2}, true);
    json j = p.toJson();
    EXPECT_EQ(j, json::parse(R"({"bundleIdentifier":"org.gnome.gedit","name":"Text Editor","isEnabled":true})"));
    auto a = ExcludedProgram::fromJson(j);
    auto b = ExcludedProgram::fromJson(j);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(*a, *b);
    EXPECT_FALSE(a->iconData);
    EXPECT_EQ(a->bundleIdentifier, "org.gnome.gedit");
}

TEST(ExcludedProgram, EqualityIsByIdAlone) {
    ExcludedProgram a("firefox-esr", "Firefox", std::nullopt, true);
    auto b = a;
    b.isEnabled = false;
    EXPECT_EQ(a, b);
}

TEST(RecordDecoding, RequiredFieldsAndTypes) {
    struct Case {
        const char* what;
        const char* json;
        bool decodes;
    };
    const Case excluded[] = {
        {"complete", R"({"bundleIdentifier":"a","name":"A","isEnabled":false})", true},
        {"no isEnabled", R"({"bundleIdentifier":"a","name":"A"})", false},
        {"isEnabled as a number", R"({"bundleIdentifier":"a","name":"A","isEnabled":1})", false},
        {"null name", R"({"bundleIdentifier":"a","name":null,"isEnabled":true})", false},
        {"not an object", R"(["a","A",true])", false},
    };
    for (auto& c : excluded) EXPECT_EQ(ExcludedProgram::fromJson(json::parse(c.json)).has_value(), c.decodes) << c.what;

    const Case symbols[] = {
        {"complete", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","symbol":"->","replacement":"→"})", true},
        {"no replacement", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","symbol":"->"})", false},
        {"id not a UUID", R"({"id":"arrow","symbol":"->","replacement":"→"})", false},
        {"no id", R"({"symbol":"->","replacement":"→"})", false},
    };
    for (auto& c : symbols) EXPECT_EQ(SymbolReplacement::fromJson(json::parse(c.json)).has_value(), c.decodes) << c.what;

    const Case prompts[] = {
        {"id and title only", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T"})", true},
        {"nulls", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T","content":null,"hotkey":null,"model":null})", true},
        {"no title", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","content":"c"})", false},
        {"no id", R"({"title":"T"})", false},
        {"content of the wrong type", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T","content":5})", false},
    };
    for (auto& c : prompts) EXPECT_EQ(PromptModel::fromJson(json::parse(c.json)).has_value(), c.decodes) << c.what;
}

TEST(PromptModel, MissingOptionalFieldsTakeTheirDefaults) {
    auto p = PromptModel::fromJson(json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T"})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->content, "");
    EXPECT_EQ(p->hotkey, "");
    EXPECT_EQ(p->model, "gpt-5-mini");
    EXPECT_EQ(p->id.string(), kId);
}

TEST(PromptModel, WritesAllFiveFieldsAndRoundTrips) {
    PromptModel p(*Uuid::parse(kId), "Исправь", "Fix: {{copied_text}}", "control+option+f", "gpt-5");
    json j = p.toJson();
    EXPECT_EQ(j.size(), 5u);
    EXPECT_EQ(j["id"], kId);
    EXPECT_EQ(PromptModel::fromJson(j), p);
}

TEST(PromptModel, SameIdWithOtherTitleIsUnequalButHashesAlike) {
    PromptModel a(*Uuid::parse(kId), "A", "", "", "m");
    PromptModel b(*Uuid::parse(kId), "B", "", "", "m");
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<PromptModel>{}(a), std::hash<PromptModel>{}(b));
    EXPECT_NE(PromptModel("A", "", "", "m").id, PromptModel("A", "", "", "m").id);
}

TEST(SymbolReplacement, SameIdWithOtherTextsIsEqualAndRoundTrips) {
    SymbolReplacement a(*Uuid::parse(kId), "->", "→");
    SymbolReplacement b(*Uuid::parse(kId), "<-", "←");
    EXPECT_EQ(a, b);
    auto decoded = SymbolReplacement::fromJson(a.toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->symbol, "->");
    EXPECT_EQ(decoded->replacement, "→");
}

TEST(RecordListCodec, OneBadRecordCostsOnlyItself) {
    std::string stored = std::string("[") +
                         R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","symbol":"->","replacement":"→"},)" +
                         R"({"id":"broken","symbol":"<-","replacement":"←"},)" +
                         R"x({"id":"6F9619FF-8B86-D011-B42D-00C04FC96400","symbol":"(c)","replacement":"©"}])x";
    auto list = decodeRecordList<SymbolReplacement>(bytesOf(stored));
    EXPECT_TRUE(list.isList);
    EXPECT_FALSE(list.complete());
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[0].symbol, "->");
    EXPECT_EQ(list.records[1].symbol, "(c)");
    ASSERT_EQ(list.rejected.size(), 1u);
    EXPECT_EQ(list.rejected[0]["id"], "broken");
}

TEST(RecordListCodec, BytesThatAreNoListGiveNoRecords) {
    for (const char* stored : {"", "{\"id\":1}", "[1,2", "\xff\xfe"}) {
        auto list = decodeRecordList<PromptModel>(bytesOf(stored));
        EXPECT_FALSE(list.isList) << stored;
        EXPECT_TRUE(list.records.empty());
    }
    EXPECT_TRUE(decodeRecordList<PromptModel>(bytesOf("[]")).complete());
}

TEST(RecordListCodec, EncodesACompactArrayThatDecodesBack) {
    std::vector<ExcludedProgram> programs{{"a", "A", std::nullopt, true}, {"b", "B", std::nullopt, false}};
    Bytes bytes = encodeRecordList(programs);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find(' '), std::string::npos);
    auto list = decodeRecordList<ExcludedProgram>(bytes);
    ASSERT_TRUE(list.complete());
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[1].name, "B");
    EXPECT_FALSE(list.records[1].isEnabled);
}

TEST(RecordDecoding, TextEntersNormalisedToNfc) {
    auto p = PromptModel::fromJson(json::parse("{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"title\":\"\xd0\x95\xcc\x88\"}"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "Ё");
}

TEST(SettingsSection, RawValuesTitlesAndSidebarOrder) {
    std::vector<std::string_view> raws;
    for (auto s : allSettingsSections) {
        raws.push_back(rawValue(s));
        EXPECT_EQ(settingsSectionFromRawValue(rawValue(s)), s);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"general", "exclusions", "prompts", "dictionary", "symbolReplacement"}));
    EXPECT_EQ(title(SettingsSection::symbolReplacement), "Автоподмена");
    EXPECT_EQ(icon(SettingsSection::general), "gearshape");
    for (const char* other : {"", "General", "symbol", "general "}) EXPECT_FALSE(settingsSectionFromRawValue(other)) << other;
}

} // namespace
