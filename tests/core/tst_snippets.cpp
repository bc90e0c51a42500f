/*
 * Checks the snippet code end to end. It covers turning titles into file names and back, and
 * suggesting titles from page text, collection files and library records. It also covers listing a
 * folder's files, searching them, and saving, renaming, trashing and deleting snippet files. The
 * helpers read and write through stdio and dirent by raw bytes, since several names here are not
 * UTF-8. Tests that need a memory limit or another user run their checks in a child process, whose
 * return value comes back as a status where 0 means every check passed. The trash tests pass their
 * own trash folder or point XDG_DATA_HOME at a temporary folder.
 */
#include "core/library/library.h"
#include "core/snippets/snippetfilter.h"
#include "core/snippets/snippetname.h"
#include "core/snippets/snippets.h"
#include "core/snippets/snippetstore.h"
#include "limitedchild.h"
#include "ordinaryuser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vantrel::Snippet;
using vantrel::SnippetSource;

namespace {

void writeFile(const QByteArray& name, const QByteArray& bytes)
{
    // Names that are not UTF-8 are made through the system's bytes.
    FILE* out = std::fopen(name.constData(), "wb");
    // QVERIFY returns from this helper only: the failure is recorded, but the calling test carries
    // on.
    QVERIFY(out);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fclose(out);
}

QByteArray readBytes(const QByteArray& name)
{
    QByteArray bytes;
    // A file that cannot be opened reads as "<missing>", which no expected content equals, so the
    // comparison fails with a readable value.
    if (FILE* in = std::fopen(name.constData(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, qsizetype(got));
        std::fclose(in);
        return bytes;
    }
    return "<missing>";
}

/// How many names a folder holds, read by their bytes.
int entries(const QByteArray& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            count += qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0;
        ::closedir(dir);
    }
    return count;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // Gives the same "<missing>" answer as readBytes, for paths that Qt can name.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

Snippet snippet(const QString& title, const QByteArray& text)
{
    // The text lives in a shared QByteArray that storage keeps, and bytes is taken from that same
    // object rather than from the argument.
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
    // Titles come in the order the list holds them, so comparisons also check the listing's order.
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
    void largeFileIsListedByItsStart();
    void hugeAndSpecialFilesListInBoundedMemory();
    void collectionFixture();
    void filter_data();
    void filter();
    void saveReplacesWholeOrNothing();
    void renameNeverReplaces();
    void trashMovesIntoTheUsersTrash();
    void trashRecordRestoresToTheSamePlace_data();
    void trashRecordRestoresToTheSamePlace();
    void trashNeverLeavesTheHomeTrashsDrive();
    void trashInAFolderThatMayNotChange();
    void trashNamesAWindows1252NameAsTheFinderShowsIt();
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
    // 235 characters plus ".htm" make exactly 239 bytes, the most a name may hold here.
    QTest::newRow("longest that fits") << QString(235, QLatin1Char('x'));
}

void TestSnippets::titleRoundTrips()
{
    QFETCH(QString, title);
    // The name must be usable as a file: at most 239 bytes, ending in ".htm", not starting with a
    // dot or dash, and free of slashes, control bytes and DEL. Its only dot comes before the
    // extension, so dots typed in the title are escaped.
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
    // saveSnippet answers an empty string on success. The title must then come back from the
    // folder listing as well as from the name.
    QCOMPARE(vantrel::saveSnippet(dir.path(), name.name, "x"), QString());
    const auto listed = vantrel::readSnippetFolder(dir.path(), SnippetSource::Own);
    QCOMPARE(titles(listed.snippets), QStringList{title});
}

void TestSnippets::titlesThatHaveNoName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QString() << "empty";
    // 236 characters plus ".htm" make 240 bytes, one over.
    QTest::newRow("one byte too long") << QString(236, QLatin1Char('x')) << "240 bytes";
    // Each slash is escaped into three bytes, so 300 plus ".htm" make 304.
    QTest::newRow("escapes count") << QString(100, QLatin1Char('/')) << "304 bytes";
    // 118 characters of two UTF-8 bytes each plus ".htm" make 240, so these characters count as
    // their raw UTF-8 bytes rather than as escapes.
    QTest::newRow("multi-byte characters count")
        << QString(118, QChar(0x00e9)) << "240 bytes"; // 2 bytes each in UTF-8
}

void TestSnippets::titlesThatHaveNoName()
{
    QFETCH(QString, title);
    QFETCH(QString, reason);
    const vantrel::SnippetFileName name = vantrel::snippetFileName(title);
    // A title with no name gives an empty name and a problem stating the reason, such as the byte
    // count.
    QVERIFY(name.name.isEmpty());
    QVERIFY2(name.problem.contains(reason), qPrintable(name.problem));
}

void TestSnippets::userFileNamesShowAsTitles_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("title");
    // Only a ".htm" ending is dropped, and only when something comes before it. Percent signs that
    // do not start a valid escape stay as typed.
    QTest::newRow("other extension stays") << QByteArray("notes.txt") << "notes.txt";
    QTest::newRow("no extension") << QByteArray("README") << "README";
    QTest::newRow("only the extension") << QByteArray(".htm") << ".htm";
    QTest::newRow("stray percent") << QByteArray("50%.htm") << "50%";
    QTest::newRow("bad escape") << QByteArray("a%zz%4") << "a%zz%4";
    // Names that are not UTF-8 read as Windows-1252, also after escapes are decoded: %FF%0A gives
    // the bytes FF and 0A, shown as ÿ and a line break.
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
    // The title element wins, whatever its case or attributes. Its blanks and line breaks are
    // folded into single spaces and trimmed.
    QTest::newRow("page title, blanks folded")
        << "<html>\r\n<head><TITLE lang=en>  My\r\n page </TITLE>"
        << "My page";
    // Without a title element, the first line holding more than blanks is taken, trimmed, with its
    // markup kept.
    QTest::newRow("first line that is not blank") << "\r\n  \r\n  <script>x</script>\r\nmore"
                                                  << "<script>x</script>";
    // An empty title element counts as none.
    QTest::newRow("empty title element: first line") << "<title></title>\r\nx"
                                                     << "<title></title>";
    QTest::newRow("line separator ends a line") << QString::fromUtf8("one\u2028two") << "one";
    QTest::newRow("nothing") << "\r\n \r\n"
                             << "";
    // Long text is cut to its first 80 characters.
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
    // Only a "Title:" comment on the first line counts. Blanks around the title are trimmed, and a
    // UTF-8 byte order mark before the comment is skipped.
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
    // Each record is a title line, a slot number line and a body between the start and end
    // markers, all ending in CR LF, after a first line "H". Slot 7 is given twice, the second time
    // with an empty body and a Windows-1252 title.
    const QByteArray file = "H\r\nFirst\r\n3\r\n" + start + "\r\nbody\r\n" + end +
                            "\r\nOld\r\n7\r\n" + start + "\r\nold\r\n" + end +
                            "\r\nNew \xe9\r\n7\r\n" + start + "\r\n" + end + "\r\n";
    const vantrel::LibraryParse parsed = vantrel::parseLibrary(file);
    QVERIFY(!parsed.error);
    const vantrel::ScriptSlots& table = parsed.slotTable;
    // The slot keeps the body's lines, without the marker lines but with the body's final line
    // break.
    QCOMPARE(table.bytes(3), QByteArray("body\r\n")); // the slot holds the body only
    QCOMPARE(table.title(3), QString("First"));
    QCOMPARE(table.title(7), QString::fromUtf8("New é")); // the last record wins
    QVERIFY(table.filled(7));                             // filled, though empty
    QVERIFY(!table.filled(1));
    // One snippet is listed per filled slot: here slot 3 comes first and slot 7 second.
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
    // The files cover an escaped title, another extension, a name that is not UTF-8, a name full
    // of markup and terminal escapes, and a half-saved temporary file. A subfolder and two links,
    // one to a file outside and one to nothing, complete the folder.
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
    // The temporary file and the subfolder are left out, and the odd names are shown as they are.
    // "My/snippet" comes after "link", so letter case does not decide the order.
    QCOMPARE(titles(listed.snippets),
             (QStringList{"<img src=x onerror=alert(1)>\n\x1b[31m", QString::fromUtf8("café"),
                          "dangling", "link", "My/snippet", "notes.txt"}));
    QByteArrayList bytes;
    for (const Snippet& s : listed.snippets)
        bytes.append(s.bytes.toByteArray());
    // The link is read through to its target's bytes. The dangling link is listed with no bytes
    // and an error naming it.
    QCOMPARE(bytes, (QByteArrayList{"hostile", "latin", "", "linked", "mine", "text"}));
    QVERIFY(listed.snippets[2].error.contains("dangling.htm"));
    // fileName keeps the raw bytes, so the file can be found again though its title was read as
    // Windows-1252.
    QCOMPARE(listed.snippets[1].fileName, QByteArray("caf\xe9"));

