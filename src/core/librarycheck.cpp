#include "librarycheck.h"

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
#include <sys/mman.h>

namespace vantrel {

namespace {

constexpr qsizetype chunkSize = qsizetype{1} << 20;

/// Whether bytes of address space could be had now.
bool addressSpaceFor(qsizetype bytes)
{
    void* trial = ::mmap(nullptr, std::size_t(bytes), PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (trial == MAP_FAILED)
        return false;
    ::munmap(trial, std::size_t(bytes));
    return true;
}

/// LineReader's lines, read from a file a chunk at a time, so memory is
/// bounded by the longest line rather than the file. A line is valid until
/// the next call.
class ChunkedLineReader
{
public:
    explicit ChunkedLineReader(QFile& file) : m_file(file) {}

    bool atEnd() { return !fill(1); }
    qsizetype lineNumber() const { return m_line; }
    /// The system's reason when a read failed; the lines then end there.
    const QString& error() const { return m_error; }

    bool next(QByteArrayView& line)
    {
        if (!fill(1))
            return false;
        qsizetype stop = -1;
        for (qsizetype from = m_pos;;) {
            stop = m_buffer.indexOf('\r', from);
            // The byte after a CR decides whether it ends the line with an LF.
            if ((stop >= 0 && stop + 1 < m_buffer.size()) || m_eof)
                break;
            from = std::max(m_pos, m_buffer.size() - 1);
            const qsizetype start = m_pos;
            if (!fill(m_buffer.size() - m_pos + 1))
                break;
            from -= start - m_pos;
        }
        const qsizetype end = stop >= 0 ? stop : m_buffer.size();
        line = QByteArrayView(m_buffer).sliced(m_pos, end - m_pos);
        m_pos = end;
        if (m_pos < m_buffer.size()) {
            ++m_pos;
            if (m_pos < m_buffer.size() && m_buffer[m_pos] == '\n')
                ++m_pos;
        }
        ++m_line;
        return true;
    }

private:
    /// Makes at least wanted unread bytes available where the file has them;
    /// false when none are left. Read bytes before the current line are dropped.
    bool fill(qsizetype wanted)
    {
        if (m_buffer.size() - m_pos >= wanted || m_eof)
            return m_buffer.size() > m_pos;
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        while (m_buffer.size() < wanted && !m_eof) {
            const qsizetype had = m_buffer.size();
            const qsizetype size = had + std::max(chunkSize, wanted - had);
            // Only a line longer than a chunk grows the buffer. Whether it
            // fits is asked of the system first: some allocators end the
            // process on a failed allocation instead of reporting it.
            if (size > m_buffer.capacity() && size > 2 * chunkSize &&
                !addressSpaceFor(size + m_buffer.capacity()))
                throw std::bad_alloc();
            m_buffer.resize(size);
            const qint64 got = m_file.read(m_buffer.data() + had, m_buffer.size() - had);
            m_buffer.resize(had + std::max<qint64>(got, 0));
            if (got < 0)
                m_error = m_file.errorString();
            if (got <= 0)
                m_eof = true;
        }
        return m_buffer.size() > m_pos;
    }

    QFile& m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_line = 0;
    bool m_eof = false;
    QString m_error;
};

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

template <class Reader>
std::vector<int> checkLines(Reader& reader, const std::function<void(const LibraryFault&)>& onFault)
{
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
    qsizetype faults = 0;
    const auto onFault = [&](const LibraryFault& fault) {
        if (++faults <= maxPrintedFaults)
            print(faultLine(shownPath, fault));
    };
    ChunkedLineReader reader(file);
    std::vector<int> filledSlots;
    try {
        filledSlots = checkLines(reader, onFault);
    } catch (const std::bad_alloc&) {
        // A line longer than the memory there is: as the loader reports it.
        print(faultLine(shownPath, outOfMemory(file.fileName())));
        return false;
    }
    if (!reader.error().isEmpty())
        onFault({ErrorKind::OpenFailed, {}, reader.lineNumber(), reader.error()});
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
