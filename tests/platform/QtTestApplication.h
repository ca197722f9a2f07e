#pragma once
#include <QCoreApplication>

// One application object for the whole test binary (Qt allows only one).
inline QCoreApplication& qtTestApplication() {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}
