#include "ui/pictures/predecodedpicture.h"

#include <QDirIterator>
#include <QResource>
#include <QTest>

using vantrel::PredecodedPicture::load;

// The pixels decoded at build time must be the very pixels of the PNG, and the
// program must find them, or start-up silently pays for the decoding again.
class TestPredecodedPicture : public QObject
{
    Q_OBJECT
private slots:
    void matchesThePng_data()
    {
        QTest::addColumn<QString>("path");
        QDirIterator pictures(QStringLiteral(":/pictures"), {QStringLiteral("*.png")});
        int count = 0;
        while (pictures.hasNext()) {
            const QString path = pictures.next();
            if (path.endsWith(QLatin1String("@2x.png"))) // dense screens decode the PNG
                continue;
            QTest::newRow(qPrintable(path)) << path;
            ++count;
        }
        QVERIFY(count > 0);
    }

    void matchesThePng()
    {
        QFETCH(QString, path);
        const QResource raw(QStringLiteral(":/predecoded/") + path.mid(2) + QStringLiteral(".raw"));
        QVERIFY2(raw.isValid(), "no pre-decoded pixels for this picture");
        QCOMPARE(raw.compressionAlgorithm(), QResource::NoCompression);

        const QImage expected = QImage(path).convertToFormat(vantrel::PredecodedPicture::format);
        QVERIFY(!expected.isNull());
        const QImage shown = load(path).toImage().convertToFormat(expected.format());
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown, expected);
    }

    void missingPictureFallsBack()
    {
        QVERIFY(load(QStringLiteral(":/pictures/none.png")).isNull());
    }
};

QTEST_MAIN(TestPredecodedPicture)
#include "tst_predecodedpicture.moc"