    // A folder that is not there is no problem; one that cannot be read is.
    QCOMPARE(vantrel::readSnippetFolder(dir.filePath("none"), SnippetSource::Own).problem,
             QString());
    QVERIFY(vantrel::readSnippetFolder(dir.filePath("notes.txt"), SnippetSource::Own)
                .problem.contains("notes.txt"));
}

void TestSnippets::largeFileIsListedByItsStart()
{
    QTemporaryDir dir;
    // The file is three times the listed size, with a marker at the very end that the listing
    // never reads.
    QByteArray big(3 * vantrel::snippetListedBytes, 'a');
    big.append("needle");
    writeFile(QFile::encodeName(dir.filePath("big.htm")), big);
    const auto listed = vantrel::readSnippetFolder(dir.path(), SnippetSource::Own);
    QCOMPARE(listed.snippets.size(), std::size_t(1));
    // This is a copy, since readWholeSnippet changes the snippet it is given.
    Snippet snippet = listed.snippets[0];
    // The listing holds only the first snippetListedBytes bytes, while size records the whole
    // file.
    QCOMPARE(snippet.bytes.size(), vantrel::snippetListedBytes);
    QCOMPARE(snippet.size, big.size());
    QVERIFY(!snippet.whole());
    // Its title is searched; only the start of its text is.
    const vantrel::SnippetIndex index(listed.snippets);
    QCOMPARE(index.match("big").size(), std::size_t(1));
    QCOMPARE(index.match("needle").size(), std::size_t(0));

    // Chosen, it is read whole; a file gone meanwhile is named with the cause.
    QVERIFY(!vantrel::readWholeSnippet(snippet));
    QVERIFY(snippet.whole());
    QCOMPARE(snippet.bytes, QByteArrayView(big));
    // This copy was taken from the listing, so it still holds only the start. It is then read
    // after its file is removed.
    Snippet gone = listed.snippets[0];
    QVERIFY(QFile::remove(dir.filePath("big.htm")));
    const std::optional<vantrel::FileError> failure = vantrel::readWholeSnippet(gone);
    QVERIFY(failure);
    QCOMPARE(failure->path, dir.filePath("big.htm"));
    QCOMPARE(int(failure->kind), int(vantrel::ErrorKind::FileNotFound));
    QCOMPARE(gone.bytes.size(), vantrel::snippetListedBytes); // the listing is as it was
}

