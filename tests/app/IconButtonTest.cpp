/*
 * Drives an icon button with synthetic events and clicks, then reads back its hover state, icon
 * colour and tooltip. No button here is shown on screen, so the checks rest on the events sent and
 * not on a real pointer.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>

#include "WidgetTestSupport.h"
#include "app/IconButton.h"
#include "app/SettingsColors.h"

using namespace vextil;

namespace {

// Delivers the enter or leave event straight to the widget and returns once it is handled, so the
// caller can read the new state on the next line.
void hover(QWidget& w, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
    }
}

TEST(IconButtonTest, OnlyADestructiveButtonTurnsRedWhileHovered) {
    widgettest::widgetTestApplication();
    IconButton plain(QStringLiteral("chevron.left"), [] {}, QStringLiteral("Назад"), false);
    IconButton destructive(QStringLiteral("trash"), [] {}, QStringLiteral("Удалить промпт"), true);
    // Taken from the plain button's palette but also compared with the destructive button's colour
    // below, so the two buttons must have matching palettes.
    const QColor secondary = SettingsColors::secondary(plain.palette());

    hover(plain, true);
    hover(destructive, true);
    EXPECT_TRUE(plain.isHovered());
    EXPECT_EQ(plain.iconColor(), secondary);
    EXPECT_EQ(destructive.iconColor(), SettingsColors::red());

    hover(destructive, false);
    EXPECT_FALSE(destructive.isHovered());
    EXPECT_EQ(destructive.iconColor(), secondary);
}

TEST(IconButtonTest, ClickRunsTheActionAndHelpIsTheTooltip) {
    widgettest::widgetTestApplication();
    int runs = 0;
    IconButton button(QStringLiteral("trash"), [&] { ++runs; }, QStringLiteral("Удалить промпт"), true);
    button.click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Удалить промпт"));
    IconButton noHelp(QStringLiteral("plus"), [] {});
    EXPECT_EQ(noHelp.toolTip(), QString());
}

} // namespace
