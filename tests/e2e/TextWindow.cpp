// A plain text window for the end-to-end tests. It writes its whole text to
// the file named by its first argument after every change, and creates
// "<file>.ready" once it has the keyboard focus.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QWindow>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(bytes);
    file.commit();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QPlainTextEdit edit;
    edit.setWindowTitle(QStringLiteral("Vextil test window"));
    edit.resize(600, 300);
    QObject::connect(&edit, &QPlainTextEdit::textChanged,
                     [&] { writeFile(out, edit.toPlainText().toUtf8()); });
    writeFile(out, {});
    bool ready = false;
    QObject::connect(&app, &QGuiApplication::focusObjectChanged, [&](QObject* focus) {
        if (ready || focus != &edit) return;
        ready = true;
        writeFile(out + QStringLiteral(".ready"), "1");
    });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    return app.exec();
}
