/*
 * Parses a snippet library: one header line, then records of a title line, a slot-number line, any
 * lines up to a start marker, and body lines up to an end marker. LineReader splits the bytes at
 * CR, a following LF belonging to the same end, without copying, and parseLibrary keeps only byte
 * offsets until a record is complete, then checks its number and stores the body with CR LF
 * endings. The first error ends parsing; loadLibraryFile adds the path.
 */
#include "library.h"

#include "numbertext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

/// Walks the file line by line without copying; a line is a view into the bytes.
class LineReader
{
public:
    explicit LineReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype lineNumber() const { return m_line; }
    qsizetype position() const { return m_pos; }

    /// Reads the next line; returns false at the end of the file.
    bool next(QByteArrayView& line)
    {
        if (atEnd())
            return false;
        const char* base = m_bytes.data();
        const auto rest = size_t(m_bytes.size() - m_pos);
        // Only CR ends a line; a lone LF stays inside it. "a\r\nb\rc" gives "a", "b", "c".
        const void* cr = std::memchr(base + m_pos, '\r', rest);
        const qsizetype stop = cr ? static_cast<const char*>(cr) - base : m_bytes.size();
        line = m_bytes.sliced(m_pos, stop - m_pos);
        m_pos = stop;
        // A last line without CR ends at the data's end, with nothing to skip.
        if (m_pos < m_bytes.size()) {
            ++m_pos;
            if (m_pos < m_bytes.size() && base[m_pos] == '\n')
                ++m_pos;
        }
        // Incremented after reading, so lineNumber is 1 for the first line.
        ++m_line;
        return true;
    }

    /// Counts the lines the whole file holds, for reporting where it ended.
    qsizetype totalLines()
    {
        // Consumes the reader; it is only asked once parsing has stopped.
        while (!atEnd()) {
            QByteArrayView ignored;
            next(ignored);
        }
        return m_line;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    qsizetype m_line = 0;
};

/// Body lines each followed by CR LF. In the file they already are, except
/// where a line ended in a lone CR, so usually this is one copy of a slice.
QByteArray bodyText(QByteArrayView body)
{
    QByteArray out;
    // The 64 spare bytes cover a few lone CRs, each growing by one byte.
    out.reserve(body.size() + 64);
    qsizetype from = 0;
    while (from < body.size()) {
        const auto* cr = static_cast<const char*>(
            std::memchr(body.data() + from, '\r', size_t(body.size() - from)));
        if (!cr) {
            out.append(body.sliced(from));
            break;
        }
        const qsizetype at = cr - body.data();
        // Each CR, with or without LF after it, becomes CR LF: "a\rb\r\n" gives "a\r\nb\r\n".
        out.append(body.sliced(from, at - from)).append("\r\n");
        from = at + 1;
        if (from < body.size() && body[from] == '\n')
            ++from;
    }
    return out;
}

FileError pastEnd(LineReader& reader, const char* where)
{
    // The line reported is the file's last, counted by reading to its end.
    return {ErrorKind::InputPastEndOfFile,
            {},
            reader.totalLines(),
            QStringLiteral("The file ends %1.").arg(QLatin1String(where))};
}

} // namespace

LibraryParse parseLibrary(QByteArrayView bytes)
{
    LibraryParse result;
    LineReader reader(bytes);
    QByteArrayView line;

    // An empty file has no header and yields no records and no error.
    reader.next(line); // header line, ignored

    while (!reader.atEnd()) {
        if (!reader.next(line)) // title line, ignored
            break;
        if (!reader.next(line)) {
            result.error = pastEnd(reader, "after a title line, where a slot-number line belongs");
            return result;
        }
        // Lines after this one and before the start marker are skipped.
        const QByteArrayView numberText = line;
        const qsizetype numberLine = reader.lineNumber();

        do {
            if (!reader.next(line)) {
                result.error = pastEnd(reader, "before the start marker of a record");
                return result;
            }
        } while (line != libraryStartMarker);

        // The body starts after the start marker's terminator and ends where the end marker's line
        // begins, so it holds neither marker.
        const qsizetype bodyStart = reader.position();
        qsizetype bodyEnd = bodyStart;
        for (;;) {
            const qsizetype lineStart = reader.position();
            if (!reader.next(line)) {
                result.error = pastEnd(reader, "inside a snippet, before its end marker");
                return result;
            }
            if (line == libraryEndMarker) {
                bodyEnd = lineStart;
                break;
            }
        }

        // The number is checked only once the record's end is found, so a file cut short reports
        // that first.
        const IntConversion slot = textToInt32(numberText);
        // At most 80 bytes of the text go into a message.
        const auto quoted =
            QString::fromUtf8(numberText.first(std::min<qsizetype>(numberText.size(), 80)));
        if (slot.status == IntConversion::Status::TypeMismatch) {
            result.error = FileError{
                ErrorKind::TypeMismatch,
                {},
                numberLine,
                QStringLiteral("The slot number \"%1\" is not a whole number.").arg(quoted)};
            return result;
        }
        if (slot.status == IntConversion::Status::Overflow) {
            result.error =
                FileError{ErrorKind::Overflow,
                          {},
                          numberLine,
                          QStringLiteral("The slot number \"%1\" is too large to be a slot number.")
                              .arg(quoted)};
            return result;
        }
        // The upper bound is exclusive: first + count is already out of range.
        if (slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count) {
            result.error = FileError{
                ErrorKind::SubscriptOutOfRange,
                {},
                numberLine,
                QStringLiteral("The slot number %1 is not between 1 and 50.").arg(slot.value)};
            return result;
        }
        result.slotTable.set(slot.value, bodyText(bytes.sliced(bodyStart, bodyEnd - bodyStart)));
    }
    return result;
}

LibraryParse loadLibraryFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LibraryParse result;
        // An open failure is told apart by whether the name exists; FileNotFound carries no reason
        // text.
        const bool missing = !QFileInfo::exists(path);
        result.error = FileError{missing ? ErrorKind::FileNotFound : ErrorKind::OpenFailed, path, 0,
                                 missing ? QString() : file.errorString()};
        return result;
    }
    const QByteArray bytes = file.readAll();
    // A read error after a good open is reported as OpenFailed with the device's reason.
    if (file.error() != QFileDevice::NoError) {
        LibraryParse result;
        result.error = FileError{ErrorKind::OpenFailed, path, 0, file.errorString()};
        return result;
    }
    LibraryParse result = parseLibrary(bytes);
    if (result.error)
        result.error->path = path;
    return result;
}

} // namespace vantrel
