/*
 * Shows a window with a text field and a password field and obeys commands from stdin, so that a
 * test can move the focus, fill in text or close the window from outside. It prints "ready" once
 * the window is shown, then runs until told to quit or until stdin closes.
 */
#include "TextWindowHelper.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace vextil::e2e {

int runTextWindowHelper(int argc, char** argv) {
    // Has to be set before the application object exists, so that Qt offers its accessibility data
    // without a screen reader running.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QString name = argc > 2 ? QString::fromUtf8(argv[2]) : QString("vextil-e2e-window");
    QApplication::setApplicationName(name);
    QApplication app(argc, argv);
    if (argc > 3) QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[3]));

    QWidget window;
    window.setWindowTitle(name + " window");
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QLineEdit(&window);
    text->setAccessibleName("text");
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("password");
    layout->addWidget(text);
    layout->addWidget(password);
    window.resize(400, 120);
    window.show();
    text->setFocus();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        // Commands are searched for anywhere in what was read. Two that arrive together both run,
        // in the order of the checks below and not in the order sent.
        std::string command(buffer, static_cast<size_t>(n));
        if (command.find("focus password") != std::string::npos) password->setFocus();
        if (command.find("focus text") != std::string::npos) text->setFocus();
        // No widget focused while the window keeps the X input focus, as GTK
        // reports it while another client grabs the keyboard.
        if (command.find("focus none") != std::string::npos && app.focusWidget()) app.focusWidget()->clearFocus();
        // A long text, the caret at its end: "fill <n>" types n letters,
        // "fill-decomposed <n>" n letters of two code points each.
        for (const char* verb : {"fill ", "fill-decomposed "}) {
            auto at = command.find(verb);
            if (at == std::string::npos) continue;
            const int count = std::atoi(command.c_str() + at + std::strlen(verb));
            // The fifth character tells the verbs apart: a space in "fill ", a hyphen in
            // "fill-decomposed ". For the same reason "fill " is not found inside the longer
            // command.
            const QString letter = verb[4] == ' ' ? QStringLiteral("a") : QStringLiteral("\u0438\u0306");
            text->setText(letter.repeated(count));
        }
        if (command.find("activate") != std::string::npos) {
            window.raise();
            window.activateWindow();
        }
        if (command.find("quit") != std::string::npos) app.quit();
    });
    // Flushed at once, because the parent reads this line through a pipe and waits for it.
    std::cout << "ready" << std::endl;
    return app.exec();
}

} // namespace vextil::e2e
