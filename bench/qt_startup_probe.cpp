// The floor for start-up: the least a Qt program can do to show a main window
// with the same text in a plain-text editor. The text comes as the first
// argument; a second, --first-frame, runs up to the first painted frame.
#include "firstframe.h"

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    const bool firstFrame = argc > 2 && std::strcmp(argv[2], "--first-frame") == 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));

    QMainWindow window;
    auto* editor = new QPlainTextEdit(&window);
    window.setCentralWidget(editor);
    window.show();
    editor->setPlainText(text);
    if (firstFrame) {
        FirstFrameExit exit(editor);
        return app.exec();
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
