/*
 * Answers the --list and --print commands from every snippet source. gather loads the library's
 * slot table and then the snippets of all sources. It reports each problem and marks the result
 * incomplete without stopping. listSnippets prints one tab-separated line a snippet, and
 * printSnippet picks a single snippet by library slot or title and writes its exact bytes.
 */
#include "snippetcommandline.h"

#include "filelocations.h"
#include "library.h"
#include "snippets.h"
#include "terminaltext.h"

#include <cstdio>
#include <cstdlib>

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
    // A library that fails to load leaves slotTable empty, yet the other sources are still
    // gathered.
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
    return sourceName(snippet.source) + QLatin1Char('\t') + terminalText(snippet.place()) +
           QLatin1Char('\t') + terminalText(snippet.title);
}

} // namespace

int listSnippets(const FileLocations& locations)
{
    Everything all;
    gather(locations, all);
    for (const Snippet& snippet : all.list.snippets)
        std::printf("%s\n", line(snippet).toUtf8().constData());
    // stdout is flushed before the status is chosen, so a failed write or an incomplete source
    // both give EXIT_FAILURE.
    return std::fflush(stdout) == 0 && all.complete ? EXIT_SUCCESS : EXIT_FAILURE;
}

int printSnippet(const FileLocations& locations, const QString& which)
{
    Everything all;
    gather(locations, all);
    bool isNumber = false;
    const int slot = which.toInt(&isNumber);
    // which counts as a slot only if it is a whole number in range that reads back unchanged, so
    // "07" or "+7" is matched as a title instead.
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
                            .arg(which));
        return EXIT_FAILURE;
    }
    // A shared title is refused rather than printing the first match, and each match is listed on
    // standard error.
    if (found.size() > 1) {
        report(QStringLiteral("%1 snippets are titled \"%2\"; print one by its slot or rename "
                              "the others:")
                   .arg(found.size())
                   .arg(which));
        for (const Snippet* snippet : found)
            std::fprintf(stderr, "%s\n", line(*snippet).toUtf8().constData());
        return EXIT_FAILURE;
    }
    // A snippet that was found but carries an error text is not printed; its error is reported
    // line by line.
    if (!found.front()->error.isEmpty()) {
        for (const QString& text : found.front()->error.split(QLatin1Char('\n')))
            report(text);
        return EXIT_FAILURE;
    }
    const QByteArrayView bytes = found.front()->bytes;
    if (std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0) {
        report(QStringLiteral("the snippet could not be written to standard output"));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace vantrel
