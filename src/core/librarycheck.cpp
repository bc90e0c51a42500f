/*
 * Checks a library's records the way the loader reads them, but reports every fault through a
 * callback instead of stopping at the first. checkLines reads lines through any reader that offers
 * next, atEnd and lineNumber. The file starts with a header line, and each record has a title
 * line, a slot-number line, a start marker and an end marker. The slot number is judged only after
 * both markers are found. The in-memory checkLibrary overloads run checkLines over a LineReader,
 * while checkLibraryFile runs it over a ChunkedLineReader and prints a line per fault, capped at
 * maxPrintedFaults, then a summary.
 */
#include "librarycheck.h"

#include "chunkedlinereader.h"
#include "filebytes.h"
#include "library.h"
#include "linereader.h"
#include "numbertext.h"
#include "regularfile.h"
#include "terminaltext.h"
#include "textdecoding.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <new>

namespace vantrel {

namespace {

// The fault's path is left empty; faultLine puts the quoted path in front of it.
template <class Reader> LibraryFault pastEnd(const Reader& reader, const char* where)
{
    return {ErrorKind::InputPastEndOfFile,
            {},
            reader.lineNumber(),
            QStringLiteral("The file ends %1.").arg(QLatin1String(where))};
}

/// One fault's line; shownPath is quoted already.
QString faultLine(const QString& shownPath, const LibraryFault& fault)
{
    QString text = shownPath;
    // A fault with no line, such as one from opening the file, gives just "path: description".
    if (fault.line > 0)
        text += QLatin1Char(':') + QString::number(fault.line);
    text += QStringLiteral(": ") + errorDescription(fault.kind);
    if (!fault.cause.isEmpty())
        text += QStringLiteral(": ") + terminalText(fault.cause);
    return text;
}

} // namespace

namespace {

template <class Reader>
std::vector<int> checkLines(Reader& reader, const std::function<void(const LibraryFault&)>& onFault)
{
    // Indexed by slot minus ScriptSlots::first. A slot named by two records is still one entry, so
    // the result lists each slot once, in ascending order.
    std::array<bool, ScriptSlots::count> filled{};
    QByteArrayView line;
    reader.next(line); // header line

    // A missing line or marker means the file ended: nothing follows to check.
    while (!reader.atEnd()) {
        if (!reader.next(line))
            break;
        if (!reader.next(line)) {
            onFault(pastEnd(reader, "after a title line, where a slot-number line belongs"));
            break;
        }
        // Kept: a chunked reader's line does not outlive the next one.
        const QByteArray numberText = line.toByteArray();
        const qsizetype numberLine = reader.lineNumber();

        bool complete = false;
        while (reader.next(line)) {
            if (line == libraryStartMarker) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            onFault(pastEnd(reader, "before the start marker of a record"));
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
            onFault(pastEnd(reader, "inside a snippet, before its end marker"));
            break;
        }

        // A record cut short reports its missing marker rather than its number, since the number
        // is read only here. A bad number costs only this record, and the loop goes on with the
        // next one.
        const IntConversion slot = textToInt32(numberText);
        if (slot.status != IntConversion::Status::Ok || slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count) {
            onFault(badSlotNumberError(slot, numberText, numberLine));
            continue;
        }
        filled[std::size_t(slot.value - ScriptSlots::first)] = true;
    }

    std::vector<int> filledSlots;
    for (int n = 0; n < ScriptSlots::count; ++n) {
        if (filled[std::size_t(n)])
            filledSlots.push_back(ScriptSlots::first + n);
    }
    return filledSlots;
}

} // namespace

std::vector<int> checkLibrary(QByteArrayView bytes,
                              const std::function<void(const LibraryFault&)>& onFault)
{
    LineReader reader(bytes);
    return checkLines(reader, onFault);
}

LibraryCheck checkLibrary(QByteArrayView bytes)
{
    LibraryCheck check;
    check.filledSlots =
        checkLibrary(bytes, [&check](const LibraryFault& fault) { check.faults.push_back(fault); });
    return check;
}

bool checkLibraryFile(const QByteArray& name, const std::function<void(const QString&)>& print)
{
    const QString shownPath = terminalText(name);
    QFile file;
    // A file that cannot be opened is printed as one line with no line number and gets no summary.
    if (const std::optional<FileError> failure =
            openRegularFile(name, QFile::decodeName(name), file)) {
        print(faultLine(shownPath, *failure));
        return false;
    }
    // As the loader sees it: a file larger than the memory there is never loads.
    if (largerThanMemory(file.size())) {
        print(faultLine(shownPath, outOfMemory(file.fileName())));
        return false;
    }
    // Counts every fault, printed or not; both the verdict and the return value rest on this
    // count.
    qsizetype faults = 0;
    const auto onFault = [&](const LibraryFault& fault) {
        if (++faults <= maxPrintedFaults)
            print(faultLine(shownPath, fault));
    };
    ChunkedLineReader reader(file);
    std::vector<int> filledSlots;
    // A bad_alloc returns at once, so no summary line is printed.
    try {
        filledSlots = checkLines(reader, onFault);
    } catch (const std::bad_alloc&) {
        // A line longer than the memory there is: as the loader reports it.
        print(faultLine(shownPath, outOfMemory(file.fileName())));
        return false;
    }
    // The read error goes through onFault, so it counts toward the verdict like any other fault.
    if (!reader.error().isEmpty())
        onFault({ErrorKind::OpenFailed, {}, reader.lineNumber(), reader.error()});
    if (faults > maxPrintedFaults)
        print(QStringLiteral("%1: %2 more faults not shown")
                  .arg(shownPath)
                  .arg(faults - maxPrintedFaults));

    QStringList numbers;
    for (int slot : filledSlots)
        numbers += QString::number(slot);
    // With 1 fault the verdict is "1 fault, does not load"; with 3 it is "3 faults, does not
    // load".
    const QString verdict =
        faults == 0 ? QStringLiteral("loads")
                    : QStringLiteral("%1 %2, does not load")
                          .arg(faults)
                          .arg(faults == 1 ? QStringLiteral("fault") : QStringLiteral("faults"));
    print(
        QStringLiteral("%1: %2; %3 of %4 slots filled: %5")
            .arg(shownPath, verdict)
            .arg(filledSlots.size())
            .arg(ScriptSlots::count)
            .arg(numbers.isEmpty() ? QStringLiteral("none") : numbers.join(QStringLiteral(", "))));
    return faults == 0;
}

QStringList checkLibraryFile(const QString& path, bool& loads)
{
    QStringList lines;
    loads =
        checkLibraryFile(QFile::encodeName(path), [&lines](const QString& line) { lines += line; });
    return lines;
}

} // namespace vantrel
