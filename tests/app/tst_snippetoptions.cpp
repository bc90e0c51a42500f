#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

/// vantrel --list and --print, run as a portable program folder holding a
/// library, the two-file collection fixture and a folder of the user's snippets.
class TestSnippetOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void list();
    void print_data();
    void print();
    void installedReadsTheUsersDataFolder();

private:
    QTemporaryDir m_dir;
    QString m_program;
};

namespace {

const QByteArray start = "[--------------------- Vornal-Tiskel Start -------------------]\r\n";
const QByteArray end = "[----------------------- Vornal-Tiskel End -------------------]\r\n";

void writeFile(const QByteArray& name, const QByteArray& bytes)
{
    FILE* out = std::fopen(name.constData(), "wb");
    QVERIFY2(out, name.constData());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fclose(out);
}

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    QProcessEnvironment clean = env;
    // No display: anything that opened a window would abort.
    clean.remove(QStringLiteral("DISPLAY"));
    clean.remove(QStringLiteral("WAYLAND_DISPLAY"));
    clean.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(clean);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void copyProgram(const QString& to)
{
    QVERIFY(QFile::copy(QStringLiteral(VANTREL_PROGRAM), to));
    QVERIFY(QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeUser));
}

void copyCollection(const QString& to)
{
    QVERIFY(QDir().mkpath(to));
    for (const char* name : {"01-copy-to-clipboard.htm", "02-live-clock.htm"})
        QVERIFY(QFile::copy(QStringLiteral(VANTREL_FIXTURES "/collection/") + QLatin1String(name),
                            to + QLatin1Char('/') + QLatin1String(name)));
}

const QByteArray ownBytes = "<p>mine</p>\r\n<script>a = 1;\xe2\x80\xa8</script>\r\n";

} // namespace

void TestSnippetOptions::initTestCase()
{
    const QString folder = m_dir.filePath("program");
    QVERIFY(QDir().mkpath(folder + "/snippets"));
    m_program = folder + "/vantrel";
    copyProgram(m_program);
    writeFile(QFile::encodeName(folder) + "/qvtmain.hlp",
              "Header\r\nPop-up\r\n1\r\n" + start + "one\r\n" + end + "Ti\ttle \x1b[2J\r\n12\r\n" +
                  start + "twelve\r\n" + end + "Own title\r\n5\r\n" + start + "five\r\n" + end);
    copyCollection(folder + "/collection");
    const QByteArray own = QFile::encodeName(folder) + "/snippets/";
    writeFile(own + "My%2Fsnippet.htm", ownBytes);
    writeFile(own + "\x1b]0;owned\x07", "hostile");
    writeFile(own + "Own title.htm", "own twin");
    writeFile(own + "twice", "a");
    writeFile(own + "twice.htm", "b");
}

void TestSnippetOptions::list()
{
    const Run listed = run(m_program, {"--list"});
    QCOMPARE(listed.err, QByteArray());
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.out, QByteArray("library\t1\tPop-up\n"
                                    "library\t5\tOwn title\n"
                                    "library\t12\tTi\\x09tle \\x1b[2J\n"
                                    "collection\t01-copy-to-clipboard.htm\tCopy to clipboard\n"
                                    "collection\t02-live-clock.htm\t02-live-clock\n"
                                    "own\t\\x1b]0;owned\\x07\t\\x1b]0;owned\\x07\n"
                                    "own\tMy%2Fsnippet.htm\tMy/snippet\n"
                                    "own\tOwn title.htm\tOwn title\n"
                                    "own\ttwice\ttwice\n"
                                    "own\ttwice.htm\ttwice\n"));
}

