#include "ui/platform/qtruntimeservices.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestToolkitSettings : public QObject
{
    Q_OBJECT
private slots:
    void fileDialogHistoryStaysInMemory();
};

void TestToolkitSettings::fileDialogHistoryStaysInMemory()
{
    // The user's home and config folder as Qt finds them; set before Qt
    // first looks. Nothing says whether Vantrel is portable or installed:
    // either way only the dialog decides.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(".config");
    QVERIFY(QDir().mkdir(config));
    QVERIFY(qputenv("HOME", QFile::encodeName(home.path())));
    QVERIFY(qputenv("XDG_CONFIG_HOME", QFile::encodeName(config)));
    QTemporaryDir visited;

    // The file dialog of File > Browser Settings, left with Cancel after a
    // visit to a folder; a dialog keeps its history when it is destroyed.
    vantrel::QtRuntimeServices services;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&visited, &answer] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
                answer.stop();
                dialog->setDirectory(visited.path());
                dialog->reject();
            }
        }
    });
    answer.start(10);
    QCOMPARE(services.getOpenFileName(nullptr, "Executable files (*.exe) | *.exe"), QString());

    // Other libraries may keep caches under the home; Qt's settings go nowhere.
    QStringList settings;
    QDirIterator it(home.path(), {"QtProject*"}, QDir::AllEntries | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        settings += it.next();
    QCOMPARE(settings, QStringList());
    QVERIFY(QDir(config).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Kept for the run: a later dialog still knows the folder.
    QFileDialog later;
    later.setOption(QFileDialog::DontUseNativeDialog);
    QVERIFY(later.history().contains(QDir(visited.path()).absolutePath()));
}

QTEST_MAIN(TestToolkitSettings)
#include "tst_toolkitsettings.moc"
