/*
 * Shows the permission warning, checks how it looks and blocks, then dismisses it through its one
 * button and checks that it is deleted and that no modal window remains.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include "WidgetTestSupport.h"
#include "app/PermissionAlert.h"

namespace vextil {
namespace {

TEST(PermissionAlert, IsAModalWarningThatReturnsAtOnceAndGoesWhenDismissed) {
    widgettest::widgetTestApplication();
    QWidget other;
    other.show();
    // The QPointer turns null when the box is destroyed, so the checks after dismissal can ask
    // whether it is gone without touching a deleted object.
    QPointer<QMessageBox> box = PermissionAlert::show(QStringLiteral("Требуются разрешения Accessibility"),
                                                      QStringLiteral("Функциональность приостановлена."));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box.data()) << "the program's other windows take no input";
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QStringLiteral("Требуются разрешения Accessibility"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Функциональность приостановлена."));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);

    box->buttons().first()->click();
    // Lets a deletion that the click has put in the event queue take place before the pointer is
    // checked.
    widgettest::processEvents();
    EXPECT_FALSE(box) << "dismissed, it is gone";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace vextil
