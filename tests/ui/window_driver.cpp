// Vantrel's main window with File > Browser Settings open, on a real X
// server, for the test of the hints the window manager reads. It prints the
// two windows' ids and keeps the dialog open until its input ends.
#include "fakeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 64;
    FakeServices services;
    vantrel::Form1 form(services, QString::fromLocal8Bit(argv[1]));
    if (!form.Form_Load())
        return 2;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&input] {
        char buffer[64];
        if (std::fread(buffer, 1, 1, stdin) == 0) {
            input.setEnabled(false);
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        }
    });
    QTimer::singleShot(0, &form, [&form] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            QApplication::exit(3);
        std::printf("%llu %llu\n", static_cast<unsigned long long>(form.winId()),
                    static_cast<unsigned long long>(dialog ? dialog->winId() : 0));
        std::fflush(stdout);
    });
    form.mnuBrowser_Click();
    return 0;
}
