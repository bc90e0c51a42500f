// The floor for start-up: the least a Qt program can do to show a main window
// with the same text in a plain-text editor. The text comes as the first argument.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));

    QMainWindow window;
    auto* editor = new QPlainTextEdit(&window);
    window.setCentralWidget(editor);
    window.show();
    editor->setPlainText(text);
    std::fflush(nullptr);
    std::_Exit(0);
}
