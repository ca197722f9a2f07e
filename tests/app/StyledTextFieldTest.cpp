/*
 * Checks a text field whose outline follows keyboard focus and which tells typed edits apart from
 * text set by code. The tests drive the inner editor returned by field() and read the results from
 * the outer widget, so they cover the forwarding between the two. Focus changes need a turn of the
 * event loop before they can be read.
 */
#include <gtest/gtest.h>


#include "WidgetTestSupport.h"
#include "app/FocusAwareTextField.h"
#include "app/StyledTextField.h"

using namespace vextil;

namespace {

struct StyledTextFieldTest : ::testing::Test {
    void SetUp() override { widgettest::widgetTestApplication(); }
};

TEST_F(StyledTextFieldTest, OutlineTurnsIntoAccentLineWhileFocusedAndBackAfter) {
    QWidget window;
    auto* field = new StyledTextField(QStringLiteral("Название"), Qt::AlignLeft, TextFieldFontStyle::system, 13,
                                      &window);
    // A second field gives focus somewhere to go, so the first one loses it within the same active
    // window.
    auto* other = new StyledTextField({}, Qt::AlignLeft, TextFieldFontStyle::system, 13, &window);
    other->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    int focusReports = 0;
    QObject::connect(field, &StyledTextField::focusChanged, [&] { ++focusReports; });

    EXPECT_EQ(field->outlineWidth(), 1.0);
    EXPECT_EQ(field->outlineColor(), window.palette().color(QPalette::Mid));

    field->field()->setFocus(Qt::MouseFocusReason);
    widgettest::processEvents();  // the report arrives a turn later
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->outlineWidth(), 2.0);
    EXPECT_EQ(field->outlineColor(), window.palette().color(QPalette::Highlight));

    other->field()->setFocus(Qt::TabFocusReason);
    widgettest::processEvents();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->outlineWidth(), 1.0);
    // One report for gaining focus and one for losing it. Two reports for a single change would
    // make this 3 or more.
    EXPECT_EQ(focusReports, 2);
}

TEST_F(StyledTextFieldTest, TypingReportsEveryChangeAndOutsideTextReplacesTheField) {
    StyledTextField field;
    field.show();
    QStringList edits;
    QObject::connect(&field, &StyledTextField::textEdited, [&](const QString& t) { edits << t; });
    widgettest::typeText(field.field(), QStringLiteral("ab"));
    // Each report carries the whole text so far, not the typed character.
    EXPECT_EQ(edits, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));

    field.setText(QStringLiteral("→"));
    EXPECT_EQ(field.text(), QStringLiteral("→"));
    EXPECT_EQ(edits.size(), 2) << "a change from outside is not reported back as an edit";
}

TEST_F(StyledTextFieldTest, DisabledFieldKeepsItsTextAndTakesNoInput) {
    StyledTextField field(QStringLiteral("Название"));
    field.setText(QStringLiteral("Текст"));
    field.setEnabled(false);
    field.show();
    // The key goes straight to the inner editor, so this holds only if disabling the outer widget
    // reaches the inner one too.
    widgettest::typeText(field.field(), QStringLiteral("x"));
    EXPECT_EQ(field.text(), QStringLiteral("Текст"));
    EXPECT_EQ(field.field()->placeholderText(), QStringLiteral("Название"));
}

} // namespace
