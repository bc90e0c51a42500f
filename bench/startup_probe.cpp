// Vantrel's start-up as main.cpp runs it, ending the process where the event
// loop would begin, so that timing the whole process times start-up alone.
// With --first-frame it runs the event loop up to the first painted frame.
#include "firstframe.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    const bool firstFrame = argc > 1 && std::strcmp(argv[1], "--first-frame") == 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));

    vantrel::QtRuntimeServices services;
    vantrel::Form1 form1(services, QCoreApplication::applicationDirPath());
    if (!form1.Form_Load())
        return 1;
    if (firstFrame) {
        FirstFrameExit exit(form1.editor());
        return app.exec();
    }
    // No teardown: it is not part of start-up, and the floor skips it too.
    std::fflush(nullptr);
    std::_Exit(0);
}
