/*
 * Runs pages in page engines and prints what they report. For a library file, each slot becomes a
 * test page written into a fresh temporary folder; page files run at their own absolute paths.
 * Both checks gather the results of every present engine first, through runAll where set and
 * otherwise run page by page, and only then print, page by page and engine by engine. Each
 * finding's line is mapped into the file's, and syntax errors the script stage already reported
 * are skipped. A stop asked for mid-way returns at once, before any finding is printed. The third
 * function wraps one Chromium path as the only engine.
 */
#include "engines/runcheck/pagecheck.h"

#include "core/files/filebytes.h"
#include "core/files/regularfile.h"
#include "core/snippets/testpage.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"
#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagerunner.h"
#include "engines/node/scriptcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vantrel {

namespace {

/// The engines that are there; each missing one is noted, the first as why pages did not run.
std::vector<const PageEngine*> presentEngines(const std::vector<PageEngine>& engines,
                                              const std::function<void(const QString&)>& printNote,
                                              QString& notRun)
{
    std::vector<const PageEngine*> present;
    for (const PageEngine& engine : engines) {
        if (engine.missing.isEmpty()) {
            present.push_back(&engine);
            continue;
        }
        printNote(QStringLiteral("pages not run: ") + engine.missing);
        // Only the first missing engine's reason is kept; the callers clear it again once any
        // engine is present.
        if (notRun.isEmpty())
            notRun = engine.missing;
    }
    return present;
}

} // namespace

