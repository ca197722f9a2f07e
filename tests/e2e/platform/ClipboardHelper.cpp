/*
 * Plays the foreign Qt program of the clipboard tests in a child process. One mode puts text, HTML
 * and a large binary value on the clipboard and serves them from its event loop until stdin
 * closes; the other reads the clipboard once and prints it in lines that the parent compares. Both
 * sides build the large value with the same generator, so neither has to send the other a
 * reference copy.
 */
#include "ClipboardHelper.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace vextil::e2e {

// The start value is fixed and unsigned arithmetic wraps, so a given size yields the same bytes in
// every process, zero bytes included.
std::string blobPattern(size_t size) {
    std::string data(size, '\0');
    uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return data;
}

namespace {

int own(QGuiApplication& app) {
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8("Привет, clipboard"));
    mime->setHtml(QString::fromUtf8("<b>Привет</b>, clipboard"));
    auto blob = blobPattern(1 << 20);
    mime->setData("application/x-vextil-test", QByteArray(blob.data(), static_cast<qsizetype>(blob.size())));
    // The clipboard takes ownership of the mime object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    std::cout << "ready" << std::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        // "copy <text>": the user copies something new.
        std::string line(buffer, static_cast<size_t>(n));
        // Replaces all three formats with plain text; trimming drops the command's newline, so
        // "copy fresh words\n" leaves "fresh words".
        if (line.rfind("copy ", 0) == 0)
            QGuiApplication::clipboard()->setText(QString::fromStdString(line.substr(5)).trimmed());
    });
    return app.exec();
}

int print(QGuiApplication&) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return 2;
    std::cout << "text=" << mime->text().toStdString() << "\n";
    std::cout << "html=" << mime->html().toStdString() << "\n";
    auto blob = mime->data("application/x-vextil-test");
    auto expected = blobPattern(1 << 20);
    std::cout << "blob=" << blob.size() << (blob.toStdString() == expected ? " intact" : " differs") << "\n";
    std::cout.flush();
    return 0;
}

} // namespace

int runClipboardHelper(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (std::strcmp(argv[1], "--helper-clipboard-own") == 0) return own(app);
    return print(app);
}

} // namespace vextil::e2e
