#include "core/library/library.h"

#include "core/files/filebytes.h"
#include "core/files/linereader.h"
#include "core/files/regularfile.h"
#include "core/library/slotnumber.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vantrel {

namespace {

/// Where the last record for a slot keeps its body in the file.
struct BodySpan
{
    qsizetype start = -1; ///< -1: no record names the slot
    qsizetype end = 0;
    bool hasLoneCr = false;
    QByteArrayView title;
};

/// Body lines each followed by CR LF, for a body in which some line ended in
/// a lone CR; every other body is one copy of its bytes.
QByteArray bodyWithCrLf(QByteArrayView body)
{
    QByteArray out;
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
        out.append(body.sliced(from, at - from)).append("\r\n");
        from = at + 1;
        if (from < body.size() && body[from] == '\n')
            ++from;
    }
    return out;
}

/// A body this large is shown from the file's buffer rather than copied: a
/// fresh copy costs a page fault per 4 KiB, more than reading the file did.
constexpr qsizetype sharedBodySize = qsizetype{1} << 20;

FileError pastEnd(LineReader& reader, const char* where)
{
    return {ErrorKind::InputPastEndOfFile,
            {},
            reader.totalLines(),
            QStringLiteral("The file ends %1.").arg(QLatin1String(where))};
}

/// Parses bytes; when they are a file's, large bodies stay in its buffer.
LibraryParse parseBytes(QByteArrayView bytes, const std::shared_ptr<FileBytes>& file)
{
    LibraryParse result;
    LineReader reader(bytes);
    QByteArrayView line;
    // Bodies are copied once, after the whole file has been read, and only
    // for the last record of each slot.
    std::array<BodySpan, ScriptSlots::count> bodies;

    reader.next(line); // header line, ignored

    while (!reader.atEnd()) {
        if (!reader.next(line)) // title line: kept beside the slot, never in it
            break;
        const QByteArrayView title = line;
        if (!reader.next(line)) {
            result.error = pastEnd(reader, "after a title line, where a slot-number line belongs");
            return result;
        }
        const QByteArrayView numberText = line;
        const qsizetype numberLine = reader.lineNumber();

        do {
            if (!reader.next(line)) {
                result.error = pastEnd(reader, "before the start marker of a record");
                return result;
            }
        } while (line != libraryStartMarker);

        BodySpan body{reader.position(), reader.position(), false, title};
        const qsizetype loneCrsBefore = reader.loneCrCount();
        for (;;) {
            const qsizetype lineStart = reader.position();
            const qsizetype loneCrs = reader.loneCrCount();
            if (!reader.next(line)) {
                result.error = pastEnd(reader, "inside a snippet, before its end marker");
                return result;
            }
            if (line == libraryEndMarker) {
                body.end = lineStart;
                body.hasLoneCr = loneCrs != loneCrsBefore;
                break;
            }
        }

        const IntConversion slot = textToInt32(numberText);
        if (slot.status != IntConversion::Status::Ok || slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count) {
            result.error = badSlotNumberError(slot, numberText, numberLine);
            return result;
        }
        bodies[std::size_t(slot.value - ScriptSlots::first)] = body;
    }

    std::vector<QByteArrayView> shared;
    for (int n = 0; n < ScriptSlots::count; ++n) {
        const BodySpan& body = bodies[std::size_t(n)];
        if (body.start < 0)
            continue;
        const QByteArrayView text = bytes.sliced(body.start, body.end - body.start);
        result.slotTable.setTitle(
            ScriptSlots::first + n,
            body.title.first(std::min(body.title.size(), ScriptSlots::titleLimit)).toByteArray());
        if (body.hasLoneCr) {
            result.slotTable.set(ScriptSlots::first + n, bodyWithCrLf(text));
        } else if (file && file->releasable() && text.size() >= sharedBodySize) {
            result.slotTable.share(ScriptSlots::first + n, file, text);
            shared.push_back(text);
        } else {
            result.slotTable.set(ScriptSlots::first + n, text.toByteArray());
        }
    }
    if (!shared.empty())
        file->keepOnly(std::move(shared));
    return result;
}

} // namespace

FileError badSlotNumberError(const IntConversion& slot, QByteArrayView text, qsizetype line)
{
    const auto quoted = decodeFileText(text.first(std::min<qsizetype>(text.size(), 80)));
    switch (slot.status) {
    case IntConversion::Status::TypeMismatch:
        return {ErrorKind::TypeMismatch,
                {},
                line,
                QStringLiteral("The slot number \"%1\" is not a whole number.").arg(quoted)};
    case IntConversion::Status::Overflow:
        return {
            ErrorKind::Overflow,
            {},
            line,
            QStringLiteral("The slot number \"%1\" is too large to be a slot number.").arg(quoted)};
    case IntConversion::Status::Ok:
        break;
    }
    return {ErrorKind::SubscriptOutOfRange,
            {},
            line,
            QStringLiteral("The slot number \"%1\" is not between 1 and 50.").arg(quoted)};
}

QByteArray ScriptSlots::bytes(int n) const
{
    const std::size_t i = index(n);
    if (m_views[i].data() == m_owned[i].constData())
        return m_owned[i];
    return m_views[i].toByteArray();
}

void ScriptSlots::set(int n, QByteArray bytes)
{
    const std::size_t i = index(n);
    m_owned[i] = std::move(bytes);
    m_views[i] = m_owned[i];
}

void ScriptSlots::setTitle(int n, QByteArray title)
{
    m_titles[index(n)] = std::move(title);
    m_filled[index(n)] = true;
}

void ScriptSlots::share(int n, std::shared_ptr<const void> buffer, QByteArrayView bytes)
{
    const std::size_t i = index(n);
    m_owned[i].clear();
    m_views[i] = bytes;
    m_buffer = std::move(buffer);
}

LibraryParse parseLibrary(QByteArrayView bytes)
{
    return parseBytes(bytes, nullptr);
}

LibraryParse loadLibraryFile(const QString& path)
{
    RegularFileBytes read = readRegularFile(path);
    LibraryParse result;
    if (read.error) {
        result.error = std::move(read.error);
        return result;
    }
    try {
        result = parseBytes(read.content->bytes(), read.content);
    } catch (const std::bad_alloc&) {
        // The snippets' copies did not fit beside the file's bytes.
        result = LibraryParse{};
        result.error = outOfMemory(path);
        return result;
    }
    if (result.error)
        result.error->path = path;
    return result;
}

} // namespace vantrel