void TestSnippets::hugeAndSpecialFilesListInBoundedMemory()
{
    // A 2 GB file that costs no disk, a pipe no one writes to, a device and a
    // folder with a snippet's name: listed in far less memory than the file,
    // and without waiting on the pipe (the alarm would end the child).
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // 2 << 30 is 2 GiB, eight times the 256 MiB limit the child is given below.
    const qint64 huge = qint64{2} << 30;
    const int fd = ::open(folder + "/Huge.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, "<p>start", 8, 0), ssize_t(8));
    // The eight bytes written at offset 0 are the start the listing must show, and ftruncate then
    // extends the file to 2 GiB.
    QCOMPARE(::ftruncate(fd, huge), 0);
    ::close(fd);
    QCOMPARE(::mkfifo(folder + "/Pipe.htm", 0600), 0);
    // A link to /dev/zero reaches a device that would give bytes without end if read.
    QCOMPARE(::symlink("/dev/zero", folder + "/Device.htm"), 0);
    QCOMPARE(::mkdir(folder + "/Folder.htm", 0700), 0);
    writeFile(folder + "/Small.htm", "small");

    // The checks return a different code for each failure, so a status other than 0 tells which
    // one failed.
    const int status = inFreshLimitedChild(
        [&] {
            const auto listed = vantrel::readSnippetFolder(dir.path(), SnippetSource::Own);
            // The folder named like a snippet is not listed. The pipe and the device are, in title
            // order.
            if (titles(listed.snippets) != QStringList{"Device", "Huge", "Pipe", "Small"})
                return 2;
            const Snippet& big = listed.snippets[1];
            if (!big.error.isEmpty() || big.size != huge || !big.bytes.startsWith("<p>start") ||
                big.bytes.size() != vantrel::snippetListedBytes)
                return 3;
            for (const Snippet* special : {&listed.snippets[0], &listed.snippets[2]}) {
                // Special files are listed with an error and no bytes, so nothing is read from
                // them.
                if (!special->error.contains(QStringLiteral("not a regular file")) ||
                    !special->bytes.isEmpty())
                    return 4;
            }
            return listed.snippets[3].bytes == QByteArrayView("small") ? 0 : 5;
        },
        rlim_t{256} << 20, 30);
    QCOMPARE(status, 0);
}

void TestSnippets::collectionFixture()
{
    // One collection file has a Title comment and is listed by it. The other has none and is
    // listed by its name without ".htm", and place() gives its file name.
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
    // An empty or blank query matches every snippet in its original order.
    QTest::newRow("empty: all in order")
        << "" << QStringList{"Dark mode", "Copy to clipboard", "Clock", "Modal DIALOG"};
    QTest::newRow("blanks only") << "  \t "
                                 << QStringList{"Dark mode", "Copy to clipboard", "Clock",
                                                "Modal DIALOG"};
    // "clipboard" is in one title and only in Dark mode's text, and the title match ranks first
    // though Dark mode comes first in the list.
    QTest::newRow("title matches first")
        << "clipboard"
        << QStringList{"Copy to clipboard", "Dark mode"}; // "Dark mode" only in the text
    QTest::newRow("case ignored") << "DIALOG" << QStringList{"Modal DIALOG"};
    QTest::newRow("every word must occur") << "copy button" << QStringList{"Copy to clipboard"};
    // Each word may be found in either the title or the text: "mode" in the title and "toggle" in
    // the text.
    QTest::newRow("words split between title and text")
        << "mode toggle" << QStringList{"Dark mode"};
    QTest::newRow("one word missing") << "copy nothing" << QStringList{};
    // Case is folded beyond ASCII, so "ÉTÉ" matches "été" in Clock's text.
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
    // match gives indices into the vector the index was built from.
    for (const int i : index.match(query))
        got.append(snippets[std::size_t(i)].title);
    QCOMPARE(got, expected);
}

void TestSnippets::saveReplacesWholeOrNothing()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("deep/snippets");
    // The bytes hold CR LF and U+2028, which must be written unchanged.
    const QByteArray bytes = QString::fromUtf8("a\r\nb\u2028c").toUtf8();
    // The missing folder and its parent are made on the way.
    QCOMPARE(vantrel::saveSnippet(folder, "one.htm", bytes), QString()); // folder made
    QCOMPARE(readFile(folder + "/one.htm"), bytes);
    // After the save the name counts as taken, and a second save replaces the file's content.
    QVERIFY(vantrel::snippetNameTaken(folder, "one.htm"));
    QCOMPARE(vantrel::saveSnippet(folder, "one.htm", "new"), QString());
    QCOMPARE(readFile(folder + "/one.htm"), QByteArray("new"));

    // A link is never written through; the failure names the path and the cause.
    QVERIFY(QFile::link(dir.filePath("target"), folder + "/link.htm"));
    const QString refused = vantrel::saveSnippet(folder, "link.htm", "x");
    QVERIFY2(refused.contains(folder + "/link.htm") && refused.contains("link"),
             qPrintable(refused));
    // The refused save leaves the link's missing target uncreated.
    QVERIFY(!QFile::exists(dir.filePath("target")));

    // A folder that cannot be made, even for root: its parent is a file.
    const QString blocked = vantrel::saveSnippet(folder + "/one.htm/sub", "x.htm", "x");
    QVERIFY2(blocked.contains(folder + "/one.htm/sub") && blocked.contains("could not be made"),
             qPrintable(blocked));
    // The failed save leaves the existing file as it was.
    QCOMPARE(readFile(folder + "/one.htm"), QByteArray("new"));
}

