#include "pagecheck.h"

#include "filebytes.h"
#include "pageprofile.h"
#include "pagerunner.h"
#include "regularfile.h"
#include "scriptcheck.h"
#include "terminaltext.h"
#include "testpage.h"
#include "textdecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vantrel {

LibraryPageCheck checkLibraryFilePages(const QByteArray& name, const QString& engine,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote)
{
    LibraryPageCheck check;
    // Opened by its bytes, shown quoted, as the format and script checks do.
    const QString path = terminalText(name);
    // The format check has reported a file that cannot be read.
    const RegularFileBytes read = readRegularFile(name, QFile::decodeName(name));
    if (read.error)
        return check;
    if (engine.isEmpty()) {
        check.notRun = QStringLiteral("no Chromium found");
        printNote(QStringLiteral("pages not run: ") + check.notRun);
        return check;
    }
    // The pages are written where no file of the user's is: a name beside
    // them that the page asks for is missing, as it would be on a new site.
    // Named as the engine's folders are, so that a later run removes it
    // should this one be killed.
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + QLatin1String(pageProfilePrefix) +
                         QString::number(QCoreApplication::applicationPid()) +
                         QStringLiteral("-XXXXXX"));
    if (!folder.isValid()) {
        check.notRun = QStringLiteral("no private folder: ") + folder.errorString();
        printNote(QStringLiteral("pages not run: ") + check.notRun);
        return check;
    }
    const QString page = folder.filePath(QStringLiteral("test.htm"));
    PageRunner runner(engine);
    for (const SlotBody& body : librarySlotBodies(read.content->bytes())) {
        const QString text = decodeFileText(body.bytes);
        if (text.trimmed().isEmpty())
            continue;
        const QByteArray bytes = testPageBytes(text);
        QFile file(page);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            printNote(QStringLiteral("%1: slot %2: page not run: %3")
                          .arg(path, QString::number(body.slot),
                               terminalText(page + QStringLiteral(": ") + file.errorString())));
            continue;
        }
        file.close();
        const PageRunResult result = runner.runNow(page, QString::fromUtf8(bytes));
        if (!result.notRun.isEmpty()) {
            printNote(QStringLiteral("%1: slot %2: page not run: %3")
                          .arg(path, QString::number(body.slot), terminalText(result.notRun)));
            if (result.findings.empty())
                continue;
        }
        for (const PageFinding& finding : result.findings) {
            (finding.isError() ? check.errors : check.warnings)++;
            PageFinding inFile = finding;
            inFile.line = 0; // the place goes in front, in the file's lines
            // Each in one pass, so that a "%1" in the name stays as it is.
            const QString where =
                finding.line > 0
                    ? QStringLiteral("%1:%2:%3")
                          .arg(path, QString::number(body.firstLine + finding.line - 1),
                               QString::number(finding.column))
                    : QStringLiteral("%1:%2").arg(path, QString::number(body.firstLine));
            printFinding(
                QStringLiteral("%1: slot %2: %3: %4")
                    .arg(where, QString::number(body.slot),
                         finding.isError() ? QStringLiteral("error") : QStringLiteral("warning"),
                         terminalText(findingText(inFile))));
        }
        if (result.capped)
            printNote(QStringLiteral("%1: slot %2: only the first %3 findings shown")
                          .arg(path, QString::number(body.slot),
                               QString::number(PageRunner::maxFindings)));
    }
    return check;
}

} // namespace vantrel
