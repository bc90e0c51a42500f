#include "form1.h"
#include "guardedrun.h"
#include "qtruntimeservices.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));

    vantrel::QtRuntimeServices services;
    return vantrel::runReportingFailures(services, [&services] {
        vantrel::Form1 form1(services, QCoreApplication::applicationDirPath());
        if (!form1.Form_Load())
            return 1;
        return QApplication::exec();
    });
}
