#include "librarycheck.h"

#include "filebytes.h"
#include "library.h"
#include "linereader.h"
#include "numbertext.h"
#include "regularfile.h"
#include "textdecoding.h"

#include <algorithm>
#include <array>

namespace vantrel {

namespace {

LibraryFault pastEnd(const LineReader& reader, const char* where)
{
    return {ErrorKind::InputPastEndOfFile,
            {},
            reader.lineNumber(),
            QStringLiteral("The file ends %1.").arg(QLatin1String(where))};
}

QString faultLine(const QString& path, const LibraryFault& fault)
{
    QString text = path;
    if (fault.line > 0)
        text += QLatin1Char(':') + QString::number(fault.line);
    text += QStringLiteral(": ") + errorDescription(fault.kind);
    if (!fault.cause.isEmpty())
        text += QStringLiteral(": ") + fault.cause;
    return text;
}

} // namespace

LibraryCheck checkLibrary(QByteArrayView bytes)
{
    LibraryCheck check;
    std::array<bool, ScriptSlots::count> filled{};
    LineReader reader(bytes);
    QByteArrayView line;
    reader.next(line); // header line

    // A missing line or marker means the file ended: nothing follows to check.
    while (!reader.atEnd()) {
        if (!reader.next(line))
            break;
        if (!reader.next(line)) {
            check.faults.push_back(
                pastEnd(reader, "after a title line, where a slot-number line belongs"));
            break;
        }
        const QByteArrayView numberText = line;
        const qsizetype numberLine = reader.lineNumber();

        bool complete = false;
        while (reader.next(line)) {
            if (line == libraryStartMarker) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            check.faults.push_back(pastEnd(reader, "before the start marker of a record"));
            break;
        }
        complete = false;
        while (reader.next(line)) {
            if (line == libraryEndMarker) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            check.faults.push_back(pastEnd(reader, "inside a snippet, before its end marker"));
            break;
        }

        const IntConversion slot = textToInt32(numberText);
        if (slot.status != IntConversion::Status::Ok || slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count) {
            check.faults.push_back(badSlotNumberError(slot, numberText, numberLine));
            continue;
        }
        filled[std::size_t(slot.value - ScriptSlots::first)] = true;
    }

    for (int n = 0; n < ScriptSlots::count; ++n) {
        if (filled[std::size_t(n)])
            check.filledSlots.push_back(ScriptSlots::first + n);
    }
    return check;
}

QStringList checkLibraryFile(const QString& path, bool& loads)
{
    const RegularFileBytes read = readRegularFile(path);
    if (read.error) {
        loads = false;
        return {faultLine(path, *read.error)};
    }
    const LibraryCheck check = checkLibrary(read.content->bytes());
    loads = check.loads();

    QStringList lines;
    for (const LibraryFault& fault : check.faults)
        lines += faultLine(path, fault);
    QStringList numbers;
    for (int slot : check.filledSlots)
        numbers += QString::number(slot);
    const qsizetype faults = qsizetype(check.faults.size());
    const QString verdict =
        check.loads() ? QStringLiteral("loads")
                      : QStringLiteral("%1 %2, does not load")
                            .arg(faults)
                            .arg(faults == 1 ? QStringLiteral("fault") : QStringLiteral("faults"));
    lines +=
        QStringLiteral("%1: %2; %3 of %4 slots filled: %5")
            .arg(path, verdict)
            .arg(check.filledSlots.size())
            .arg(ScriptSlots::count)
            .arg(numbers.isEmpty() ? QStringLiteral("none") : numbers.join(QStringLiteral(", ")));
    return lines;
}

} // namespace vantrel