void TestSnippetOptions::print_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // a part of standard error

    QFile collection(QStringLiteral(VANTREL_FIXTURES "/collection/01-copy-to-clipboard.htm"));
    QVERIFY(collection.open(QIODevice::ReadOnly));

    QTest::newRow("slot") << "12" << 0 << QByteArray("twelve\r\n") << QByteArray();
    QTest::newRow("own by title, bytes exact") << "My/snippet" << 0 << ownBytes << QByteArray();
    QTest::newRow("collection by title")
        << "Copy to clipboard" << 0 << collection.readAll() << QByteArray();
    QTest::newRow("empty slot") << "7" << 1 << QByteArray() << QByteArray("no snippet in slot 7");
    QTest::newRow("slot number written otherwise is a title")
        << "012" << 1 << QByteArray() << QByteArray("no snippet is titled \"012\"");
    QTest::newRow("no such title")
        << "Nothing" << 1 << QByteArray() << QByteArray("no snippet is titled \"Nothing\"");
    QTest::newRow("case matters") << "my/snippet" << 1 << QByteArray() << QByteArray("no snippet");
    QTest::newRow("two files, one title")
        << "twice" << 1 << QByteArray()
        << QByteArray("2 snippets are titled \"twice\"; print one by its slot or rename the "
                      "others:\nown\ttwice\ttwice\nown\ttwice.htm\ttwice\n");
    QTest::newRow("library and own, one title")
        << "Own title" << 1 << QByteArray() << QByteArray("library\t5\tOwn title\n");
    QTest::newRow("hostile title quoted")
        << "\x1b]0;x" << 1 << QByteArray() << QByteArray("titled \"\\x1b]0;x\"");
}

void TestSnippetOptions::print()
{
    QFETCH(QString, which);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run printed = run(m_program, {"--print", which});
    QVERIFY2(printed.err.contains(err), printed.err.constData());
    QCOMPARE(printed.status, status);
    QCOMPARE(printed.out, out);
    QVERIFY(status == 0 ? printed.err.isEmpty() : printed.err.startsWith("vantrel: "));
}

void TestSnippetOptions::installedReadsTheUsersDataFolder()
{
    // bin/vantrel with share/vantrel beside it, the user's snippets in XDG_DATA_HOME.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("usr/bin")));
    QVERIFY(QDir().mkpath(dir.filePath("usr/share/vantrel")));
    QVERIFY(QDir().mkpath(dir.filePath("data/Vantrel/snippets")));
    copyProgram(dir.filePath("usr/bin/vantrel"));
    writeFile(QFile::encodeName(dir.filePath("usr/share/vantrel/qvtmain.hlp")),
              "H\r\nShipped\r\n2\r\n" + start + "two\r\n" + end);
    copyCollection(dir.filePath("usr/share/vantrel/collection"));
    writeFile(QFile::encodeName(dir.filePath("data/Vantrel/snippets/Mine.htm")), "mine");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    const Run listed = run(dir.filePath("usr/bin/vantrel"), {"--list"}, env);
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.out, QByteArray("library\t2\tShipped\n"
                                    "collection\t01-copy-to-clipboard.htm\tCopy to clipboard\n"
                                    "collection\t02-live-clock.htm\t02-live-clock\n"
                                    "own\tMine.htm\tMine\n"));
    QCOMPARE(run(dir.filePath("usr/bin/vantrel"), {"--print", "Mine"}, env).out,
             QByteArray("mine"));

    // A library that does not load is reported; the rest is still listed.
    QVERIFY(QFile::remove(dir.filePath("usr/share/vantrel/qvtmain.hlp")));
    writeFile(QFile::encodeName(dir.filePath("usr/share/vantrel/qvtmain.hlp")), "H\r\nT\r\n");
    const Run broken = run(dir.filePath("usr/bin/vantrel"), {"--list"}, env);
    QCOMPARE(broken.status, 1);
    QVERIFY2(broken.err.contains("qvtmain.hlp"), broken.err.constData());
    QVERIFY(broken.out.endsWith("own\tMine.htm\tMine\n"));
}

QTEST_GUILESS_MAIN(TestSnippetOptions)
#include "tst_snippetoptions.moc"