void TestSnippets::renameNeverReplaces()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    writeFile(folder + "/caf\xe9", "latin");
    writeFile(folder + "/taken.htm", "keep");
    // The old name is given as raw bytes that are not UTF-8.
    QCOMPARE(vantrel::renameSnippet(dir.path(), "caf\xe9", "new.htm"), QString());
    QCOMPARE(readFile(dir.filePath("new.htm")), QByteArray("latin"));
    // A taken new name is refused with a message naming it, and neither file changes.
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
    // With this redirection the default trash becomes data/Trash inside the temporary folder. The
    // old value is put back right after the call, before any check can return early.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    const QString folder = dir.filePath("data/Vantrel/snippets");
    QCOMPARE(vantrel::saveSnippet(folder, "gone.htm", "bytes"), QString());
    const vantrel::TrashResult result = vantrel::trashSnippet(folder, "gone.htm");
    qputenv("XDG_DATA_HOME", saved);
    QVERIFY2(result.trashed, qPrintable(result.problem));
    QVERIFY(!QFile::exists(folder + "/gone.htm"));
    // The file lands under files/ in that trash, under its own name.
    QCOMPARE(readFile(dir.filePath("data/Trash/files/gone.htm")), QByteArray("bytes"));

    QCOMPARE(vantrel::saveSnippet(folder, "forgood.htm", "x"), QString());
    // deleteSnippet removes the file for good, and deleting it again fails with a message naming
    // the path.
    QCOMPARE(vantrel::deleteSnippet(folder, "forgood.htm"), QString());
    QVERIFY(!QFile::exists(folder + "/forgood.htm"));
    QVERIFY(vantrel::deleteSnippet(folder, "forgood.htm").contains(folder + "/forgood.htm"));
}

