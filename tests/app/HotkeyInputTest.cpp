/*
 * Tests the hotkey field inside a window. Keys are sent to the window, and the field takes them
 * while it records and leaves them alone otherwise. The tests watch the change signal, the static
 * recording hook, the shown text and the outline colour. The text that is stored and the text that
 * is shown differ: Control+Option+K appears as Ctrl+Alt+K.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "WidgetTestSupport.h"
#include "app/HotkeyInput.h"
#include "app/SettingsColors.h"

namespace vextil {
namespace {

struct HotkeyInputFixture : ::testing::Test {
    std::vector<bool> hub;
    QStringList written;
    std::unique_ptr<QWidget> window;
    HotkeyInput* input = nullptr;

    void SetUp() override {
        widgettest::widgetTestApplication();
        HotkeyInput::setHubRecordingHook([this](bool r) { hub.push_back(r); });
        window = std::make_unique<QWidget>();
        // The window is the parent and deletes the field, so input is a plain pointer that becomes
        // invalid when the window is reset.
        input = new HotkeyInput("shift+control+t", "Нажмите для записи", {}, window.get());
        QObject::connect(input, &HotkeyInput::hotkeyStringChanged, [this](const QString& s) { written << s; });
        window->show();
    }
    void TearDown() override {
        // The field dies with the window while the hook is still set; after that the hook must go,
        // as it captures this fixture.
        window.reset();
        HotkeyInput::setHubRecordingHook({});
        widgettest::processEvents();
    }
    // A key as the desktop delivers it: to the window first.
    bool send(QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
        // sendEvent() returns whether the event was taken, which lets the recording tests check
        // that a key got no further.
        QKeyEvent e(type, key, mods);
        return QCoreApplication::sendEvent(window->windowHandle(), &e);
    }
    QToolButton* clearButton() const { return input->findChild<QToolButton*>(); }
};

TEST_F(HotkeyInputFixture, KeysOfTheWindowAreRecordedAndNoneGetsThrough) {
    input->toggleRecording();
    // Red stands for a recording with nothing held yet, and the first modifier turns the outline
    // orange.
    EXPECT_EQ(input->outlineColor(), SettingsColors::red());
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
    EXPECT_EQ(input->outlineColor(), SettingsColors::orange());
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(input->shownText(), "\u2328\uFE0F Ctrl+Alt... (отпустите)");
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(input->isRecording());
    EXPECT_EQ(written, QStringList{"Control+Option+K"});
    // Stored as written, shown as this desktop names the keys.
    EXPECT_EQ(input->shownText(), "Ctrl+Alt+K");
    EXPECT_EQ(hub, (std::vector<bool>{true, false}));
}

TEST_F(HotkeyInputFixture, ClickingASecondFieldEndsTheFirstsRecordingAndItsKeysGoToTheSecond) {
    auto* other = new HotkeyInput("option", "Нажмите для записи", {}, window.get());
    other->move(0, 60);
    // The window is already on screen, and a child added later stays hidden until it is shown
    // itself.
    other->show();
    input->toggleRecording();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), other->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(other, &press);
    EXPECT_FALSE(input->isRecording());
    EXPECT_TRUE(other->isRecording());
    EXPECT_EQ(input->shownText(), "Ctrl+Shift+T");
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier));
    EXPECT_EQ(other->hotkeyString(), "Control+K");
    EXPECT_EQ(input->hotkeyString(), "shift+control+t");
    // Only the first field is connected to written, so the second field's Control+K leaves no
    // trace here.
    EXPECT_TRUE(written.isEmpty());
    // The second value has to come before the third: if the new field started before the old one
    // stopped, the hub would end up off while a recording was running.
    EXPECT_EQ(hub, (std::vector<bool>{true, false, true, false}));
}

TEST_F(HotkeyInputFixture, PlaceholderAndRecordingPromptAreShownWhole) {
    auto* label = input->findChild<QLabel*>();
    ASSERT_TRUE(label);
    input->setHotkeyString({});
    widgettest::processEvents();
    EXPECT_EQ(label->text(), "Нажмите для записи");
    input->toggleRecording();
    widgettest::processEvents();
    EXPECT_EQ(label->text(), "Запись... (ESC для отмены)");
    input->stopRecording();
}

TEST_F(HotkeyInputFixture, SuperIsCommandAndALoneModifierIsRecordedOnRelease) {
    input->toggleRecording();
    send(QEvent::KeyPress, Qt::Key_Meta, Qt::MetaModifier);
    // A lone modifier is complete only on release, because until then another key could still
    // follow.
    send(QEvent::KeyRelease, Qt::Key_Meta, Qt::NoModifier);
    EXPECT_EQ(written, QStringList{"Command"});
}

TEST_F(HotkeyInputFixture, ClearButtonOnlyWithATextAndNotWhileRecording) {
    ASSERT_NE(clearButton(), nullptr);
    EXPECT_TRUE(input->isClearButtonShown());
    EXPECT_TRUE(clearButton()->isVisible());
    input->toggleRecording();
    EXPECT_FALSE(clearButton()->isVisible());
    // This toggle cancels the recording without writing a text and brings the clear button back,
    // so it can be clicked next.
    input->toggleRecording();
    clearButton()->click();
    EXPECT_FALSE(input->isRecording());
    EXPECT_EQ(written, QStringList{""});
    EXPECT_FALSE(clearButton()->isVisible());
    EXPECT_EQ(input->shownText(), "Нажмите для записи");
    EXPECT_TRUE(hub.size() == 2);  // only the one recording above
}

TEST_F(HotkeyInputFixture, OutsideARecordingKeysPassAsUsual) {
    EXPECT_FALSE(input->isRecording());
    QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &e);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(input->outlineColor(), SettingsColors::separator(input->palette()));
}

} // namespace
} // namespace vextil
