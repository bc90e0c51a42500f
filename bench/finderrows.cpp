// The finder over thousands of the user's own snippets: opened to its list
// painted, and one filter keystroke to the list painted again. Then the
// finder and vantrel --list over a few huge own files, which must cost
// neither their size in memory nor the time to read them.

#include "benchdata.h"
#include "benchservices.h"
#include "rows.h"

#include "ui/windows/form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

using measure::Row;

namespace bench {

namespace {

// Divided by options.scale in finderRows, so --small (scale 10) writes 200 own snippets instead of
// 2000.
constexpr int ownSnippets = 2000;

// Every index into this array is taken modulo wordCount, so any snippet number maps to a word.
const char* const words[] = {"button",  "dialog", "scroll",  "toggle", "menu",    "clock",
                             "counter", "slider", "tabs",    "modal",  "gallery", "form",
                             "search",  "banner", "tooltip", "canvas", "cookie",  "date",
                             "timer",   "status", "frame",   "image",  "table",   "popup"};
// Computed from the array (24 entries), so adding a word needs no other change.
constexpr int wordCount = int(sizeof words / sizeof words[0]);

/// A few KB of script with three of the words, varying with i, so that one
/// typed letter narrows the list.
QByteArray ownSnippet(int i)
{
    // The header names word i mod 24; for example, i = 29 gives "// clock helper number 29".
    QByteArray text = "// " + QByteArray(words[i % wordCount]) + " helper number " +
                      QByteArray::number(i) + "\r\n";
    // Gives 40 to 99 lines, so snippets differ in size; i = 29 gives 40 + 29 = 69 lines.
    const int lines = 40 + i % 60;
    // Each line names words[i + line % 3] and quotes the next word in that three-word cycle, so
    // snippet i contains only words i, i+1 and i+2 (mod 24). Typing a letter therefore keeps only
    // the snippets whose three words contain it.
    for (int line = 0; line < lines; ++line)
        text += "var " + QByteArray(words[(i + line % 3) % wordCount]) + QByteArray::number(line) +
                " = document.getElementById(\"" + words[(i + (line + 1) % 3) % wordCount] +
                "\"); // step " + QByteArray::number(line) + "\r\n";
    return text;
}

/// Counts the paints of every viewport of a list named lstSnippets, which the
/// finder makes anew each time it opens.
class ListPaints : public QObject
{
public:
    // Only ever increases; callers take a snapshot and wait for it to move past that value.
    int count = 0;

protected:
    // Installed on the whole application, so it sees every object's events. A paint on the list's
    // viewport arrives with the list as its parent, which is why the parent's name is tested.
    // Returning false lets the paint go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->parent() &&
            watched->parent()->objectName() == QLatin1String("lstSnippets"))
            ++count;
        return false;
    }
};

