#pragma once
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

namespace vextil::widgettest {

// One application object for the whole test binary (Qt allows only one).
inline QApplication& widgetTestApplication() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs queued calls and deferred deletes.
inline void processEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The texts of every visible label under `root`, in creation order.
inline QStringList visibleLabelTexts(const QWidget* root) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(const_cast<QWidget*>(root)) && !label->text().isEmpty()) out << label->text();
    return out;
}

inline bool showsText(const QWidget* root, const QString& text) { return visibleLabelTexts(root).contains(text); }

} // namespace vextil::widgettest

#include <QKeyEvent>

namespace vextil::widgettest {

// Types the text into the widget as key presses.
inline void typeText(QWidget* target, const QString& text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

} // namespace vextil::widgettest

namespace vextil::widgettest {

// Where `widget` lies in the coordinates of its ancestor `ancestor`.
inline QRect rectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

} // namespace vextil::widgettest
