/*
 * Gives the binary its two roles: a first argument that begins with "--helper-" makes the process
 * a clipboard or text window client, while other starts bring up the private X server and then run
 * the tests.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "ClipboardHelper.h"
#include "PlatformE2ESupport.h"
#include "TextWindowHelper.h"

// One binary: the tests, and the helper clients they start as children.
int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--helper-", 9) == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        // Skips the nine characters of the prefix: "--helper-clipboard-own" leaves
        // "clipboard-own".
        std::string mode = argv[1] + 9;
        if (mode.rfind("clipboard", 0) == 0) return vextil::e2e::runClipboardHelper(argc, argv);
        return vextil::e2e::runTextWindowHelper(argc, argv);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!vextil::e2e::XServer::instance().ok()) {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
