#include "app/commandline/snippetcommandline.h"

#include "core/files/filelocations.h"
#include "core/files/regularfile.h"
#include "core/library/library.h"
#include "core/snippets/snippets.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vantrel {

namespace {

void report(const QString& text)
{
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(terminalText(text)));
}

/// Every snippet; a source that fails is reported and the others still count.
struct Everything
{
    ScriptSlots slotTable;
    SnippetList list;
    bool complete = true;
};

void gather(const FileLocations& locations, Everything& all)
{
    LibraryParse library = loadLibraryFile(locations.library);
    if (library.error) {
        for (const QString& line : library.error->report().split(QLatin1Char('\n')))
            report(line);
        all.complete = false;
    } else {
        all.slotTable = std::move(library.slotTable);
    }
    all.list = allSnippets(all.slotTable, locations.collection, locations.snippets);
    for (const QString& problem : all.list.problems)
        report(problem);
    if (!all.list.problems.isEmpty())
        all.complete = false;
}

QString line(const Snippet& snippet)
{
    // A file's name is shown as its bytes are, not as a title decodes them.
    const QString place = snippet.source == SnippetSource::Library
                              ? QString::number(snippet.slot)
                              : terminalText(QByteArrayView(snippet.fileName));
    return sourceName(snippet.source) + QLatin1Char('\t') + place + QLatin1Char('\t') +
           terminalText(snippet.title);
}

/// Writes all of bytes to standard output, past the C library's buffer,
/// which is never used here: a failure is reported once, with its reason.
/// @return 0, or the system's reason for the failed write
int writeOut(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes = bytes.sliced(written);
    }
    return 0;
}

/// Copies a file's snippet to standard output a piece at a time.
/// @return false, after a report, when it could not be read or written
bool copyOut(const Snippet& snippet)
{
    QFile file;
    const QString shown = snippet.shownPath();
    std::optional<FileError> failure = openRegularFile(snippet.path, shown, file);
    if (failure) {
        for (const QString& text : failure->report().split(QLatin1Char('\n')))
            report(text);
        return false;
    }
    QByteArray piece(qsizetype{1} << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0) {
            report(QStringLiteral("%1 could not be read: %2").arg(shown, file.errorString()));
            return false;
        }
        if (got == 0)
            return true;
        if (const int error = writeOut(QByteArrayView(piece).first(got))) {
            report(QStringLiteral("the snippet could not be written to standard output: %1")
                       .arg(qt_error_string(error)));
            return false;
        }
    }
}

} // namespace

int listSnippets(const FileLocations& locations)
{
    Everything all;
    gather(locations, all);
    // Written in pieces past the C library's buffer, as --print writes, so a
    // failed write is reported once, with its reason.
    QByteArray pending;
    int error = 0;
    for (std::size_t i = 0; i < all.list.snippets.size() && error == 0; ++i) {
        pending += line(all.list.snippets[i]).toUtf8() + '\n';
        if (pending.size() >= (qsizetype{1} << 16) || i + 1 == all.list.snippets.size()) {
            error = writeOut(pending);
            pending.clear();
        }
    }
    if (error != 0) {
        report(QStringLiteral("the list could not be written to standard output: %1")
                   .arg(qt_error_string(error)));
        return EXIT_FAILURE;
    }
    return all.complete ? EXIT_SUCCESS : EXIT_FAILURE;
}

int printSnippet(const FileLocations& locations, const QByteArray& whichBytes)
{
    const QString which = decodeFileText(whichBytes);
    const QString shown = terminalText(QByteArrayView(whichBytes));
    Everything all;
    gather(locations, all);
    bool isNumber = false;
    const int slot = which.toInt(&isNumber);
    const bool bySlot = isNumber && slot >= ScriptSlots::first &&
                        slot < ScriptSlots::first + ScriptSlots::count &&
                        which == QString::number(slot);
    std::vector<const Snippet*> found;
    for (const Snippet& snippet : all.list.snippets) {
        if (bySlot ? snippet.source == SnippetSource::Library && snippet.slot == slot
                   : snippet.title == which)
            found.push_back(&snippet);
    }
    if (found.empty()) {
        report(bySlot ? QStringLiteral("no snippet in slot %1 of the library").arg(slot)
                      : QStringLiteral("no snippet is titled \"%1\" (vantrel --list lists them)")
                            .arg(shown));
        return EXIT_FAILURE;
    }
    if (found.size() > 1) {
        report(QStringLiteral("%1 snippets are titled \"%2\"; print one by its slot or rename "
                              "the others:")
                   .arg(found.size())
                   .arg(shown));
        for (const Snippet* snippet : found)
            std::fprintf(stderr, "%s\n", line(*snippet).toUtf8().constData());
        return EXIT_FAILURE;
    }
    if (!found.front()->error.isEmpty()) {
        for (const QString& text : found.front()->error.split(QLatin1Char('\n')))
            report(text);
        return EXIT_FAILURE;
    }
    const Snippet& snippet = *found.front();
    if (snippet.source != SnippetSource::Library)
        return copyOut(snippet) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (const int error = writeOut(snippet.bytes)) {
        report(QStringLiteral("the snippet could not be written to standard output: %1")
                   .arg(qt_error_string(error)));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace vantrel
