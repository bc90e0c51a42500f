#include "library.h"
#include "snippetfilter.h"
#include "snippetname.h"
#include "snippets.h"
#include "snippetstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using vantrel::Snippet;
using vantrel::SnippetSource;

namespace {

void writeFile(const QByteArray& name, const QByteArray& bytes)
{
    // Names that are not UTF-8 are made through the system's bytes.
    FILE* out = std::fopen(name.constData(), "wb");
    QVERIFY(out);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fclose(out);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

Snippet snippet(const QString& title, const QByteArray& text)
{
    auto kept = std::make_shared<QByteArray>(text);
    Snippet s;
    s.title = title;
    s.bytes = *kept;
    s.storage = kept;
    return s;
}

QStringList titles(const std::vector<Snippet>& snippets)
{
    QStringList out;
    for (const Snippet& s : snippets)
        out.append(s.title);
    return out;
}

} // namespace

class TestSnippets : public QObject
{
    Q_OBJECT
private slots:
    void titleRoundTrips_data();
    void titleRoundTrips();
    void titlesThatHaveNoName_data();
    void titlesThatHaveNoName();
    void userFileNamesShowAsTitles_data();
    void userFileNamesShowAsTitles();
    void suggestedTitle_data();
    void suggestedTitle();
    void collectionTitle_data();
    void collectionTitle();
    void libraryKeepsTitlesBesideTheSlots();
    void folderListsEveryFileAsItIs();
    void largeFileIsListedWhole();
    void collectionFixture();
    void filter_data();
    void filter();
    void saveReplacesWholeOrNothing();
    void renameNeverReplaces();
    void trashMovesIntoTheUsersTrash();
};

void TestSnippets::titleRoundTrips_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "Copy to clipboard";
    QTest::newRow("slashes") << "a/b\\c";
    QTest::newRow("dot names") << "..";
    QTest::newRow("one dot") << ".";
    QTest::newRow("false extension") << "page.htm";
    QTest::newRow("leading dash") << "-rf /";
    QTest::newRow("leading tilde and blanks") << "~ spaced ";
    QTest::newRow("newline and tab") << "two\nlines\there";
    QTest::newRow("percent escapes typed") << "100% %2F %zz";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Ünïcode — 日本 🙂");
    QTest::newRow("control and DEL") << QString::fromUtf8("a\x01\x7f\u2028z");
    QTest::newRow("reserved elsewhere") << "a:b*c?d\"e<f>g|h";
    QTest::newRow("longest that fits") << QString(235, QLatin1Char('x'));
}

void TestSnippets::titleRoundTrips()
{
    QFETCH(QString, title);
    const vantrel::SnippetFileName name = vantrel::snippetFileName(title);
    QVERIFY2(name.problem.isEmpty(), qPrintable(name.problem));
    QVERIFY(name.name.size() <= 239); // room for the save's temporary name
    QVERIFY(name.name.endsWith(".htm"));
    QVERIFY(!name.name.startsWith('.') && !name.name.startsWith('-'));
    for (const char c : name.name) {
        QVERIFY2(c != '/' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
                 name.name.constData());
    }
    QCOMPARE(name.name.count('.'), 1);
    QCOMPARE(vantrel::snippetTitle(name.name), title);

    // And through a real file.
    QTemporaryDir dir;
    QCOMPARE(vantrel::saveSnippet(dir.path(), name.name, "x"), QString());
    const auto listed = vantrel::readSnippetFolder(dir.path(), SnippetSource::Own);
    QCOMPARE(titles(listed.snippets), QStringList{title});
}

void TestSnippets::titlesThatHaveNoName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QString() << "empty";
    QTest::newRow("one byte too long") << QString(236, QLatin1Char('x')) << "240 bytes";
    QTest::newRow("escapes count") << QString(100, QLatin1Char('/')) << "304 bytes";
    QTest::newRow("multi-byte characters count")
        << QString(118, QChar(0x00e9)) << "240 bytes"; // 2 bytes each in UTF-8
}

void TestSnippets::titlesThatHaveNoName()
{
    QFETCH(QString, title);
    QFETCH(QString, reason);
    const vantrel::SnippetFileName name = vantrel::snippetFileName(title);
    QVERIFY(name.name.isEmpty());
    QVERIFY2(name.problem.contains(reason), qPrintable(name.problem));
}