/// Processes events until the list has painted beyond before; throws after 10 s.
void waitForPaint(const ListPaints& paints, int before)
{
    const auto start = measure::Clock::now();
    // A strict comparison, so the loop needs at least one paint after the snapshot and not merely
    // the one already counted.
    while (paints.count <= before) {
        if (measure::Clock::now() - start > std::chrono::seconds(10))
            throw std::runtime_error("the finder's list was never painted");
        // Paints happen only while events are processed, so this loop is what lets the list draw
        // at all.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Holds the results of one openFinder call: two durations in seconds, and the list model's row
// counts before and after the keystroke.
struct Opening
{
    double open = 0;
    double keystroke = 0;
    int rowsBefore = 0;
    int rowsAfter = 0;
};

/// Opens the finder through its shortcut's action, times it to the list
/// painted, types one character and times that to the list painted again.
Opening openFinder(vantrel::Form1& form, ListPaints& paints)
{
    // The menu action is triggered directly rather than through a synthesized shortcut key.
    QAction* find = form.findChild<QAction*>(QStringLiteral("mnuFindSnippet"));
    if (!find)
        throw std::runtime_error("the main window has no mnuFindSnippet");
    Opening opening;
    // An exception cannot be let out of the timer's lambda. Its message is carried out through
    // this string and rethrown once trigger() has returned.
    QString failure;
    // Taken before the trigger, so the first paint of the new list counts as an opening.
    const int before = paints.count;
    // Starts before the trigger, so open covers building the finder up to its first list paint.
    const auto start = measure::Clock::now();
    // The finder is modal: it is measured from within its own event loop.
    QTimer::singleShot(0, &form, [&] {
        try {
            waitForPaint(paints, before);
            opening.open = std::chrono::duration<double>(measure::Clock::now() - start).count();
            // The finder is reached as the active modal widget, not through the form.
            QWidget* finder = QApplication::activeModalWidget();
            auto* search =
                finder ? finder->findChild<QLineEdit*>(QStringLiteral("txtSearch")) : nullptr;
            auto* list = finder->findChild<QListView*>(QStringLiteral("lstSnippets"));
            if (!search || !list)
                throw std::runtime_error("the finder has no search field or list");
            // The unfiltered count, which the callers check against the number of files written.
            opening.rowsBefore = list->model()->rowCount();
            // A second snapshot, taken after the first paint, so the keystroke waits for a paint
            // of its own.
            const int typed = paints.count;
            opening.keystroke = measure::timed([&] {
                QTest::keyClick(search, 'k'); // in "clock" and "cookie"
                waitForPaint(paints, typed);
            });
            opening.rowsAfter = list->model()->rowCount();
            // Closing the finder ends its modal loop, and that lets find->trigger() return.
            finder->close();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
            // The finder is closed on failure too; otherwise trigger() would never return.
            if (QWidget* finder = QApplication::activeModalWidget())
                finder->close();
        }
    });
    // Returns only after the lambda has closed the finder, so opening and failure are filled in by
    // the time they are read.
    find->trigger();
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    return opening;
}

/// Six own snippets of 500 MB each, holes that cost no disk.
constexpr int hugeFiles = 6;
// 500 << 20 = 524,288,000 bytes, which is 500 MiB.
constexpr qint64 hugeBytes = qint64{500} << 20;

bool writeHugeFiles(const QString& folder)
{
    for (int i = 1; i <= hugeFiles; ++i) {
        const QByteArray name =
            QFile::encodeName(folder + QStringLiteral("/snippets/huge %1.htm").arg(i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Writes 13 bytes of markup, then ftruncate extends the file to 500 MiB. The extension is
        // a hole that reads as zeros. Both steps must succeed for the file to count.
        const bool ok = ::write(fd, "<p>huge</p>\r\n", 13) == 13 && ::ftruncate(fd, hugeBytes) == 0;
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

/// The finder opened to its list painted, and vantrel --list with its peak
/// memory, in a program folder whose own snippets are a few huge files.
void hugeFileRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    Row openRow;
    openRow.name = QStringLiteral("finder opened, huge own files");
    openRow.limit = 1.0;
    Row listRow;
    listRow.name = QStringLiteral("vantrel --list, huge own files");
    listRow.limit = 1.0;
    // The peak memory of --list must stay under 100 MiB even though each of the six files is 500
    // MiB.
    listRow.peakLimitMiB = 100;
    openRow.size = listRow.size =
        QStringLiteral("%1 files of %2").arg(hugeFiles).arg(benchdata::sizeText(hugeBytes));
    // An error is stored only in a row that has none yet, so a specific earlier error in openRow
    // survives. Every path pushes both rows, so each call adds exactly two.
    auto finish = [&](const QString& error = {}) {
        if (!error.isEmpty() && openRow.error.isEmpty())
            openRow.error = error;
        if (!error.isEmpty() && listRow.error.isEmpty())
            listRow.error = error;
        rows.push_back(openRow);
        rows.push_back(listRow);
    };
    const QString folder = workDir + QStringLiteral("/finder-huge");
    // The program is copied into this folder so that the --list runs below start from it.
    if (makeProgramFolder(folder, QStringLiteral(VANTREL_PROGRAM)) < 0 ||
        !QDir().mkpath(folder + QStringLiteral("/snippets")) || !writeHugeFiles(folder))
        return finish(QStringLiteral("could not set up the program folder %1").arg(folder));

    progress(QStringLiteral("%1, %2: %3 runs").arg(openRow.name, openRow.size).arg(options.runs));
    {
        // The form and services live in this block, so they are gone before the --list processes
        // start.
        BenchServices services;
        vantrel::Form1 form(services, folder);
        if (!form.Form_Load())
            return finish(QStringLiteral("Form_Load failed: %1")
                              .arg(services.messages.join(QLatin1Char('\n'))));
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return finish(QStringLiteral("the main window was never shown"));
        ListPaints paints;
        qApp->installEventFilter(&paints);
        std::vector<double> opens;
        try {
            for (int run = 0; run < options.runs; ++run) {
                const Opening opening = openFinder(form, paints);
                // Only the count before typing is checked here; the keystroke time and rowsAfter
                // are not used for this row.
                if (opening.rowsBefore < hugeFiles)
                    throw std::runtime_error("the finder did not list the huge files");
                opens.push_back(opening.open);
            }
            openRow.ours = measure::median(opens);
        } catch (const std::exception& error) {
            openRow.error = QString::fromUtf8(error.what());
        }
        // Removed before paints goes out of scope at the end of the block.
        qApp->removeEventFilter(&paints);
    }

    progress(QStringLiteral("%1, %2: %3 runs").arg(listRow.name, listRow.size).arg(options.runs));
    std::vector<double> seconds;
    std::vector<double> peaks;
    // Stops at the first failed run.
    for (int run = 0; run < options.runs && listRow.error.isEmpty(); ++run) {
        const measure::ProcessRun result =
            measure::runProcess(folder + QStringLiteral("/vantrel"), {QStringLiteral("--list")},
                                workDir + QStringLiteral("/list.log"), 60);
        if (!result.ok)
            listRow.error = result.failure;
        seconds.push_back(result.seconds);
        peaks.push_back(result.peakMiB);
    }
    if (listRow.error.isEmpty()) {
        listRow.ours = measure::median(seconds);
        listRow.oursPeakMiB = measure::median(peaks);
    }
    // Called without an argument, so any error already set on a row stays as it is.
    finish();
}

} // namespace

void finderRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("finder"))
        return;
    // With scale 10 this is 200.
    const int own = ownSnippets / int(options.scale);
    Row openRow;
    openRow.name = QStringLiteral("finder opened, list painted");
    openRow.limit = 0.1;
    Row keyRow;
    keyRow.name = QStringLiteral("finder filter keystroke, painted");
    // 0.016 s, that is 16 ms, from the keystroke to the repainted list.
    keyRow.limit = 0.016;
    // Unlike the finish in hugeFileRows, this one overwrites the error on both rows.
    auto finish = [&](const QString& error = {}) {
        if (!error.isEmpty())
            openRow.error = keyRow.error = error;
        rows.push_back(openRow);
        rows.push_back(keyRow);
    };

    // A portable program folder with the shipped collection and the user's
    // own snippets beside it.
    const QString folder = workDir + QStringLiteral("/finder");
    // An empty program copies no executable, only the data files.
    if (makeProgramFolder(folder, {}) < 0 ||
        !QDir().mkpath(folder + QStringLiteral("/collection")) ||
        !QDir().mkpath(folder + QStringLiteral("/snippets")))
        return finish(QStringLiteral("could not set up the program folder %1").arg(folder));
    const QDir shipped(QStringLiteral(VANTREL_DATA "/collection"));
    const QStringList collection = shipped.entryList(QDir::Files, QDir::Name);
    for (const QString& name : collection) {
        const QString to = folder + QStringLiteral("/collection/") + name;
        // Files that already exist are skipped, so running again in the same folder does not fail
        // on the copy.
        if (!QFile::exists(to) && !QFile::copy(shipped.filePath(name), to))
            return finish(QStringLiteral("could not copy %1").arg(shipped.filePath(name)));
    }
    qsizetype ownBytes = 0;
    for (int i = 0; i < own; ++i) {
        const QByteArray text = ownSnippet(i);
        ownBytes += text.size();
        // The name is "word(i mod 24) word((i / 24) mod 24) i.js"; for example, i = 29 gives
        // "clock dialog 29.js". The trailing number keeps every name unique.
        const QString name = QStringLiteral("%1 %2 %3.js")
                                 .arg(QLatin1String(words[i % wordCount]))
                                 .arg(QLatin1String(words[(i / wordCount) % wordCount]))
                                 .arg(i);
        if (!benchdata::writeFile(folder + QStringLiteral("/snippets/") + name, text))
            return finish(QStringLiteral("could not write the snippets in %1").arg(folder));
    }
    // The file count includes the shipped collection; the byte total covers the own snippets only.
    openRow.size = keyRow.size = QStringLiteral("%1 files (%2 own, %3)")
                                     .arg(own + collection.size())
                                     .arg(own)
                                     .arg(benchdata::sizeText(ownBytes));

    BenchServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load())
        return finish(
            QStringLiteral("Form_Load failed: %1").arg(services.messages.join(QLatin1Char('\n'))));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return finish(QStringLiteral("the main window was never shown"));

    ListPaints paints;
    qApp->installEventFilter(&paints);
    progress(QStringLiteral("%1, %2: %3 runs").arg(openRow.name, openRow.size).arg(options.runs));
    std::vector<double> opens;
    std::vector<double> keys;
    try {
        // The first opening is not timed and its results are discarded.
        openFinder(form, paints); // untimed: fills the file cache
        for (int run = 0; run < options.runs; ++run) {
            const Opening opening = openFinder(form, paints);
            const int listed = own + int(collection.size());
            // The list must show at least every file, and after the keystroke it must be non-empty
            // and strictly shorter. Of the 24 words, only "clock" and "cookie" contain 'k'.
            if (opening.rowsBefore < listed || opening.rowsAfter <= 0 ||
                opening.rowsAfter >= opening.rowsBefore)
                throw std::runtime_error(
                    QStringLiteral("the finder listed %1 snippets, then %2 after the keystroke")
                        .arg(opening.rowsBefore)
                        .arg(opening.rowsAfter)
                        .toStdString());
            opens.push_back(opening.open);
            keys.push_back(opening.keystroke);
        }
        openRow.ours = measure::median(opens);
        keyRow.ours = measure::median(keys);
    } catch (const std::exception& error) {
        // Removed before returning, because paints is a local that the application would otherwise
        // still point to.
        qApp->removeEventFilter(&paints);
        return finish(QString::fromUtf8(error.what()));
    }
    qApp->removeEventFilter(&paints);
    finish();
    // Reached only when every step above succeeded; each early return skips the huge-file rows.
    hugeFileRows(options, workDir, rows);
}

} // namespace bench
