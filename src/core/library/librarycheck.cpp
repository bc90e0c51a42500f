/*
 * Checks a library file the way the loader parses it, but reports each fault through a callback
 * and goes on to later records where it can. checkLines walks the records with any reader offering
 * next, atEnd and lineNumber: a LineReader over bytes, or a ChunkedLineReader over an open file.
 * It marks the slots named by well-formed records and fills a Seen with the line count, record
 * count and header hints. checkLibraryFile opens the file, runs checkLines, prints capped fault
 * lines and a summary, then uses Seen to explain a file without records.
 */
#include "core/library/librarycheck.h"

#include "core/files/chunkedlinereader.h"
#include "core/files/filebytes.h"
#include "core/files/linereader.h"
#include "core/files/regularfile.h"
#include "core/library/library.h"
#include "core/library/slotnumber.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <new>

namespace vantrel {

namespace {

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
    if (fault.line > 0)
        text += QLatin1Char(':') + QString::number(fault.line);
    text += QStringLiteral(": ") + errorDescription(fault.kind);
    if (!fault.cause.isEmpty())
        text += QStringLiteral(": ") + terminalText(fault.cause);
    return text;
}

} // namespace

namespace {

/// What a check saw besides faults: a library without a record loads, but
/// is hardly what its author meant.
struct Seen
{
    qsizetype lines = 0;
    qsizetype records = 0;
    bool headerHasLf = false;
    bool headerIsMarkup = false; ///< the first line starts with "<": a page, most likely
};

template <class Reader>
std::vector<int> checkLines(Reader& reader, const std::function<void(const LibraryFault&)>& onFault,
                            Seen& seen)
{
    std::array<bool, ScriptSlots::count> filled{};
    QByteArrayView line;
    if (reader.next(line)) // header line
    {
        // An LF inside the header line is kept as a hint that the file was saved with LF line
        // ends, which noRecordCause reports.
        seen.headerHasLf = line.contains('\n');
        const QByteArrayView first =
            line.first(line.contains('\n') ? line.indexOf('\n') : line.size());
        // Only the header's text up to its first LF is tested, so a page whose whole text arrived
        // as one line is still recognised by its leading "<".
        seen.headerIsMarkup = first.toByteArray().trimmed().startsWith('<');
    }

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
        // Counted once both markers are found, whatever the slot number, so a record with a bad
        // number still counts.
        ++seen.records;

        const IntConversion slot = textToInt32(numberText);
        if (slot.status != IntConversion::Status::Ok || slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count) {
            // The record's markers were already found, so after reporting, the check goes on to
            // the next record instead of stopping as the loader does.
            onFault(badSlotNumberError(slot, numberText, numberLine));
            continue;
        }
        filled[std::size_t(slot.value - ScriptSlots::first)] = true;
    }

    seen.lines = reader.lineNumber();
    std::vector<int> filledSlots;
    for (int n = 0; n < ScriptSlots::count; ++n) {
        if (filled[std::size_t(n)])
            filledSlots.push_back(ScriptSlots::first + n);
    }
    return filledSlots;
}

/// Why a library that loads holds no record: it is at most a header line.
QString noRecordCause(const Seen& seen)
{
    // A page is named before the LF case, which it may also match.
    if (seen.headerIsMarkup)
        return QStringLiteral("no records: it looks like a web page, not a library (a page is "
                              "checked as one when its name ends in .htm or .html)");
    if (seen.lines == 0)
        return QStringLiteral("no records: the file is empty");
    if (seen.headerHasLf)
        return QStringLiteral("no records: its lines end in LF alone, and a library's lines "
                              "must end in CR LF (as a Windows editor saves them)");
    return QStringLiteral("no records: the file holds only its header line");
}

} // namespace

std::vector<int> checkLibrary(QByteArrayView bytes,
                              const std::function<void(const LibraryFault&)>& onFault)
{
    LineReader reader(bytes);
    Seen seen;
    return checkLines(reader, onFault, seen);
}

LibraryCheck checkLibrary(QByteArrayView bytes)
{
    LibraryCheck check;
    check.filledSlots =
        checkLibrary(bytes, [&check](const LibraryFault& fault) { check.faults.push_back(fault); });
    return check;
}

bool checkLibraryFile(const QByteArray& name, const std::function<void(const QString&)>& print,
                      bool strict, const std::function<void(const QString&)>& note)
{
    const QString shownPath = terminalText(name);
    QFile file;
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
    // faults counts every fault, printed or not; it decides the verdict and the return value.
    qsizetype faults = 0;
    const auto onFault = [&](const LibraryFault& fault) {
        if (++faults <= maxPrintedFaults)
            print(faultLine(shownPath, fault));
    };
    ChunkedLineReader reader(file);
    std::vector<int> filledSlots;
    Seen seen;
    try {
        filledSlots = checkLines(reader, onFault, seen);
    } catch (const std::bad_alloc&) {
        // A line longer than the memory there is: as the loader reports it.
        print(faultLine(shownPath, outOfMemory(file.fileName())));
        return false;
    }
    // A read failure goes through onFault, so it is counted and makes the file not load.
    if (!reader.error().isEmpty())
        onFault({ErrorKind::OpenFailed, {}, reader.lineNumber(), reader.error()});
    // With 130 faults, 100 fault lines are printed and then one saying 30 more were not shown.
    if (faults > maxPrintedFaults)
        print(QStringLiteral("%1: %2 more faults not shown")
                  .arg(shownPath)
                  .arg(faults - maxPrintedFaults));

    QStringList numbers;
    for (int slot : filledSlots)
        numbers += QString::number(slot);
    const QString verdict =
        faults == 0 ? QStringLiteral("loads")
                    : QStringLiteral("%1 %2, does not load")
                          .arg(faults)
                          .arg(faults == 1 ? QStringLiteral("fault") : QStringLiteral("faults"));
    // The summary reads like "FILE: 3 faults, does not load; 2 of 50 slots filled: 1, 7", or ends
    // in "none" when no slot is filled.
    print(
        QStringLiteral("%1: %2; %3 of %4 slots filled: %5")
            .arg(shownPath, verdict)
            .arg(filledSlots.size())
            .arg(ScriptSlots::count)
            .arg(numbers.isEmpty() ? QStringLiteral("none") : numbers.join(QStringLiteral(", "))));
    // A file with faults, or with at least one record, is settled here; only a fault-free file
    // without records goes on.
    if (faults > 0 || seen.records > 0)
        return faults == 0;
    const QString empty = QStringLiteral("%1: %2").arg(shownPath, noRecordCause(seen));
    // A page or a file saved with LF alone is not the library its author
    // meant: a fault. An empty library is one, and fails only --strict.
    if (strict || seen.headerIsMarkup || seen.headerHasLf) {
        print(empty);
        return false;
    }
    if (note)
        note(empty);
    return true;
}

QStringList checkLibraryFile(const QString& path, bool& loads, bool strict)
{
    QStringList lines;
    const auto add = [&lines](const QString& line) { lines += line; };
    // One collector serves as both print and note, so the note line comes last in the list.
    loads = checkLibraryFile(QFile::encodeName(path), add, strict, add);
    return lines;
}

} // namespace vantrel
