/*
 * Covers the small building blocks of the settings panes: section header, labelled row with its
 * control, switch row, action button and empty state. Each is built with its texts and callbacks,
 * then checked through its child widgets and simulated clicks. The row layout test also resizes
 * the row and runs events before it measures, because positions follow from the layout.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "WidgetTestSupport.h"
#include "app/ActionButtonControl.h"
#include "app/EmptyStateView.h"
#include "app/SettingRow.h"
#include "app/SettingsSectionHeader.h"
#include "app/ToggleSwitch.h"

using namespace vextil;

namespace {

struct SettingRowTest : ::testing::Test {
    void SetUp() override { widgettest::widgetTestApplication(); }
};

TEST_F(SettingRowTest, SectionHeaderWithoutSubtitleShowsTheTitleAlone) {
    SettingsSectionHeader bare(QStringLiteral("Исключения"));
    EXPECT_FALSE(bare.hasSubtitle());
    // The child search also finds hidden labels, so a count of one means that no label was created
    // for the missing subtitle.
    EXPECT_EQ(bare.findChildren<QLabel*>().size(), 1);
    SettingsSectionHeader full(QStringLiteral("Исключения"), QStringLiteral("Подзаголовок."));
    EXPECT_EQ(full.subtitle(), QStringLiteral("Подзаголовок."));
}

TEST_F(SettingRowTest, RowShowsTitleAndDescriptionVerbatimBesideItsControl) {
    auto* control = new QPushButton(QStringLiteral("OK"));
    SettingRow row(QStringLiteral("Модель"), QStringLiteral("Модель OpenAI для обработки"), control);
    row.show();
    EXPECT_EQ(row.content(), control);
    EXPECT_TRUE(widgettest::showsText(&row, QStringLiteral("Модель")));
    EXPECT_TRUE(widgettest::showsText(&row, QStringLiteral("Модель OpenAI для обработки")));
}

TEST_F(SettingRowTest, AWideControlMovesUnderTheLabelOnlyWhereTheLabelWouldWrapBesideIt) {
    auto* control = new QPushButton(QStringLiteral("Нажмите для записи"));
    // In the 335-pixel row below, a control of this width leaves at most 145 pixels for the label,
    // too few to keep its texts unwrapped.
    control->setFixedWidth(190);
    SettingRow row(QStringLiteral("Переключение регистра"),
                   QStringLiteral("Переключает регистр выделенного текста между ЗАГЛАВНЫЕ, прописные"), control);
    row.setStacksWhenNarrow(true);
    row.show();
    // The height is asked for at the same width because a stacked row needs more of it; a fixed
    // height could squeeze the label and control together.
    row.resize(335, row.heightForWidth(335));
    widgettest::processEvents();
    EXPECT_TRUE(row.isStacked());
    EXPECT_GT(widgettest::rectIn(control, &row).top(), widgettest::rectIn(row.labelWidget(), &row).bottom());
    EXPECT_LE(widgettest::rectIn(control, &row).left(), 8) << "under the label, leading";

    // The same row goes back to the side-by-side layout, so stacking is decided anew for the
    // current width and does not stick.
    row.resize(900, row.heightForWidth(900));
    widgettest::processEvents();
    EXPECT_FALSE(row.isStacked()) << "wide enough: beside the label again";
    EXPECT_GT(widgettest::rectIn(control, &row).left(), widgettest::rectIn(row.labelWidget(), &row).right());

    // Much narrower than the row above, but setStacksWhenNarrow was not called on it, so width
    // alone does not cause stacking.
    SettingRow plain(QStringLiteral("Переключение регистра"), QStringLiteral("Описание"), new QPushButton("x"));
    plain.show();
    plain.resize(120, 60);
    widgettest::processEvents();
    EXPECT_FALSE(plain.isStacked()) << "rows that do not ask stay as they are";
}

TEST_F(SettingRowTest, SwitchRowShowsTheValueAndReportsUserChanges) {
    bool reported = false;
    // The callback stores the opposite of the value it gets. The switch starts on and the click
    // turns it off, so "reported" becomes true if the callback ran and was given false.
    std::unique_ptr<SettingRow> row(
        SettingRow::withSwitch(QStringLiteral("Звук"), {}, true, [&](bool on) { reported = !on; }));
    auto* toggle = qobject_cast<ToggleSwitch*>(row->content());
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(reported);
}

TEST_F(SettingRowTest, ActionButtonWithoutProgressShowsTheButtonAlone) {
    int runs = 0;
    ActionButtonControl control(false, QStringLiteral("Проверить"), false, [&] { ++runs; });
    control.show();
    EXPECT_FALSE(control.showsProgress());
    control.button()->click();
    EXPECT_EQ(runs, 1);
    // Progress and the disabled state have separate setters, so a caller that wants a busy,
    // unclickable button sets both.
    control.setShowsProgress(true);
    control.setButtonDisabled(true);
    EXPECT_TRUE(control.showsProgress());
    EXPECT_FALSE(control.button()->isEnabled());
}

TEST_F(SettingRowTest, EmptyStateShowsItsTextsAndActions) {
    EmptyStateView view({QStringLiteral("app"), QStringLiteral("Нет данных"), QStringLiteral("Описание")});
    view.addAction(new QPushButton(QStringLiteral("Добавить")));
    view.show();
    EXPECT_TRUE(widgettest::showsText(&view, QStringLiteral("Нет данных")));
    EXPECT_TRUE(widgettest::showsText(&view, QStringLiteral("Описание")));
    // The one button found is the one added above; the view brings none of its own.
    EXPECT_EQ(view.findChildren<QPushButton*>().size(), 1);
}

} // namespace