void TestSnippets::userFileNamesShowAsTitles_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("other extension stays") << QByteArray("notes.txt") << "notes.txt";
    QTest::newRow("no extension") << QByteArray("README") << "README";
    QTest::newRow("only the extension") << QByteArray(".htm") << ".htm";
    QTest::newRow("stray percent") << QByteArray("50%.htm") << "50%";
    QTest::newRow("bad escape") << QByteArray("a%zz%4") << "a%zz%4";
    QTest::newRow("not UTF-8: Windows-1252")
        << QByteArray("caf\xe9.htm") << QString::fromUtf8("café");
    QTest::newRow("escaped bytes that are not UTF-8")
        << QByteArray("%FF%0A") << QString::fromUtf8("ÿ\n");
}

void TestSnippets::userFileNamesShowAsTitles()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, title);
    QCOMPARE(vantrel::snippetTitle(name), title);
}

void TestSnippets::suggestedTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("page title, blanks folded")
        << "<html>\r\n<head><TITLE lang=en>  My\r\n page </TITLE>"
        << "My page";
    QTest::newRow("first line that is not blank") << "\r\n  \r\n  <script>x</script>\r\nmore"
                                                  << "<script>x</script>";
    QTest::newRow("empty title element: first line") << "<title></title>\r\nx"
                                                     << "<title></title>";
    QTest::newRow("line separator ends a line") << QString::fromUtf8("one\u2028two") << "one";
    QTest::newRow("nothing") << "\r\n \r\n"
                             << "";
    QTest::newRow("cut at 80") << QString(100, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
}

void TestSnippets::suggestedTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QCOMPARE(vantrel::suggestedSnippetTitle(text), title);
}

void TestSnippets::collectionTitle_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::newRow("title line") << QByteArray("<!-- Title: Tabs -->\nx") << "Tabs";
    QTest::newRow("CR LF and blanks") << QByteArray("  <!--Title:  Tabs  -->\r\nx") << "Tabs";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<!-- Title: Tabs -->") << "Tabs";
    QTest::newRow("not on the first line") << QByteArray("\n<!-- Title: Tabs -->") << "";
    QTest::newRow("other comment") << QByteArray("<!-- Tabs -->") << "";
    QTest::newRow("unclosed") << QByteArray("<!-- Title: Tabs") << "";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("Windows-1252") << QByteArray("<!-- Title: caf\xe9 -->") << "café";
}

void TestSnippets::collectionTitle()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QCOMPARE(vantrel::collectionTitle(bytes), title);
}

void TestSnippets::libraryKeepsTitlesBesideTheSlots()
{
    const QByteArray start = vantrel::libraryStartMarker.toByteArray();
    const QByteArray end = vantrel::libraryEndMarker.toByteArray();
    const QByteArray file = "H\r\nFirst\r\n3\r\n" + start + "\r\nbody\r\n" + end +
                            "\r\nOld\r\n7\r\n" + start + "\r\nold\r\n" + end +
                            "\r\nNew \xe9\r\n7\r\n" + start + "\r\n" + end + "\r\n";
    const vantrel::LibraryParse parsed = vantrel::parseLibrary(file);
    QVERIFY(!parsed.error);
    const vantrel::ScriptSlots& table = parsed.slotTable;
    QCOMPARE(table.bytes(3), QByteArray("body\r\n")); // the slot holds the body only
    QCOMPARE(table.title(3), QString("First"));
    QCOMPARE(table.title(7), QString::fromUtf8("New é")); // the last record wins
    QVERIFY(table.filled(7));                             // filled, though empty
    QVERIFY(!table.filled(1));
    const std::vector<Snippet> listed = vantrel::librarySnippets(table);
    QCOMPARE(listed.size(), std::size_t(2));
    QCOMPARE(listed[1].slot, 7);
    QCOMPARE(listed[0].bytes, QByteArrayView("body\r\n"));
}

