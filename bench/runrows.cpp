// The run check's rows: Test with the run check on against writing the page
// alone, and Test to the run marks for shipped slot 1 beside the engine's start.

#include "benchservices.h"
#include "rows.h"

#include "form1.h"
#include "pageprofile.h"
#include "runmarks.h"
#include "testpage.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTest>

using measure::Row;

namespace bench {

void runCheckRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("runcheck"))
        return;
    Row testRow;
    testRow.name = QStringLiteral("Test, run check on (page runs between Tests)");
    testRow.size = QStringLiteral("slot 1");
    testRow.target = 1.3;
    Row marksRow;
    marksRow.name = QStringLiteral("Test to run marks, slot 1 (floor: engine start)");
    marksRow.size = QStringLiteral("slot 1");
    marksRow.limit = 2.5;
    const auto fail = [&](const QString& error) {
        testRow.error = marksRow.error = error;
        rows.push_back(testRow);
        rows.push_back(marksRow);
    };
    const QString folder = workDir + QStringLiteral("/runcheck");
    if (makeProgramFolder(folder, QString()) < 0)
        return fail(QStringLiteral("could not set up the program folder %1").arg(folder));
    if (vantrel::findPageEngine().isEmpty())
        return fail(QStringLiteral("no Chromium here"));
    // The other rows run with the check off; here it is on.
    const QByteArray off = qgetenv("VANTREL_RUN_CHECK");
    qunsetenv("VANTREL_RUN_CHECK");
    BenchServices services;
    vantrel::Form1 form(services, folder);
    qputenv("VANTREL_RUN_CHECK", off);
    if (!form.Form_Load())
        return fail(services.messages.join(QLatin1Char('\n')));
    auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    if (!marks)
        return fail(QStringLiteral("no run check in the editor"));
    form.mnuPopupScripts_Click(); // slot 1
    form.defaultBrowserLocationString = QCoreApplication::applicationFilePath();
    int shown = 0;
    QObject::connect(marks, &vantrel::RunMarks::shown, [&shown] { ++shown; });
    const QString floorPage = folder + QStringLiteral("/floor.htm");

    progress(QStringLiteral("%1: %2 runs").arg(marksRow.name).arg(options.runs));
    std::vector<double> toMarks;
    std::vector<double> engineStarts;
    vantrel::PageRunResult last;
    QObject::connect(marks->runner(), &vantrel::PageRunner::finished,
                     [&last](const vantrel::PageRunResult& result) { last = result; });
    // The first run warms the engine's files: untimed.
    for (int i = 0; i < options.runs + 1; ++i) {
        const int before = shown;
        bool done = false;
        const double seconds = measure::timed([&] {
            form.Image3_Click();
            done = QTest::qWaitFor([&] { return shown > before; }, 60000);
        });
        if (!done || !last.notRun.isEmpty())
            return fail(done ? last.notRun : QStringLiteral("no marks within 60 s"));
        if (i > 0) {
            toMarks.push_back(seconds);
            engineStarts.push_back(last.startMs / 1000);
        }
    }
    marksRow.ours = measure::median(toMarks);
    marksRow.floor = measure::median(engineStarts);

    progress(QStringLiteral("%1: %2 runs").arg(testRow.name).arg(options.runs));
    const measure::Samples samples = measure::interleaved(
        options.runs,
        [&] {
            // A run going, as after the Test before: the new Test ends it.
            const double seconds = measure::timed([&] { form.Image3_Click(); });
            const bool started =
                QTest::qWaitFor([&] { return marks->runner()->enginePid() > 0; }, 20000);
            if (!started)
                testRow.error = QStringLiteral("a run did not start within 20 s");
            return seconds;
        },
        [&] {
            return measure::timed([&] {
                const QByteArray bytes = vantrel::testPageBytes(form.editorText());
                QSaveFile file(floorPage);
                if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                    file.commit();
            });
        });
    marks->runner()->cancel();
    testRow.ours = measure::median(samples.ours);
    testRow.floor = measure::median(samples.floor);
    rows.push_back(testRow);
    rows.push_back(marksRow);
}

} // namespace bench
