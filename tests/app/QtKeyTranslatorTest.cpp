/*
 * Checks how Qt key codes and key events become the program's own key codes, event types and
 * flags. Plain keys are looked up together with a keypad flag, while modifier keys turn into flag
 * changes whose flags describe the state after the event.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "WidgetTestSupport.h"
#include "app/QtKeyTranslator.h"
#include "core/KeyCodeMapper.h"

namespace vextil {
namespace {

TEST(QtKeyTranslator, QtKeysMapToTheNamedPositions) {
    struct Case {
        int key;
        bool keypad;
        const char* name;
    } cases[] = {
        {Qt::Key_A, false, "a"},       {Qt::Key_Z, false, "z"},         {Qt::Key_1, false, "1"},
        {Qt::Key_1, true, "numpad1"},  {Qt::Key_Enter, true, "numpadenter"}, {Qt::Key_Return, false, "return"},
        {Qt::Key_F5, false, "f5"},     {Qt::Key_F20, false, "f20"},     {Qt::Key_Escape, false, "escape"},
        {Qt::Key_Backspace, false, "backspace"}, {Qt::Key_Delete, false, "delete"}, {Qt::Key_Home, false, "home"},
        {Qt::Key_Slash, true, "divide"}, {Qt::Key_Comma, false, ","},
    };
    for (const auto& c : cases) {
        // Translates the Qt key to a code and the code back to a name, so an entry passes if both
        // tables agree on it.
        auto code = QtKeyTranslator::keyCodeForQtKey(c.key, c.keypad);
        ASSERT_TRUE(code) << c.name;
        EXPECT_EQ(KeyCodeMapper::name(static_cast<uint16_t>(*code)), c.name);
    }
    EXPECT_FALSE(QtKeyTranslator::keyCodeForQtKey(Qt::Key_VolumeUp, false));
}

TEST(QtKeyTranslator, ModifierKeysBecomeFlagChangesWithTheirOwnBitFollowingTheKey) {
    widgettest::widgetTestApplication();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);  // Alt's own bit not yet reported
    auto down = QtKeyTranslator::translate(press);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, EventType::FlagsChanged);
    EXPECT_EQ(down->flags, EventFlags::Control | EventFlags::Option);
    // The event still lists Control although that key is going up. The translator takes it out, so
    // Control and Alt become Option alone.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier | Qt::AltModifier);
    auto up = QtKeyTranslator::translate(release);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->flags, EventFlags::Option);

    // An ordinary key gives a key-down event, with Qt's Meta reported as Command.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_T, Qt::ShiftModifier | Qt::MetaModifier);
    auto t = QtKeyTranslator::translate(letter);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, EventType::KeyDown);
    EXPECT_EQ(t->keyCode, 17);
    EXPECT_EQ(t->flags, EventFlags::Shift | EventFlags::Command);
}

} // namespace
} // namespace vextil