void TestSnippets::folderListsEveryFileAsItIs()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QByteArray folder = QFile::encodeName(dir.path());
    writeFile(folder + "/My%2Fsnippet.htm", "mine");
    writeFile(folder + "/notes.txt", "text");
    writeFile(folder + "/caf\xe9", "latin");
    writeFile(folder + "/<img src=x onerror=alert(1)>\n\x1b[31m", "hostile");
    writeFile(folder + "/.My%2Fsnippet.htm.vantrel-AbC123", "half-saved");
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    writeFile(QFile::encodeName(outside.path()) + "/target", "linked");
    QVERIFY(QFile::link(outside.filePath("target"), dir.filePath("link.htm")));
    QVERIFY(QFile::link(outside.filePath("missing"), dir.filePath("dangling.htm")));

    const vantrel::SnippetFolder listed =
        vantrel::readSnippetFolder(dir.path(), SnippetSource::Own);
    QCOMPARE(listed.problem, QString());
    QCOMPARE(titles(listed.snippets),
             (QStringList{"<img src=x onerror=alert(1)>\n\x1b[31m", QString::fromUtf8("café"),
                          "dangling", "link", "My/snippet", "notes.txt"}));
    QByteArrayList bytes;
    for (const Snippet& s : listed.snippets)
        bytes.append(s.bytes.toByteArray());
    QCOMPARE(bytes, (QByteArrayList{"hostile", "latin", "", "linked", "mine", "text"}));
    QVERIFY(listed.snippets[2].error.contains("dangling.htm"));
    QCOMPARE(listed.snippets[1].fileName, QByteArray("caf\xe9"));

    // A folder that is not there is no problem; one that cannot be read is.
    QCOMPARE(vantrel::readSnippetFolder(dir.filePath("none"), SnippetSource::Own).problem,
             QString());
    QVERIFY(vantrel::readSnippetFolder(dir.filePath("notes.txt"), SnippetSource::Own)
                .problem.contains("notes.txt"));
}

void TestSnippets::largeFileIsListedWhole()
{
    QTemporaryDir dir;
    QByteArray big(50 * 1024 * 1024, 'a');
    big.append("needle");
    writeFile(QFile::encodeName(dir.filePath("big.htm")), big);
    const auto listed = vantrel::readSnippetFolder(dir.path(), SnippetSource::Own);
    QCOMPARE(listed.snippets.size(), std::size_t(1));
    QCOMPARE(listed.snippets[0].bytes.size(), big.size());
    // Its title is searched; only the start of its text is.
    const vantrel::SnippetIndex index(listed.snippets);
    QCOMPARE(index.match("big").size(), std::size_t(1));
    QCOMPARE(index.match("needle").size(), std::size_t(0));
}

void TestSnippets::collectionFixture()
{
    const auto listed = vantrel::readSnippetFolder(QStringLiteral(VANTREL_FIXTURES "/collection"),
                                                   SnippetSource::Collection);
    QCOMPARE(titles(listed.snippets), (QStringList{"Copy to clipboard", "02-live-clock"}));
    QVERIFY(listed.snippets[0].bytes.startsWith("<!-- Title: Copy to clipboard -->\n"));
    QCOMPARE(listed.snippets[1].place(), QString("02-live-clock.htm"));
}

void TestSnippets::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty: all in order")
        << "" << QStringList{"Dark mode", "Copy to clipboard", "Clock", "Modal DIALOG"};
    QTest::newRow("blanks only") << "  \t "
                                 << QStringList{"Dark mode", "Copy to clipboard", "Clock",
                                                "Modal DIALOG"};
    QTest::newRow("title matches first")
        << "clipboard"
        << QStringList{"Copy to clipboard", "Dark mode"}; // "Dark mode" only in the text
    QTest::newRow("case ignored") << "DIALOG" << QStringList{"Modal DIALOG"};
    QTest::newRow("every word must occur") << "copy button" << QStringList{"Copy to clipboard"};
    QTest::newRow("words split between title and text")
        << "mode toggle" << QStringList{"Dark mode"};
    QTest::newRow("one word missing") << "copy nothing" << QStringList{};
    QTest::newRow("non-ASCII folded") << QString::fromUtf8("ÉTÉ") << QStringList{"Clock"};
    QTest::newRow("ASCII folded before and after non-ASCII")
        << QString::fromUtf8("winter Été summer") << QStringList{"Clock"};
}

