#include "engines/node/scriptcheck.h"

#include "core/files/chunkedlinereader.h"
#include "core/files/filebytes.h"
#include "core/files/linereader.h"
#include "core/files/regularfile.h"
#include "core/library/library.h"
#include "core/library/slotnumber.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"

#include <QFile>

#include <array>
#include <new>
#include <optional>

namespace vantrel {

namespace {

/// Lines and columns (from 0) of offsets in a library body, whose lines end
/// as the file's do: at CR LF or a lone CR; or in a page, whose lines end at
/// LF too, as an editor and the engine count them. Offsets asked in
/// ascending order cost one pass over the body in all.
class BodyPositions
{
public:
    explicit BodyPositions(QStringView body, bool lineFeeds = false)
        : m_body(body), m_lineFeeds(lineFeeds)
    {
    }

    std::pair<qsizetype, qsizetype> at(qsizetype offset)
    {
        if (offset < m_asked)
            *this = BodyPositions(m_body, m_lineFeeds);
        m_asked = offset;
        for (; m_next < offset && m_next < m_body.size(); ++m_next) {
            if (m_lineFeeds && m_body[m_next] == u'\n') {
                ++m_line;
                m_lineStart = m_next + 1;
                continue;
            }
            if (m_body[m_next] != u'\r')
                continue;
            if (m_next + 1 < m_body.size() && m_body[m_next + 1] == u'\n')
                ++m_next;
            ++m_line;
            m_lineStart = m_next + 1;
        }
        return {m_line, offset - m_lineStart};
    }

private:
    QStringView m_body;
    bool m_lineFeeds = false;
    qsizetype m_asked = 0;
    qsizetype m_next = 0;
    qsizetype m_line = 0;
    qsizetype m_lineStart = 0;
};

/// Where a slot's winning body lies in a library.
struct SlotSpan
{
    int slot = 0;
    qsizetype firstLine = 0;
    qint64 offset = 0;
    qint64 size = 0;
};

/// The spans of every slot a library's well-formed records fill, the last
/// record for a slot winning, in slot order; records the loader would stop
/// at are left out. Reader is a LineReader or a ChunkedLineReader.
template <class Reader> std::vector<SlotSpan> slotSpans(Reader& reader)
{
    std::array<std::optional<SlotSpan>, ScriptSlots::count> found;
    QByteArrayView line;
    reader.next(line); // header line
    while (reader.next(line)) {
        if (!reader.next(line))
            break;
        // Read at once: a chunked reader's line does not outlive the next one.
        const IntConversion slot = textToInt32(line);
        bool opened = false;
        while (!opened && reader.next(line))
            opened = line == libraryStartMarker;
        if (!opened)
            break;
        const qint64 start = reader.position();
        const qsizetype firstLine = reader.lineNumber() + 1;
        qint64 end = start;
        bool closed = false;
        while (!closed && reader.next(line)) {
            closed = line == libraryEndMarker;
            if (!closed)
                end = reader.position();
        }
        if (!closed)
            break;
        if (slot.status != IntConversion::Status::Ok || slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count)
            continue;
        found[std::size_t(slot.value - ScriptSlots::first)] =
            SlotSpan{slot.value, firstLine, start, end - start};
    }
    std::vector<SlotSpan> spans;
    for (const std::optional<SlotSpan>& span : found) {
        if (span)
            spans.push_back(*span);
    }
    return spans;
}

/// Checks one body's scripts into check; false when the engine cannot run at
/// all. A page's body (slot 0) counts LF as a line end too.
bool checkSlotScripts(const SlotBody& body, ScriptEngine& engine,
                      const std::function<void(const ScriptFault&)>& sink,
                      LibraryScriptCheck& check)
{
    const QString text = decodeFileText(body.bytes);
    const std::vector<ScriptPiece> pieces = findScripts(text);
    if (pieces.empty())
        return true;
    const ScriptCheckReply reply = engine.checkNow(pieces);
    if (!reply.results || reply.results->size() != pieces.size()) {
        check.notChecked = engine.unavailableReason();
        if (!check.notChecked.isEmpty())
            return false;
        check.unfinished.push_back(
            {body.slot, reply.failure.isEmpty() ? ScriptEngine::malformedAnswer() : reply.failure});
        return true;
    }
    BodyPositions positions(text, body.slot == 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::optional<ScriptError>& error = (*reply.results)[i];
        if (!error)
            continue;
        const auto [line, column] = positions.at(pageOffsetOf(pieces[i], *error));
        ++check.errors;
        // Where the engine knew only the line, so do we.
        sink(
            {body.slot, body.firstLine + line, error->column < 0 ? 0 : column + 1, error->message});
    }
    return true;
}

} // namespace

std::vector<SlotBody> librarySlotBodies(QByteArrayView bytes)
{
    LineReader reader(bytes);
    std::vector<SlotBody> bodies;
    for (const SlotSpan& span : slotSpans(reader))
        bodies.push_back({span.slot, span.firstLine, bytes.sliced(span.offset, span.size)});
    return bodies;
}

qsizetype pageOffsetOf(const ScriptPiece& piece, const ScriptError& error)
{
    // Without a column, the line's start: only the line is known, and a
    // place further on could look like the error's.
    if (error.column < 0)
        return piece.pageOffset(offsetOfPosition(piece.text, error.line, 0));
    qsizetype offset = offsetOfPosition(piece.text, error.line, error.column);
    if (error.length == 0)
        offset = visibleErrorOffset(piece.text, offset);
    return piece.pageOffset(offset);
}

LibraryScriptCheck checkLibraryScripts(QByteArrayView bytes, ScriptEngine& engine,
                                       const std::function<void(const ScriptFault&)>& sink)
{
    LibraryScriptCheck check;
    check.notChecked = engine.unavailableReason();
    if (!check.notChecked.isEmpty())
        return check;
    for (const SlotBody& body : librarySlotBodies(bytes)) {
        if (!checkSlotScripts(body, engine, sink, check))
            break;
    }
    return check;
}

QString scriptFaultLine(const QString& path, const ScriptFault& fault)
{
    // Each in one pass, so that a "%1" in the path or message stays as it is.
    QString where = path + QLatin1Char(':') + QString::number(fault.line);
    if (fault.column > 0)
        where += QLatin1Char(':') + QString::number(fault.column);
    if (fault.slot == 0)
        return terminalText(QStringLiteral("%1: error: %2").arg(where, fault.message));
    return terminalText(QStringLiteral("%1: slot %2: error: %3")
                            .arg(where, QString::number(fault.slot), fault.message));
}

namespace {

/// The file's slots checked one at a time, so memory follows the largest
/// slot rather than the file; throws std::bad_alloc when a slot does not fit.
/// A failed read ends the check with the system's reason in readError.
LibraryScriptCheck checkFileSlots(QFile& file, ScriptEngine& engine,
                                  const std::function<void(const ScriptFault&)>& sink,
                                  QString& readError)
{
    LibraryScriptCheck check;
    ChunkedLineReader reader(file);
    const std::vector<SlotSpan> spans = slotSpans(reader);
    if (!reader.error().isEmpty()) {
        readError = reader.error();
        return check;
    }
    QByteArray bytes;
    for (const SlotSpan& span : spans) {
        // Asked of the system first: some allocators end the process on a
        // failed allocation instead of reporting it.
        if (span.size > bytes.capacity() && !addressSpaceFor(qsizetype(span.size)))
            throw std::bad_alloc();
        bytes.resize(qsizetype(span.size));
        if (!file.seek(span.offset) || file.read(bytes.data(), span.size) != span.size) {
            readError = file.errorString();
            return check;
        }
        if (!checkSlotScripts({span.slot, span.firstLine, bytes}, engine, sink, check))
            break;
    }
    return check;
}

} // namespace

ScriptStage checkLibraryFileScripts(const QByteArray& name, const QString& checker,
                                    const std::function<void(const QString&)>& printError,
                                    const std::function<void(const QString&)>& printNote)
{
    const QString path = QFile::decodeName(name);
    const QString shownPath = terminalText(name);
    ScriptStage stage;
    ScriptEngine engine(ScriptEngine::findProgram(), checker);
    if (const QString reason = engine.unavailableReason(); !reason.isEmpty()) {
        printNote(QStringLiteral("scripts not checked: ") + terminalText(reason));
        return stage;
    }
    const auto notChecked = [&](const QString& cause) {
        printNote(
            QStringLiteral("%1: scripts not checked: %2").arg(shownPath, terminalText(cause)));
    };
    QFile file;
    if (const std::optional<FileError> failure = openRegularFile(name, path, file)) {
        const QString description = errorDescription(failure->kind);
        notChecked(failure->cause.isEmpty() ? description
                                            : description + QStringLiteral(": ") + failure->cause);
        return stage;
    }
    LibraryScriptCheck check;
    QString readError;
    try {
        check = checkFileSlots(
            file, engine,
            [&](const ScriptFault& fault) {
                ++stage.errors;
                stage.places.emplace(fault.slot, fault.line);
                printError(scriptFaultLine(shownPath, fault));
            },
            readError);
    } catch (const std::bad_alloc&) {
        // As the format check reports a file too large for memory.
        printError(
            QStringLiteral("%1: %2").arg(shownPath, errorDescription(ErrorKind::OutOfMemory)));
        stage.outOfMemory = true;
        return stage;
    }
    for (const UnfinishedSlot& slot : check.unfinished)
        printNote(QStringLiteral("%1: slot %2: scripts not checked: %3")
                      .arg(shownPath, QString::number(slot.slot), terminalText(slot.reason)));
    if (!readError.isEmpty()) {
        notChecked(readError);
        return stage;
    }
    if (!check.notChecked.isEmpty()) {
        printNote(QStringLiteral("scripts not checked: ") + terminalText(check.notChecked));
        return stage;
    }
    stage.checkedAll = check.unfinished.empty();
    return stage;
}

} // namespace vantrel

