#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <cstring>
#include <iostream>

#include "ClipboardHelper.h"

namespace {

// --helper-clipboard-hold: owns the clipboard with text, HTML and a large
// binary type, as ClipboardHelper's owner does, until it is terminated.
int holdClipboard(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8("Привет, clipboard"));
    mime->setHtml(QString::fromUtf8("<b>Привет</b>, clipboard"));
    auto blob = vextil::e2e::blobPattern(1 << 20);
    mime->setData("application/x-vextil-test", QByteArray(blob.data(), static_cast<qsizetype>(blob.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
    std::cout << "ready" << std::endl;
    return app.exec();
}

// --helper-screenshot <file>: the whole screen as a PNG.
int screenshot(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3 || !QGuiApplication::primaryScreen()) return 2;
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}

} // namespace

// One binary: the tests, and the helper clients they start as children.
int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--helper-", 9) == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (std::strcmp(argv[1], "--helper-clipboard-hold") == 0) return holdClipboard(argc, argv);
        if (std::strcmp(argv[1], "--helper-screenshot") == 0) return screenshot(argc, argv);
        return vextil::e2e::runClipboardHelper(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
