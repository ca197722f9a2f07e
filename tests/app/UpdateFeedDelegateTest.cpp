/*
 * Checks which update feed address is chosen and how the outcome of a check is put to the user.
 * The feed choice reads the beta setting on each call, so a change takes effect without building
 * the delegate again. The answer box has two forms: a found release gives rich text with a link,
 * for which text from the feed must be escaped, and the other outcomes give plain text. Presenting
 * a new answer leaves a single box open, reachable through current().
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "WidgetTestSupport.h"
#include "app/UpdateAnswerBox.h"
#include "app/UpdateFeedDelegate.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

using Outcome = UpdateCheckResult::Outcome;

TEST(UpdateFeedDelegate, BetaFeedOnlyWhileTheBetaChannelIsOnReadAtEveryAsk) {
    fakes::InMemoryKeyValueStore store;
    // The addresses are given in the order stable, beta. The same delegate is kept through the
    // whole test, so a value remembered from the first call would show up as a wrong address.
    UpdateFeedDelegate feed(store, {"https://u.example/stable.json", "https://u.example/beta.json"});
    EXPECT_EQ(feed.feedURLString(), "https://u.example/stable.json");  // absent reads as off
    store.set(SettingsKeys::betaChannelEnabled, true);
    EXPECT_EQ(feed.feedURLString(), "https://u.example/beta.json");
    store.set(SettingsKeys::betaChannelEnabled, false);
    EXPECT_EQ(feed.feedURLString(), "https://u.example/stable.json");
    store.set(SettingsKeys::betaChannelEnabled, std::string("true"));  // not a Boolean: off
    EXPECT_EQ(feed.feedURLString(), "https://u.example/stable.json");
}

TEST(UpdateFeedDelegate, TheBuildsFeedsAreHttps) {
    auto built = UpdateFeedDelegate::builtFeeds();
    EXPECT_EQ(built.stable.rfind("https://", 0), 0u);
    EXPECT_EQ(built.beta.rfind("https://", 0), 0u);
    EXPECT_NE(built.stable, built.beta);
}

// The version text must be one that ReleaseVersion can parse, because the result is dereferenced
// without a check. The installed version is fixed at 1.0.0.
UpdateCheckResult found(const std::string& version, const std::string& url, const std::string& notes) {
    return {Outcome::updateAvailable, "1.0.0", UpdateRelease{*ReleaseVersion::parse(version), url, notes}, 0};
}

// Looks the label up by the object name that QMessageBox gives its informative text. This reaches
// the text format and link handling, which the box itself does not expose.
QLabel* informative(QMessageBox* box) { return box->findChild<QLabel*>("qt_msgbox_informativelabel"); }

TEST(UpdateAnswerBox, ANewVersionComesWithALinkToItsPageAndTheFeedsTextShownAsItIs) {
    widgettest::widgetTestApplication();
    // The address holds an ampersand and quotes, and the notes hold tags and a line break. In the
    // rich text these must come out as &amp;, &quot; and &lt;, with the line break as <br>, or the
    // feed could add markup or end the link early.
    auto* box = UpdateAnswerBox::present(
        found("1.2.0", "https://vextil.app/d?a=1&b=\"2\"", "<b>Новое</b>\n<img src=x>"), true);
    EXPECT_EQ(box->windowTitle(), "Проверка обновлений");
    EXPECT_EQ(box->text(), "Доступна новая версия 1.2.0");
    QLabel* label = informative(box);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->openExternalLinks());
    const QString html = label->text();
    EXPECT_TRUE(html.contains("У вас установлена версия 1.0.0.")) << html.toStdString();
    EXPECT_TRUE(html.contains("<a href=\"https://vextil.app/d?a=1&amp;b=&quot;2&quot;\">")) << html.toStdString();
    EXPECT_TRUE(html.contains("&lt;b&gt;Новое&lt;/b&gt;<br>&lt;img src=x&gt;")) << html.toStdString();
    // The escaped forms were found above; this makes sure the raw tags are not there as well.
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_FALSE(html.contains("<img"));
    // The only button closes the box; nothing is fetched or started.
    EXPECT_EQ(box->buttons().size(), 1);
    box->close();
    widgettest::processEvents();
}

TEST(UpdateAnswerBox, SaysWhyACheckFailedInPlainWordsAndKeepsOneBoxOpen) {
    widgettest::widgetTestApplication();
    struct Case {
        UpdateCheckResult result;
        QString headline;
        QString explanation;
    };
    // The HTTP status matters for the server error alone, where 503 appears in the text. The other
    // cases pass 0.
    for (const auto& c : std::vector<Case>{
             {{Outcome::upToDate, "1.0.0", UpdateRelease{*ReleaseVersion::parse("1.0.0"), "https://x.example", ""}, 0},
              "Установлена последняя версия", "Версия 1.0.0 — самая новая. Обновление не требуется."},
             {{Outcome::unreadableFeed, "1.0.0", std::nullopt, 0}, "Не удалось проверить обновления",
              "Сервер обновлений прислал ответ, который не удалось прочитать. Попробуйте позже."},
             {{Outcome::serverError, "1.0.0", std::nullopt, 503}, "Не удалось проверить обновления",
              "Сервер обновлений ответил ошибкой (HTTP 503). Попробуйте позже."},
             {{Outcome::unreachable, "1.0.0", std::nullopt, 0}, "Не удалось проверить обновления",
              "Сервер обновлений недоступен. Проверьте подключение к интернету и попробуйте позже."},
         }) {
        // The box from the previous round is still open at this point, so each further call also
        // tests replacing it. The second argument is false, which asks for a box that does not
        // take focus.
        auto* box = UpdateAnswerBox::present(c.result, false);
        EXPECT_EQ(box->text(), c.headline);
        EXPECT_EQ(box->informativeText(), c.explanation);
        EXPECT_EQ(informative(box)->textFormat(), Qt::PlainText);
        EXPECT_EQ(UpdateAnswerBox::current(), box);
        EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating)) << "a box nobody asked for takes no focus";
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    }
    // Lets replaced boxes finish closing before the open ones are counted.
    widgettest::processEvents();
    int open = 0;
    for (auto* widget : QApplication::topLevelWidgets())
        if (qobject_cast<UpdateAnswerBox*>(widget) && widget->isVisible()) ++open;
    // Four answers were presented in a row, and one box is left on screen.
    EXPECT_EQ(open, 1);
    // current() must still point at the last box here; closing it keeps it from staying open into
    // later tests.
    UpdateAnswerBox::current()->close();
    widgettest::processEvents();
}

} // namespace
} // namespace vextil
