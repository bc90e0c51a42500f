// Vantrel's start-up as main.cpp runs it, ending the process where the event
// loop would begin, so that timing the whole process times start-up alone.
#include "form1.h"
#include "qtruntimeservices.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));

    vantrel::QtRuntimeServices services;
    vantrel::Form1 form1(services, QCoreApplication::applicationDirPath());
    if (!form1.Form_Load())
        return 1;
    // No teardown: it is not part of start-up, and the floor skips it too.
    std::fflush(nullptr);
    std::_Exit(0);
}
