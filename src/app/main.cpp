#include "app/commandline/commandline.h"
#include "app/commandline/options.h"
#include "app/commandline/standardoutput.h"
#include "core/files/filelocations.h"
#include "ui/platform/guardedrun.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    std::atexit(vantrel::closeStandardOutput);
    vantrel::ToolkitArguments toolkit(argc, argv);
    if (vantrel::answersWithoutWindow(vantrel::Arguments(argc, argv))) {
        QCoreApplication app(toolkit.argc(), toolkit.argv());
        vantrel::nameApplication();
        return vantrel::answerCommandLine(app, toolkit.left());
    }

    QApplication app(toolkit.argc(), toolkit.argv());
    vantrel::nameApplication();
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantrel.Vantrel"));
    // The toolkit has taken its own options out; a mistake in the rest is said here.
    if (const int status = vantrel::answerCommandLine(app, toolkit.left()); status >= 0)
        return status;

    vantrel::QtRuntimeServices services;
    const vantrel::ExecutableFolder folder = vantrel::executableFolder();
    if (!folder.problem.isEmpty()) {
        // Every path made from the folder's name would lead somewhere else.
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(folder.problem));
        services.showMessage(nullptr, vantrel::RuntimeServices::MessageIcon::Critical,
                             QStringLiteral("Vantrel"), folder.problem);
        return EXIT_FAILURE;
    }
    return vantrel::runReportingFailures(services, [&services, &app, &folder] {
        const vantrel::FileLocations locations = vantrel::locateFiles(folder.path);
        vantrel::Form1 form1(services, locations);
        if (!form1.Form_Load())
            return 1;
        // Lets a test see the real program through start-up and end.
        if (qEnvironmentVariableIsSet("VANTREL_QUIT_AFTER_START"))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QApplication::exec();
    });
}
