#include "toolkitsettings.h"

#include <QApplication>
#include <QDir>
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
    // The user's config folder as Qt finds it; set before Qt first looks.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QVERIFY(qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())));
    QTemporaryDir visited;
    vantrel::keepToolkitSettingsInMemory();

    // A dialog keeps its history when it is destroyed, as after each use.
    {
        QFileDialog dialog(nullptr, QString(), visited.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        dialog.exec();
    }
    QVERIFY2(QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             qPrintable(QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden).join(", ")));

    QFileDialog later;
    later.setOption(QFileDialog::DontUseNativeDialog);
    QVERIFY(later.history().contains(QDir(visited.path()).absolutePath()));
}

QTEST_MAIN(TestToolkitSettings)
#include "tst_toolkitsettings.moc"