void TestSnippets::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const std::vector<Snippet> snippets = {
        snippet("Dark mode", "a toggle; copies nothing to the clipboard"),
        snippet("Copy to clipboard", "<button>copy</button>"),
        snippet("Clock", QString::fromUtf8("WINTER été SUMMER").toUtf8()),
        snippet("Modal DIALOG", "<dialog>"),
    };
    const vantrel::SnippetIndex index(snippets);
    QStringList got;
    for (const int i : index.match(query))
        got.append(snippets[std::size_t(i)].title);
    QCOMPARE(got, expected);
}

void TestSnippets::saveReplacesWholeOrNothing()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("deep/snippets");
    const QByteArray bytes = QString::fromUtf8("a\r\nb\u2028c").toUtf8();
    QCOMPARE(vantrel::saveSnippet(folder, "one.htm", bytes), QString()); // folder made
    QCOMPARE(readFile(folder + "/one.htm"), bytes);
    QVERIFY(vantrel::snippetNameTaken(folder, "one.htm"));
    QCOMPARE(vantrel::saveSnippet(folder, "one.htm", "new"), QString());
    QCOMPARE(readFile(folder + "/one.htm"), QByteArray("new"));

    // A link is never written through; the failure names the path and the cause.
    QVERIFY(QFile::link(dir.filePath("target"), folder + "/link.htm"));
    const QString refused = vantrel::saveSnippet(folder, "link.htm", "x");
    QVERIFY2(refused.contains(folder + "/link.htm") && refused.contains("link"),
             qPrintable(refused));
    QVERIFY(!QFile::exists(dir.filePath("target")));

    // A folder that cannot be made, even for root: its parent is a file.
    const QString blocked = vantrel::saveSnippet(folder + "/one.htm/sub", "x.htm", "x");
    QVERIFY2(blocked.contains(folder + "/one.htm/sub") && blocked.contains("could not be made"),
             qPrintable(blocked));
    QCOMPARE(readFile(folder + "/one.htm"), QByteArray("new"));
}

void TestSnippets::renameNeverReplaces()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    writeFile(folder + "/caf\xe9", "latin");
    writeFile(folder + "/taken.htm", "keep");
    QCOMPARE(vantrel::renameSnippet(dir.path(), "caf\xe9", "new.htm"), QString());
    QCOMPARE(readFile(dir.filePath("new.htm")), QByteArray("latin"));
    const QString refused = vantrel::renameSnippet(dir.path(), "new.htm", "taken.htm");
    QVERIFY2(refused.contains("taken"), qPrintable(refused));
    QCOMPARE(readFile(dir.filePath("taken.htm")), QByteArray("keep"));
    QCOMPARE(readFile(dir.filePath("new.htm")), QByteArray("latin"));

    // A link is renamed itself; its target stays where and as it is.
    QVERIFY(QFile::link(dir.filePath("taken.htm"), dir.filePath("link.htm")));
    QCOMPARE(vantrel::renameSnippet(dir.path(), "link.htm", "moved.htm"), QString());
    QVERIFY(QFileInfo(dir.filePath("moved.htm")).isSymLink());
    QCOMPARE(readFile(dir.filePath("taken.htm")), QByteArray("keep"));
}

void TestSnippets::trashMovesIntoTheUsersTrash()
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    const QString folder = dir.filePath("data/Vantrel/snippets");
    QCOMPARE(vantrel::saveSnippet(folder, "gone.htm", "bytes"), QString());
    const vantrel::TrashResult result = vantrel::trashSnippet(folder, "gone.htm");
    qputenv("XDG_DATA_HOME", saved);
    QVERIFY2(result.trashed, qPrintable(result.problem));
    QVERIFY(!QFile::exists(folder + "/gone.htm"));
    QCOMPARE(readFile(dir.filePath("data/Trash/files/gone.htm")), QByteArray("bytes"));

    QCOMPARE(vantrel::saveSnippet(folder, "forgood.htm", "x"), QString());
    QCOMPARE(vantrel::deleteSnippet(folder, "forgood.htm"), QString());
    QVERIFY(!QFile::exists(folder + "/forgood.htm"));
    QVERIFY(vantrel::deleteSnippet(folder, "forgood.htm").contains(folder + "/forgood.htm"));
}

QTEST_GUILESS_MAIN(TestSnippets)
#include "tst_snippets.moc"