namespace vantrel {

PageScriptStage checkPageFileScripts(const std::vector<QByteArray>& names, const QString& checker,
                                     const std::function<void(const QString&)>& printError,
                                     const std::function<void(const QString&)>& printNote)
{
    PageScriptStage stage;
    if (names.empty()) {
        stage.checkedAll = true;
        return stage;
    }
    ScriptEngine engine(ScriptEngine::findProgram(), checker);
    if (const QString reason = engine.unavailableReason(); !reason.isEmpty()) {
        printNote(QStringLiteral("scripts not checked: ") + terminalText(reason));
        return stage;
    }
    bool all = true;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const QString shownPath = terminalText(names[index]);
        // The page's read faults were printed by the check of its file.
        const RegularFileBytes read =
            readRegularFile(names[index], QFile::decodeName(names[index]));
        if (read.error) {
            all = false;
            continue;
        }
        LibraryScriptCheck check;
        const bool ran = checkSlotScripts(
            {0, 1, read.content->bytes()}, engine,
            [&](const ScriptFault& fault) {
                ++stage.errors;
                stage.places.emplace(index, int(fault.line));
                printError(scriptFaultLine(shownPath, fault));
            },
            check);
        for (const UnfinishedSlot& slot : check.unfinished) {
            all = false;
            printNote(QStringLiteral("%1: scripts not checked: %2")
                          .arg(shownPath, terminalText(slot.reason)));
        }
        if (!ran) {
            printNote(QStringLiteral("scripts not checked: ") + terminalText(check.notChecked));
            return stage;
        }
    }
    stage.checkedAll = all;
    return stage;
}

} // namespace vantrel
