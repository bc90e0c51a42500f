/*
 * Answers --list, --print and --save without a window. gather loads the library's slot table and
 * then every snippet source into an Everything, reporting each source that fails and marking the
 * result incomplete; listSnippets and printSnippet both start from it. printSnippet splits its
 * argument with printTarget and tries, in order, a slot number, the exact title, a file's name as
 * --list shows it, and the title in another case, refusing when nothing or more than one snippet
 * matches. saveSnippetFrom checks the title before it reads any input, and checks whether the
 * title is taken only after the input has been read in full.
 */
#include "app/commandline/snippetcommandline.h"

#include "app/commandline/standardoutput.h"
#include "core/files/filebytes.h"
#include "core/files/filelocations.h"
#include "core/files/regularfile.h"
#include "core/library/library.h"
#include "core/snippets/snippetname.h"
#include "core/snippets/snippets.h"
#include "core/snippets/snippetstore.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vantrel {

namespace {

/// Every snippet; a source that fails is reported and the others still count.
struct Everything
{
    // Stays as it was default-constructed when the library cannot be loaded; allSnippets is still
    // given it, so the other sources are gathered anyway.
    ScriptSlots slotTable;
    SnippetList list;
    // Set to false by any reported problem; the commands still print what they found, and
    // listSnippets then turns this into exit status 1.
    bool complete = true;
};

void gather(const FileLocations& locations, Everything& all)
{
    // A library error's report may span several lines; each line is passed to report on its own.
    LibraryParse library = loadLibraryFile(locations.library);
    if (library.error) {
        for (const QString& line : library.error->report().split(QLatin1Char('\n')))
            report(line);
        all.complete = false;
    } else {
        all.slotTable = std::move(library.slotTable);
    }
    // Runs after a library failure too, so the collection's and your own snippets still count.
    all.list = allSnippets(all.slotTable, locations.collection, locations.snippets);
    for (const QString& problem : all.list.problems)
        report(problem);
    if (!all.list.problems.isEmpty())
        all.complete = false;
}

// One --list row: the source's name, a tab, the slot number for a library snippet or the file's
// name otherwise, a tab, and the title, each part quoted for the terminal; printSnippet also uses
// it to list several matches.
QString line(const Snippet& snippet)
{
    // A file's name is shown as its bytes are, not as a title decodes them.
    const QString place = snippet.source == SnippetSource::Library
                              ? QString::number(snippet.slot)
                              : terminalText(QByteArrayView(snippet.fileName));
    return sourceName(snippet.source) + QLatin1Char('\t') + place + QLatin1Char('\t') +
           terminalText(snippet.title);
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
    // A 64 KiB piece (1 << 16 bytes), left uninitialized because each read fills its start and
    // only those got bytes are written, so a file of any size needs only this much memory.
    QByteArray piece(qsizetype{1} << 16, Qt::Uninitialized);
    for (;;) {
        // read gives -1 on a failure and 0 at the end of the file, which is the only way out with
        // success.
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0) {
            report(QStringLiteral("%1 could not be read: %2").arg(shown, file.errorString()));
            return false;
        }
        if (got == 0)
            return true;
        // writeOut returns a nonzero error number on failure, which qt_error_string turns into the
        // reason shown.
        if (const int error = writeOut(QByteArrayView(piece).first(got))) {
            report(QStringLiteral("the snippet could not be written to standard output: %1")
                       .arg(qt_error_string(error)));
            return false;
        }
    }
}

} // namespace

