// A second Vantrel in the same program folder, for the concurrency test: it
// picks its own browser and tests its own page, over and over.
#include "fakeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // folder, browser, a piece of page text, how often it repeats, rounds
    if (argc != 6)
        return 64;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString browser = QString::fromLocal8Bit(argv[2]);
    const QString page = QString::fromLocal8Bit(argv[3]).repeated(QByteArray(argv[4]).toInt());
    const int rounds = QByteArray(argv[5]).toInt();

    FakeServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load())
        return 2;
    services.chosenFile = browser;
    for (int i = 0; i < rounds; ++i) {
        QTimer::singleShot(0, &form, [] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                dialog->findChild<QPushButton*>("Command1")->click();
                if (QWidget* stillOpen = QApplication::activeModalWidget())
                    stillOpen->close();
            }
        });
        form.mnuBrowser_Click();
        form.setEditorText(page);
        form.Image3_Click();
    }
    return services.messages.isEmpty() && services.starts.size() == rounds ? 0 : 3;
}
