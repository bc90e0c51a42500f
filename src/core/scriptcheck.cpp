/*
 * Checks the scripts in a library file's slots and reports each error at its place in the file.
 * librarySlotBodies cuts the file into slot bodies. Each body is decoded, split into script pieces
 * by findScripts and sent to the engine in one checkNow call. An error's position in its piece is
 * turned into an offset in the body by pageOffsetOf, then into a body line and column by
 * bodyPosition, and then into a file line by adding the body's first line. checkLibraryFileScripts
 * prints what the sink gets and the slots left unchecked.
 */
#include "scriptcheck.h"

#include "filebytes.h"
#include "library.h"
#include "linereader.h"
#include "numbertext.h"
#include "regularfile.h"
#include "terminaltext.h"
#include "textdecoding.h"

#include <array>
#include <optional>

namespace vantrel {

namespace {

/// The line (from 0) and column (from 0) of offset in a library body, whose
/// lines end as the file's do: at CR LF or a lone CR.
std::pair<qsizetype, qsizetype> bodyPosition(QStringView body, qsizetype offset)
{
    qsizetype line = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset && i < body.size(); ++i) {
        if (body[i] != u'\r')
            continue;
        if (i + 1 < body.size() && body[i + 1] == u'\n')
            ++i;
        ++line;
        lineStart = i + 1;
    }
    return {line, offset - lineStart};
}

} // namespace

std::vector<SlotBody> librarySlotBodies(QByteArrayView bytes)
{
    // Indexed by slot minus ScriptSlots::first, so a later body for the same slot replaces an
    // earlier one, and the result comes out in slot order.
    std::array<std::optional<SlotBody>, ScriptSlots::count> found;
    LineReader reader(bytes);
    QByteArrayView line;
    reader.next(line); // header line
    // Each record starts with a line that is passed over, followed by the line with the slot
    // number.
    while (reader.next(line)) {
        if (!reader.next(line))
            break;
        const QByteArrayView numberText = line;
        bool opened = false;
        while (!opened && reader.next(line))
            opened = line == libraryStartMarker;
        // A missing start or end marker ends the whole scan; the bodies found before it are still
        // returned.
        if (!opened)
            break;
        const qsizetype start = reader.position();
        const qsizetype firstLine = reader.lineNumber() + 1;
        qsizetype end = start;
        bool closed = false;
        while (!closed && reader.next(line)) {
            closed = line == libraryEndMarker;
            // end moves only past body lines, so the end marker is not part of the body; a body
            // with no lines is empty.
            if (!closed)
                end = reader.position();
        }
        if (!closed)
            break;
        const IntConversion slot = textToInt32(numberText);
        // A slot number that does not parse or lies outside the slot range drops its body but not
        // the scan.
        if (slot.status != IntConversion::Status::Ok || slot.value < ScriptSlots::first ||
            slot.value >= ScriptSlots::first + ScriptSlots::count)
            continue;
        found[std::size_t(slot.value - ScriptSlots::first)] =
            SlotBody{slot.value, firstLine, bytes.sliced(start, end - start)};
    }
    std::vector<SlotBody> bodies;
    for (const std::optional<SlotBody>& body : found) {
        if (body)
            bodies.push_back(*body);
    }
    return bodies;
}

qsizetype pageOffsetOf(const ScriptPiece& piece, const ScriptError& error)
{
    // Without a column, the line's start: only the line is known, and a
    // place further on could look like the error's.
    if (error.column < 0)
        return piece.pageOffset(offsetOfPosition(piece.text, error.line, 0));
    qsizetype offset = offsetOfPosition(piece.text, error.line, error.column);
    // Only a zero-length error's offset goes through visibleErrorOffset; an error with a length
    // keeps the engine's own place.
    if (error.length == 0)
        offset = visibleErrorOffset(piece.text, offset);
    return piece.pageOffset(offset);
}

LibraryScriptCheck checkLibraryScripts(QByteArrayView bytes, ScriptEngine& engine,
                                       const std::function<void(const ScriptFault&)>& sink)
{
    LibraryScriptCheck check;
    // An engine that cannot run leaves every slot unchecked, and the reason is returned at once.
    check.notChecked = engine.unavailableReason();
    if (!check.notChecked.isEmpty())
        return check;
    for (const SlotBody& body : librarySlotBodies(bytes)) {
        const QString text = decodeFileText(body.bytes);
        const std::vector<ScriptPiece> pieces = findScripts(text);
        if (pieces.empty())
            continue;
        const ScriptCheckReply reply = engine.checkNow(pieces);
        // A missing reply, or one with a different number of results, cannot be matched to the
        // pieces.
        if (!reply.results || reply.results->size() != pieces.size()) {
            // The engine is asked again whether it can run: if it cannot, the whole check stops
            // there; otherwise only this slot is noted as unfinished.
            check.notChecked = engine.unavailableReason();
            if (!check.notChecked.isEmpty())
                return check;
            check.unfinished.push_back({body.slot, reply.failure.isEmpty()
                                                       ? ScriptEngine::malformedAnswer()
                                                       : reply.failure});
            continue;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::optional<ScriptError>& error = (*reply.results)[i];
            if (!error)
                continue;
            const auto [line, column] = bodyPosition(text, pageOffsetOf(pieces[i], *error));
            ++check.errors;
            // Where the engine knew only the line, so do we.
            sink({body.slot, body.firstLine + line, error->column < 0 ? 0 : column + 1,
                  error->message});
        }
    }
    return check;
}

QString scriptFaultLine(const QString& path, const ScriptFault& fault)
{
    // Each in one pass, so that a "%1" in the path or message stays as it is.
    QString where = path + QLatin1Char(':') + QString::number(fault.line);
    // A column of 0 means the engine gave only the line, so "path:12: slot 3: message" leaves the
    // column out.
    if (fault.column > 0)
        where += QLatin1Char(':') + QString::number(fault.column);
    return terminalText(
        QStringLiteral("%1: slot %2: %3").arg(where, QString::number(fault.slot), fault.message));
}

// Returns the number of script errors. Notes about unchecked slots are printed but not counted.
int checkLibraryFileScripts(const QString& path, const QString& checker,
                            const std::function<void(const QString&)>& printError,
                            const std::function<void(const QString&)>& printNote)
{
    // The format check has reported a file that cannot be read.
    const RegularFileBytes read = readRegularFile(path);
    if (read.error)
        return 0;
    // A new engine for each call, found through ScriptEngine::findProgram and given checker.
    ScriptEngine engine(ScriptEngine::findProgram(), checker);
    const LibraryScriptCheck check =
        checkLibraryScripts(read.content->bytes(), engine, [&](const ScriptFault& fault) {
            printError(scriptFaultLine(path, fault));
        });
    // Errors are printed by the sink while the check runs, so these notes follow every error.
    for (const UnfinishedSlot& slot : check.unfinished)
        printNote(terminalText(QStringLiteral("%1: slot %2: scripts not checked: %3")
                                   .arg(path, QString::number(slot.slot), slot.reason)));
    if (!check.notChecked.isEmpty())
        printNote(terminalText(QStringLiteral("scripts not checked: ") + check.notChecked));
    return check.errors;
}

} // namespace vantrel