LibraryPageCheck checkLibraryFilePages(const QByteArray& name,
                                       const std::vector<PageEngine>& engines,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote,
                                       const PageCheckControls& controls)
{
    LibraryPageCheck check;
    // Opened by its bytes, shown quoted, as the format and script checks do.
    const QString path = terminalText(name);
    // The format check has reported a file that cannot be read.
    const RegularFileBytes read = readRegularFile(name, QFile::decodeName(name));
    // An unreadable file returns with nothing counted and notRun empty.
    if (read.error)
        return check;
    const std::vector<const PageEngine*> present = presentEngines(engines, printNote, check.notRun);
    // With no engine present, notRun keeps the first missing engine's reason.
    if (present.empty())
        return check;
    // Some engine can run, so the missing ones are told of only in the notes already printed.
    check.notRun.clear();
    // The pages are written where no file of the user's is: a name beside
    // them that the page asks for is missing, as it would be on a new site.
    // Named as the engine's folders are, so that a later run removes it
    // should this one be killed.
    const TemporaryFolder temporary = temporaryFolder();
    if (!temporary.problem.isEmpty()) {
        check.notRun = QStringLiteral("no private folder: ") + temporary.problem;
        printNote(QStringLiteral("pages not run: ") + check.notRun);
        return check;
    }
    // QTemporaryDir replaces XXXXXX with a unique suffix, and the process id before it tells this
    // run's folders from others'. The folder and everything in it is removed when folder goes out
    // of scope, after every engine has run.
    QTemporaryDir folder(temporary.path + QLatin1Char('/') + QLatin1String(pageProfilePrefix) +
                         QString::number(QCoreApplication::applicationPid()) +
                         QStringLiteral("-XXXXXX"));
    if (!folder.isValid()) {
        check.notRun =
            QStringLiteral("no private folder in %1: %2").arg(temporary.path, folder.errorString());
        printNote(QStringLiteral("pages not run: ") + check.notRun);
        return check;
    }
    // Each slot's page in a folder of its own, so that they can run side by side.
    struct Written
    {
        SlotBody body;
        PageToRun page;
    };
    std::vector<Written> written;
    // A slot whose decoded text is blank gets no page and is counted nowhere.
    for (const SlotBody& body : librarySlotBodies(read.content->bytes())) {
        const QString text = decodeFileText(body.bytes);
        if (text.trimmed().isEmpty())
            continue;
        const QByteArray bytes = testPageBytes(text);
        // For example, slot 3's page is written to slot-3/test.htm inside the folder.
        const QString slotFolder = folder.filePath(QStringLiteral("slot-%1").arg(body.slot));
        const QString page = slotFolder + QStringLiteral("/test.htm");
        QFile file(page);
        if (!QDir().mkpath(slotFolder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            printNote(QStringLiteral("%1: slot %2: page not run: %3")
                          .arg(path, QString::number(body.slot),
                               terminalText(page + QStringLiteral(": ") + file.errorString())));
            // A page that could not be written counts once for each present engine, as each would
            // have run it.
            check.pagesNotRun += int(present.size());
            continue;
        }
        file.close();
        // The text handed on is the page's own bytes decoded as UTF-8, so the engine gets what was
        // written, not the slot's bare text.
        written.push_back({body, {page, QString::fromUtf8(bytes)}});
    }
    // Every engine's results first, then all printed in the slots' order.
    std::vector<std::vector<PageRunResult>> results;
    for (const PageEngine* engine : present) {
        if (engine->runAll) {
            std::vector<PageToRun> pages;
            for (const Written& slot : written)
                pages.push_back(slot.page);
            // The batch is checked for a stop only after it returns; runAll is handed stop itself
            // to end early.
            results.push_back(engine->runAll(pages, controls.stop));
            if (controls.stop && controls.stop()) {
                check.stopped = true;
                return check;
            }
            continue;
        }
        // Pushed in present's order, one list per engine, so the outer index matches which below.
        std::vector<PageRunResult>& own = results.emplace_back();
        for (const Written& slot : written) {
            own.push_back(engine->run(slot.page.path, slot.page.text));
            if (controls.stop && controls.stop()) {
                check.stopped = true;
                return check;
            }
        }
    }
    for (std::size_t index = 0; index < written.size(); ++index) {
        const SlotBody& body = written[index].body;
        for (std::size_t which = 0; which < present.size(); ++which) {
            const PageEngine* engine = present[which];
            // Relies on every engine giving one result per written page, in their order.
            const PageRunResult& result = results[which][index];
            const QString label =
                engine->label.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(engine->label);
            // A page that did not run is counted and noted, and any findings it still has are
            // printed after the note.
            if (!result.notRun.isEmpty()) {
                ++check.pagesNotRun;
                printNote(
                    QStringLiteral("%1: slot %2: page not run: %3%4")
                        .arg(path, QString::number(body.slot), label, terminalText(result.notRun)));
                if (result.findings.empty())
                    continue;
            }
            for (const PageFinding& finding : result.findings) {
                const int fileLine = body.firstLine + finding.line - 1;
                // Matched by slot and file line, the key the script stage records for each syntax
                // error it printed.
                if (finding.line > 0 && finding.message.startsWith(QLatin1String("SyntaxError")) &&
                    controls.syntaxErrors.count({body.slot, fileLine}) > 0)
                    continue; // printed, and counted, by the script stage
                (finding.isError() ? check.errors : check.warnings)++;
                PageFinding inFile = finding;
                inFile.line = 0; // the place goes in front, in the file's lines
                // A contextLine of 0 stays 0, as no context; a positive one is shifted like the
                // line.
                if (finding.contextLine > 0)
                    inFile.contextLine = body.firstLine + finding.contextLine - 1;
                // Each in one pass, so that a "%1" in the name stays as it is.
                const QString where =
                    finding.line > 0
                        ? QStringLiteral("%1:%2:%3")
                              .arg(path, QString::number(fileLine), QString::number(finding.column))
                        : QStringLiteral("%1:%2").arg(path, QString::number(body.firstLine));
                // where is already filled in, so the pieces after it are each given in this one
                // arg call.
                printFinding(QStringLiteral("%1: slot %2: %3: %4%5")
                                 .arg(where, QString::number(body.slot),
                                      finding.isError() ? QStringLiteral("error")
                                                        : QStringLiteral("warning"),
                                      label, terminalText(findingText(inFile))));
            }
            // One note per engine and slot whose findings were cut short.
            if (result.capped)
                printNote(QStringLiteral("%1: slot %2: %3only the first %4 findings shown")
                              .arg(path, QString::number(body.slot), label,
                                   QString::number(PageRunner::maxFindings)));
        }
    }
    return check;
}

LibraryPageCheck checkPageFiles(const std::vector<QByteArray>& names,
                                const std::vector<PageEngine>& engines,
                                const std::function<void(const QString&)>& printFinding,
                                const std::function<void(const QString&)>& printNote,
                                const PageFileControls& controls)
{
    LibraryPageCheck check;
    const std::vector<const PageEngine*> present = presentEngines(engines, printNote, check.notRun);
    // Returning here, before notRun is cleared, leaves it holding any missing engine's reason even
    // when no names were given.
    if (present.empty() || names.empty())
        return check;
    check.notRun.clear();
    // Each page runs where it is, so that the files beside it that it loads
    // (its style sheet, its scripts) are there, as on its site.
    std::vector<PageToRun> pages;
    std::vector<std::size_t> indexes;
    // indexes maps each read page back to its position in names, since unreadable names are
    // skipped; the printed name and the syntax-error key use that position.
    for (std::size_t index = 0; index < names.size(); ++index) {
        const RegularFileBytes read =
            readRegularFile(names[index], QFile::decodeName(names[index]));
        if (read.error) {
            check.pagesNotRun += int(present.size());
            continue; // named by the check of its file
        }
        // The absolute path lets the engine resolve the files beside the page whatever the working
        // folder is.
        pages.push_back({QFileInfo(QFile::decodeName(names[index])).absoluteFilePath(),
                         decodeFileText(read.content->bytes())});
        indexes.push_back(index);
    }
    std::vector<std::vector<PageRunResult>> results;
    for (const PageEngine* engine : present) {
        if (engine->runAll) {
            results.push_back(engine->runAll(pages, controls.stop));
        } else {
            std::vector<PageRunResult>& own = results.emplace_back();
            for (const PageToRun& page : pages) {
                own.push_back(engine->run(page.path, page.text));
                // A stop between pages breaks out to the check after the loop, which returns
                // before the next engine runs.
                if (controls.stop && controls.stop())
                    break;
            }
        }
        if (controls.stop && controls.stop()) {
            check.stopped = true;
            return check;
        }
    }
    for (std::size_t at = 0; at < pages.size(); ++at) {
        const std::size_t index = indexes[at];
        const QString path = terminalText(names[index]);
        for (std::size_t which = 0; which < present.size(); ++which) {
            const PageEngine* engine = present[which];
            // results[which] lines up with pages, not with names; at is the position in pages.
            const PageRunResult& result = results[which][at];
            const QString label =
                engine->label.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(engine->label);
            if (!result.notRun.isEmpty()) {
                ++check.pagesNotRun;
                printNote(QStringLiteral("%1: page not run: %2%3")
                              .arg(path, label, terminalText(result.notRun)));
                if (result.findings.empty())
                    continue;
            }
            for (const PageFinding& finding : result.findings) {
                // Here the line is the file's own with no shift, and the key is the name's index
                // with that line.
                if (finding.line > 0 && finding.message.startsWith(QLatin1String("SyntaxError")) &&
                    controls.syntaxErrors.count({index, finding.line}) > 0)
                    continue; // printed, and counted, by the script stage
                (finding.isError() ? check.errors : check.warnings)++;
                PageFinding shown = finding;
                shown.line = 0; // the place goes in front
                const QString where = finding.line > 0
                                          ? QStringLiteral("%1:%2:%3")
                                                .arg(path, QString::number(finding.line),
                                                     QString::number(finding.column))
                                          : path;
                printFinding(QStringLiteral("%1: %2: %3%4")
                                 .arg(where,
                                      finding.isError() ? QStringLiteral("error")
                                                        : QStringLiteral("warning"),
                                      label, terminalText(findingText(shown))));
            }
            // One note per engine and page whose findings were cut short.
            if (result.capped)
                printNote(QStringLiteral("%1: %2only the first %3 findings shown")
                              .arg(path, label, QString::number(PageRunner::maxFindings)));
        }
    }
    return check;
}

LibraryPageCheck checkLibraryFilePages(const QByteArray& name, const QString& engine,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote)
{
    // shared is captured by reference; runAll is only called inside the checkLibraryFilePages call
    // below, while shared is alive.
    auto shared = std::make_shared<ChromiumEngine>(engine);
    PageEngine chromium;
    if (engine.isEmpty())
        chromium.missing = QStringLiteral("no Chromium found");
    chromium.runAll = [&shared](const std::vector<PageToRun>& pages,
                                const std::function<bool()>& stop) {
        // At most pagesAtOnce pages run side by side in the one Chromium.
        return runPagesSideBySide(shared, pages, pagesAtOnce, stop);
    };
    // No controls are passed: nothing can stop the check, and no syntax error is filtered out.
    return checkLibraryFilePages(name, {chromium}, printFinding, printNote);
}

} // namespace vantrel
