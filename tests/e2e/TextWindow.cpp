// A plain text window for the end-to-end tests. It writes its whole text to
// the file named by its first argument after every change, and creates
// "<file>.ready" once it has the keyboard focus. With "--menu-bar" it has a
// menu bar in the Fusion style, which takes the focus on a lone Alt, and an
// Alt+M shortcut that types "[m]"; every Alt press and release that reaches
// it appends "A" or "a" to "<file>.alt". With "--text=<path>" it starts with
// that file's text, the caret at its end. With "--write-when-idle" it writes
// once the changes of a burst are all taken in, not after each (a long
// text's whole write after every key is work of the window's own); a window
// that falls behind then reports nothing until it catches up.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

// Replaced whole, so a reader never sees half a text; not synced to disk
// (QSaveFile would fsync on every key and delay the next one by milliseconds).
void writeFile(const QString& path, const QByteArray& bytes) {
    const QString part = path + QStringLiteral(".part");
    {
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        if (file.write(bytes) != bytes.size()) return;
    }
    std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData());
}

// Appends each Alt press ("A") and release ("a") the window gets to a file.
class AltLog : public QObject {
public:
    explicit AltLog(QString path) : path_(std::move(path)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool press = event->type() == QEvent::KeyPress, release = event->type() == QEvent::KeyRelease;
        if ((press || release) && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            log_ += press ? 'A' : 'a';
            writeFile(path_, log_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString path_;
    QByteArray log_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool menuBar = false, writeWhenIdle = false;
    QString initialText;
    for (int i = 2; i < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "--menu-bar") menuBar = true;
        if (option == "--write-when-idle") writeWhenIdle = true;
        if (option.startsWith("--text=")) {
            QFile file(QFile::decodeName(option.mid(7)));
            if (!file.open(QIODevice::ReadOnly)) return 2;
            initialText = QString::fromUtf8(file.readAll());
        }
    }
    if (menuBar) QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    auto* editor = new QPlainTextEdit;
    QPlainTextEdit& edit = *editor;
    QWidget* top = editor;
    if (menuBar) {
        auto* window = new QMainWindow;
        window->setCentralWidget(editor);
        QMenu* file = window->menuBar()->addMenu(QStringLiteral("&File"));
        QAction* mark = file->addAction(QStringLiteral("&Mark"));
        mark->setShortcut(QKeySequence(QStringLiteral("Alt+M")));
        QObject::connect(mark, &QAction::triggered, [&] { edit.insertPlainText(QStringLiteral("[m]")); });
        window->menuBar()->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("&Undo"));
        top = window;
    }
    std::unique_ptr<QWidget> owner(top);
    top->setWindowTitle(QStringLiteral("Vextil test window"));
    top->resize(600, 300);
    edit.setPlainText(initialText);
    edit.moveCursor(QTextCursor::End);
    QTimer idleWrite;
    idleWrite.setSingleShot(true);
    idleWrite.setInterval(0);
    QObject::connect(&idleWrite, &QTimer::timeout, [&] { writeFile(out, edit.toPlainText().toUtf8()); });
    QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
        if (!writeWhenIdle) writeFile(out, edit.toPlainText().toUtf8());
        else if (!idleWrite.isActive()) idleWrite.start();
    });
    writeFile(out, initialText.toUtf8());
    bool ready = false;
    QObject::connect(&app, &QGuiApplication::focusObjectChanged, [&](QObject* focus) {
        if (ready || focus != &edit) return;
        ready = true;
        writeFile(out + QStringLiteral(".ready"), "1");
    });
    top->show();
    AltLog altLog(out + QStringLiteral(".alt"));
    if (menuBar) top->windowHandle()->installEventFilter(&altLog);
    top->activateWindow();
    edit.setFocus();
    return app.exec();
}