namespace {

/// The record's Path=, decoded as the trash's own rules say a restore decodes it.
QByteArray restoredPath(const QByteArray& record)
{
    // The first line that begins with Path= is taken.
    const QList<QByteArray> lines = record.split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    }
    return "<no Path>";
}

} // namespace

void TestSnippets::trashRecordRestoresToTheSamePlace_data()
{
    QTest::addColumn<QByteArray>("name");
    // Titles escape what a file name cannot hold as %XX: the record must not
    // decode those escapes into other folders.
    QTest::newRow("escaped parent folders") << QByteArray("%2E%2E%2F%2E%2E%2Fren.htm");
    QTest::newRow("escaped slash and percent") << QByteArray("Fetch%2FJSON 100%25.htm");
    QTest::newRow("spaces and dots") << QByteArray(".. two  spaces ..htm");
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9 \xFF\x80.htm");
    // The line break must be escaped, or the record would gain a line with its own Path=.
    QTest::newRow("line break and equals") << QByteArray("a\nPath=%2Fetc%2Fpasswd.htm");
    // 251 bytes plus ".htm" make 255, the longest name common Linux file systems allow.
    QTest::newRow("name as long as can be") << QByteArray(251, 'x') + ".htm";
}

void TestSnippets::trashRecordRestoresToTheSamePlace()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/Vantrel/snippets");
    const QString trash = dir.filePath("data/Trash");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    // The record is expected to hold the folder's real path with links resolved, so the decoded
    // Path= is compared with that.
    char* real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    const QByteArray realPath = QByteArray(real) + '/' + name;
    std::free(real);

    const QByteArray files = QFile::encodeName(trash) + "/files/";
    const QByteArray info = QFile::encodeName(trash) + "/info/";
    QList<QByteArray> stored;
    // Names that are not UTF-8 are beyond QDir: they go by their bytes.
    const auto cleanUp = qScopeGuard([&] {
        ::unlink(path.constData());
        for (const QByteArray& each : std::as_const(stored)) {
            ::unlink((files + each).constData());
            ::unlink((info + each + ".trashinfo").constData());
        }
    });
    // The same name is trashed twice with different content, so the second must not replace the
    // first.
    for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second")}) {
        writeFile(path, bytes);
        const vantrel::TrashResult result = vantrel::trashSnippet(folder, name, trash);
        QVERIFY2(result.trashed, qPrintable(result.problem));
        // stored is the name the file was given inside files/. info/ holds the same name plus
        // ".trashinfo".
        stored += result.stored;
        struct stat gone
        {
        };
        // lstat fails, so nothing is left at the old path, not even a link.
        QCOMPARE(::lstat(path.constData(), &gone), -1);
        QCOMPARE(readBytes(files + result.stored), bytes);
        const QByteArray record = readBytes(info + result.stored + ".trashinfo");
        const QList<QByteArray> lines = record.split('\n');
        // The four pieces are three lines and the empty piece after the final line break.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray("[Trash Info]"));
        // Path= holds only unreserved characters and slashes, with every other byte written as %XX
        // in upper case.
        QVERIFY2(QRegularExpression("^Path=([A-Za-z0-9._~/-]|%[0-9A-F]{2})+$")
                     .match(QString::fromLatin1(lines[1]))
                     .hasMatch(),
                 lines[1].constData());
        // The deletion date has seconds and no time zone.
        QVERIFY2(QRegularExpression("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                     .match(QString::fromLatin1(lines[2]))
                     .hasMatch(),
                 lines[2].constData());
        QCOMPARE(restoredPath(record), realPath);
        // vantrel's own reader of a record must decode it to the same path.
        QCOMPARE(vantrel::trashRecordPath(record), realPath);
    }
    // The second of the same name takes another place, and both stay.
    QVERIFY(stored[0] != stored[1]);
    QCOMPARE(entries(files), 2);
    QCOMPARE(entries(info), 2);
}

