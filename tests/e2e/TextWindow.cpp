// A plain text window for the end-to-end tests. It writes its whole text to
// the file named by its first argument after every change, and creates
// "<file>.ready" once it has the keyboard focus. With "--menu-bar" it has a
// menu bar in the Fusion style, which takes the focus on a lone Alt, and an
// Alt+M shortcut that types "[m]"; every Alt press and release that reaches
// it appends "A" or "a" to "<file>.alt".
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyleFactory>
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
    const bool menuBar = argc > 2 && QByteArray(argv[2]) == "--menu-bar";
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
    QObject::connect(&edit, &QPlainTextEdit::textChanged,
                     [&] { writeFile(out, edit.toPlainText().toUtf8()); });
    writeFile(out, {});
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