// Problems found while gathering are reported before any line is written, and the lines that could
// be read are still listed.
int listSnippets(const FileLocations& locations)
{
    Everything all;
    gather(locations, all);
    // Written in pieces past the C library's buffer, as --print writes, so a
    // failed write is reported once, with its reason.
    QByteArray pending;
    int error = 0;
    // The error == 0 test stops the loop at the first failed write, so that failure is reported
    // once, below.
    for (std::size_t i = 0; i < all.list.snippets.size() && error == 0; ++i) {
        pending += line(all.list.snippets[i]).toUtf8() + '\n';
        // Flushes once 64 KiB are pending or at the last snippet; with no snippets the loop never
        // runs, nothing is written, and the status rests on complete alone.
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

namespace {

/// What --print's argument names: a source alone (own:, collection:,
/// library:) and the rest, a slot number, a title or a file's name.
struct PrintTarget
{
    // Set only when the argument began with a source's name and a colon.
    std::optional<SnippetSource> source;
    QString which;
    // The raw bytes after any prefix, compared with file names, which are matched as bytes rather
    // than as decoded text.
    QByteArray whichBytes;
};

// For example "own:Notes" gives the own source, which "Notes" and whichBytes "Notes"; an argument
// with no known prefix is kept whole with no source.
PrintTarget printTarget(const QByteArray& bytes)
{
    for (const SnippetSource source :
         {SnippetSource::Own, SnippetSource::Collection, SnippetSource::Library}) {
        const QByteArray prefix = sourceName(source).toUtf8() + ':';
        if (bytes.startsWith(prefix)) {
            const QByteArray rest = bytes.mid(prefix.size());
            return {source, decodeFileText(rest), rest};
        }
    }
    return {std::nullopt, decodeFileText(bytes), bytes};
}

} // namespace

int printSnippet(const FileLocations& locations, const QByteArray& whichBytes)
{
    const PrintTarget target = printTarget(whichBytes);
    const QString& which = target.which;
    // Quoted from the whole argument, prefix included, so reports show what was typed.
    const QString shown = terminalText(QByteArrayView(whichBytes));
    Everything all;
    gather(locations, all);
    bool isNumber = false;
    // A slot is meant only when the text is exactly the decimal form of a number within the slot
    // range, so "07" is looked up as a title; a source prefix other than the library's also turns
    // the slot lookup off.
    const int slot = which.toInt(&isNumber);
    const bool bySlot = isNumber && slot >= ScriptSlots::first &&
                        slot < ScriptSlots::first + ScriptSlots::count &&
                        which == QString::number(slot) &&
                        (!target.source || *target.source == SnippetSource::Library);
    const auto inSource = [&target](const Snippet& snippet) {
        return !target.source || snippet.source == *target.source;
    };
    std::vector<const Snippet*> found;
    for (const Snippet& snippet : all.list.snippets) {
        if (!inSource(snippet))
            continue;
        // By slot only a library snippet in that slot matches; otherwise titles must match
        // exactly, case included.
        if (bySlot ? snippet.source == SnippetSource::Library && snippet.slot == slot
                   : snippet.title == which)
            found.push_back(&snippet);
    }
    // Then the file's name as --list shows it, then the title in another case
    // where it names one snippet alone.
    if (found.empty() && !bySlot) {
        for (const Snippet& snippet : all.list.snippets) {
            if (inSource(snippet) && snippet.source != SnippetSource::Library &&
                snippet.fileName == target.whichBytes)
                found.push_back(&snippet);
        }
    }
    // Set once the case-insensitive pass has run; it only changes the message when that pass finds
    // more than one snippet.
    bool otherCase = false;
    if (found.empty() && !bySlot) {
        for (const Snippet& snippet : all.list.snippets) {
            if (inSource(snippet) && snippet.title.compare(which, Qt::CaseInsensitive) == 0)
                found.push_back(&snippet);
        }
        otherCase = true;
    }
    if (found.empty()) {
        report(bySlot ? QStringLiteral("no snippet in slot %1 of the library").arg(slot)
                      : QStringLiteral("no snippet is titled \"%1\" (vantrel --list lists them)")
                            .arg(shown));
        return EXIT_FAILURE;
    }
    if (found.size() > 1) {
        report(otherCase ? QStringLiteral("%1 snippets are titled \"%2\" in another case; give "
                                          "one's title exactly:")
                               .arg(found.size())
                               .arg(shown)
                         : QStringLiteral("%1 snippets are titled \"%2\"; print one by its "
                                          "slot, its file's name or own:TITLE, or rename the "
                                          "others:")
                               .arg(found.size())
                               .arg(shown));
        // Each match is listed to standard error in --list's form so the user can pick one by its
        // slot or file name.
        for (const Snippet* snippet : found)
            std::fprintf(stderr, "%s\n", line(*snippet).toUtf8().constData());
        return EXIT_FAILURE;
    }
    // A matching snippet that carries an error is reported instead of printed.
    if (!found.front()->error.isEmpty()) {
        for (const QString& text : found.front()->error.split(QLatin1Char('\n')))
            report(text);
        return EXIT_FAILURE;
    }
    const Snippet& snippet = *found.front();
    // A file's snippet is streamed from disk; a library snippet's bytes are already in memory and
    // are written at once.
    if (snippet.source != SnippetSource::Library)
        return copyOut(snippet) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (const int error = writeOut(snippet.bytes)) {
        report(QStringLiteral("the snippet could not be written to standard output: %1")
                   .arg(qt_error_string(error)));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

int saveSnippetFrom(const FileLocations& locations, const QByteArray& titleBytes,
                    const std::optional<QByteArray>& file, bool replace)
{
    const QString title = decodeFileText(titleBytes);
    const QString shownTitle = terminalText(QByteArrayView(titleBytes));
    // The title is refused before any input is read, so standard input is left unread.
    const SnippetFileName name = snippetFileName(title);
    if (!name.problem.isEmpty()) {
        report(
            QStringLiteral("\"%1\" cannot be a snippet's title: %2").arg(shownTitle, name.problem));
        return EXIT_FAILURE;
    }
    // An empty path means there is no folder for your snippets.
    if (locations.snippets.isEmpty()) {
        report(QStringLiteral("there is no folder for your snippets here"));
        return EXIT_FAILURE;
    }
    QByteArray bytes;
    if (file) {
        const RegularFileBytes read = readRegularFile(*file, QFile::decodeName(*file));
        if (read.error) {
            for (const QString& text : read.error->report().split(QLatin1Char('\n')))
                report(text);
            return EXIT_FAILURE;
        }
        // The file's bytes are copied out of the read result before they are saved.
        bytes = read.content->bytes().toByteArray();
    } else {
        QFile input;
        // Standard input is read whole into memory; the error is checked after readAll, since
        // readAll returns whatever it got.
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            report(QStringLiteral("standard input could not be read: %1").arg(input.errorString()));
            return EXIT_FAILURE;
        }
        bytes = input.readAll();
        if (input.error() != QFileDevice::NoError) {
            report(QStringLiteral("standard input could not be read: %1").arg(input.errorString()));
            return EXIT_FAILURE;
        }
    }
    // Checked only once the input is in hand; with replace the existing snippet is overwritten by
    // saveSnippet.
    if (!replace && snippetNameTaken(locations.snippets, name.name)) {
        report(
            QStringLiteral("you have a snippet titled \"%1\" already (%2); --replace replaces it")
                .arg(shownTitle, terminalText(snippetPath(locations.snippets, name.name))));
        return EXIT_FAILURE;
    }
    if (const QString problem = saveSnippet(locations.snippets, name.name, bytes);
        !problem.isEmpty()) {
        report(problem);
        return EXIT_FAILURE;
    }
    // The confirmation goes to standard output, the problems above to report.
    std::printf("saved \"%s\" as %s\n", qPrintable(terminalText(title)),
                qPrintable(terminalText(snippetPath(locations.snippets, name.name))));
    return EXIT_SUCCESS;
}

} // namespace vantrel