void TestSnippets::trashNeverLeavesTheHomeTrashsDrive()
{
    QTemporaryDir home;
    // /dev/shm is tried as a second file system, and st_dev tells whether it differs from the
    // temporary folder's.
    QTemporaryDir other(QStringLiteral("/dev/shm/vantrel-trash-test-XXXXXX"));
    struct stat homeInfo
    {
    };
    struct stat otherInfo
    {
    };
    if (!other.isValid() || ::stat(QFile::encodeName(home.path()).constData(), &homeInfo) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &otherInfo) != 0 ||
        homeInfo.st_dev == otherInfo.st_dev)
        QSKIP("No second drive (/dev/shm) beside the temporary folder");
    // The top of /dev/shm is listed before and after the call, to show that no trash folder was
    // made on that drive.
    const QStringList trashesBefore =
        QDir("/dev/shm").entryList({".Trash*"}, QDir::AllEntries | QDir::Hidden);
    writeFile(QFile::encodeName(other.filePath("Mine.htm")), "mine");
    const QString trash = home.filePath("Trash");

    const vantrel::TrashResult result = vantrel::trashSnippet(other.path(), "Mine.htm", trash);
    QVERIFY(!result.trashed);
    // Unlike the folder that may not change, this failure sets noTrash.
    QVERIFY(result.noTrash);
    QVERIFY2(result.problem.contains("another drive"), qPrintable(result.problem));
    QCOMPARE(readFile(other.filePath("Mine.htm")), QByteArray("mine"));
    // No record is left in the home trash either.
    QCOMPARE(QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir("/dev/shm").entryList({".Trash*"}, QDir::AllEntries | QDir::Hidden),
             trashesBefore);
}

void TestSnippets::trashInAFolderThatMayNotChange()
{
    QTemporaryDir dir;
    // 0755 lets the ordinary user reach the folders inside once the child drops to that user.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("snippets");
    QVERIFY(QDir().mkdir(folder));
    writeFile(QFile::encodeName(folder + "/Mine.htm"), "mine");
    const QString trash = dir.filePath("trash");
    QVERIFY(QDir().mkdir(trash));
    // The trash is the ordinary user's; the snippet folder is not.
    QCOMPARE(::chown(QFile::encodeName(trash).constData(), ordinaryOwner(), ordinaryGroup), 0);
    // With the snippet folder read-only, Mine.htm cannot be moved out of it. Root could move it
    // anyway, so the child first becomes the ordinary user.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int status = inLimitedChild(
        [&] {
            if (!becomeOrdinaryUser())
                return 2;
            const vantrel::TrashResult result =
                vantrel::trashSnippet(folder, "Mine.htm", trash + "/Trash");
            // The problem is printed so that a failing run shows what the child got.
            std::fprintf(stderr, "%s\n", qPrintable(result.problem));
            // No question to delete for good: that would fail as well.
            return !result.trashed && !result.noTrash &&
                           result.problem.contains("its folder may not be changed")
                       ? 0
                       : 1;
        },
        rlim_t(4) << 30, 30);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder was made writable again just before this, whatever the status, so the temporary
    // folder can be removed.
    QCOMPARE(status, 0);
    QCOMPARE(readFile(folder + "/Mine.htm"), QByteArray("mine"));
    // Nothing was recorded in the trash either.
    QCOMPARE(QDir(trash + "/Trash/info").entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSnippets::trashNamesAWindows1252NameAsTheFinderShowsIt()
{
    // A name that is not UTF-8 is read as Windows-1252 wherever a path is
    // shown, never as replacement characters.
    QTemporaryDir dir;
    writeFile(QFile::encodeName(dir.path()) + "/caf\xe9.htm", "mine");
    // The call is expected to fail with a relative trash path. Its problem text must give the full
    // path with the byte E9 shown as é.
    const vantrel::TrashResult result =
        vantrel::trashSnippet(dir.path(), "caf\xe9.htm", QStringLiteral("relative/Trash"));
    // Gone before the folder goes, which reads names as UTF-8.
    ::unlink(QByteArray(QFile::encodeName(dir.path()) + "/caf\xe9.htm").constData());
    QVERIFY(!result.trashed);
    QVERIFY2(result.problem.contains(dir.path() + QStringLiteral("/caf\u00e9.htm")),
             qPrintable(result.problem));
}

// Runs with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSnippets)
#include "tst_snippets.moc"
