/*
 * Walker actions around the program's life: the test browser ending, starting on a broken library,
 * a second instance on the same files, and the editor's marks of a script error. Each compares
 * what the program does with the model's prediction and then records the outcome in the model.
 * browserExits and checkMarks set m_skipped instead when their case cannot arise. badLibrary
 * writes the library back from fileBytes and restarts, so the steps after it see the usual
 * library.
 */
#include "library.h"
#include "tables.h"
#include "ui/editor/scriptmarks.h"
#include "walker.h"

#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <sys/stat.h>

namespace walk {

void Walker::browserExits(quint32 how)
{
    const tables::BrowserExit& exit = tables::browserExits[how % tables::browserExits.size()];
    // Only a browser that did start can end; the program hears of the last one.
    if (m_services.starts.isEmpty() || !m_model.lastStartRan ||
        !m_services.starts.last().onEarlyExit) {
        m_skipped = true;
        return;
    }
    const QString line = QString::fromUtf16(exit.lastErrorLine);
    m_services.starts.last().onEarlyExit({exit.exitCode, exit.crashed, line});
    // The program hears of the exit and settle lets it react before the model records the same
    // exit.
    settle();
    m_model.browserStopped(exit.exitCode, exit.crashed, line);
}

void Walker::badLibrary(quint32 how)
{
    const QString file = m_model.libraryFile;
    // An installed Vantrel without its shipped library takes itself for a
    // portable one and looks beside the program.
    const QString beside = m_executableFolder + QStringLiteral("/qvtmain.hlp");
    // The walker's own changes are made as in a writable folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    // When the model holds the folder read-only, walkerWrites(true) opens it for the walker's own
    // edits and walkerWrites(false) puts mode 0555 back; in a writable folder only the true call
    // changes the mode.
    auto walkerWrites = [&](bool writable) {
        if (writable || m_model.folderReadOnly)
            ::chmod(folder.constData(), writable ? 0755 : 0555);
    };
    QString report;
    walkerWrites(true);
    removeEntry(file);
    // how picks one of three cases by modulo: the file removed, a record whose slot is out of
    // range, or a folder in the file's place.
    switch (how % tables::badLibraries.size()) {
    case 0:
        // An installed program reports the file beside the executable rather than the one removed.
        report = QStringLiteral("File not found\nFile: ") + (m_options.installed ? beside : file);
        break;
    case 1:
        writeFile(file, "Bad\r\nTitle\r\n51\r\n"
                        "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                        "[----------------------- Vornal-Tiskel End -------------------]\r\n");
        report = QStringLiteral("Subscript out of range\nFile: %1\nLine: 3\n"
                                "The slot number \"51\" is not between 1 and 50.")
                     .arg(file);
        break;
    default:
        QDir().mkdir(file);
        report = m_options.installed
                     ? QStringLiteral("File not found\nFile: ") + beside
                     : QStringLiteral("File could not be opened\nFile: %1\n"
                                      "It is not a regular file (a folder, a device or a pipe).")
                           .arg(file);
        break;
    }
    walkerWrites(false);
    stop();
    const bool started = start();
    const bool wrong = m_model.makeMistake(Mistake::StartUp);
    // Normally started must be false; when the model is told to err it predicts a start, so the
    // check fails whichever way the program goes.
    expect(started == wrong, QStringLiteral("start-up"),
           wrong ? QStringLiteral("the program did not start, the model says it does")
                 : QStringLiteral("the program started with a bad library"));
    if (!started)
        m_model.startUpFailed(report);
    // The library is rewritten from fileBytes with the folder opened as before, so the restart
    // finds the usual slots.
    stop();
    walkerWrites(true);
    removeEntry(file);
    writeFile(file, library::fileBytes());
    walkerWrites(false);
    restart();
}

void Walker::secondInstance()
{
    // A second Vantrel on the same files, which tests its welcome text and ends.
    {
        // Scoped so the second instance is destroyed, and its events settled, before the model
        // records the test.
        vantrel::Form1 second(m_services, locations());
        if (!second.Form_Load()) {
            fail(QStringLiteral("second instance"), QStringLiteral("it did not start"));
            return;
        }
        second.Image3_Click();
        second.close();
        settle();
    }
    settle();
    m_model.secondInstanceTest();
    ensureActive();
}

void Walker::checkMarks()
{
    // Only the one snippet with a known error has known marks.
    if (m_model.doc != Model::in(library::slotText(library::markedSlot))) {
        m_skipped = true;
        return;
    }
    const auto* marks = m_form->editor()->findChild<vantrel::ScriptMarks*>();
    // A mark is only expected when ScriptMarks exists and a script engine program is set;
    // otherwise the check passes with no marks, or with no ScriptMarks at all.
    const bool checks = marks && !m_services.scriptEngineProgram().isEmpty();
    // The mark must begin at offset 13; a planned mistake asks for 14, so the check then fails.
    const int wanted = library::markedPosition + (m_model.makeMistake(Mistake::ScriptMark) ? 1 : 0);
    auto held = [&] {
        if (!checks)
            return !marks || marks->marks().isEmpty();
        return marks->marks().size() == 1 &&
               marks->marks().first().cursor.selectionStart() == wanted &&
               marks->marks().first().text.startsWith(QLatin1String("SyntaxError"));
    };
    // The engine starts on first need and may be slow on a busy machine.
    const QDeadlineTimer deadline(checks ? 15000 : 500);
    // Polled every 20 ms, for up to 15 s when an engine checks and 0.5 s when none does, so marks
    // that appear late are still caught.
    while (!held() && !deadline.hasExpired())
        QTest::qWait(20);
    QString found;
    if (marks) {
        // Each mark is listed as its start and up to the first 60 characters of its text, such as
        // 13 "SyntaxError: ..." followed by a semicolon.
        for (const vantrel::ScriptMarks::Mark& mark : marks->marks())
            found += QStringLiteral("%1 \"%2\"; ")
                         .arg(mark.cursor.selectionStart())
                         .arg(mark.text.left(60));
    }
    expect(held(), QStringLiteral("script marks"),
           QStringLiteral("marks: %1the model says %2")
               .arg(found.isEmpty() ? QStringLiteral("none; ") : found,
                    checks ? QStringLiteral("one SyntaxError at %1").arg(wanted)
                           : QStringLiteral("none")));
}

} // namespace walk
