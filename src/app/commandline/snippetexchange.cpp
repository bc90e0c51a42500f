/*
 * Exports snippets as JSON, to a file or standard output, or as one file a snippet in a folder,
 * and imports an editor's JSON snippet file into your own snippets folder. gatherOutgoing reads
 * every snippet in full first, and exportSnippets refuses the whole export if any source or
 * snippet failed. Both export forms refuse to overwrite an existing file unless --replace was
 * given or the file is one they accept as theirs. importSnippets reads, parses and plans every
 * file name before it saves the first snippet, then prints one line for each snippet and carries
 * on past a failed save.
 */
#include "app/commandline/snippetexchange.h"

#include "app/commandline/standardoutput.h"
#include "core/files/filebytes.h"
#include "core/files/filelocations.h"
#include "core/files/regularfile.h"
#include "core/files/savefile.h"
#include "core/library/library.h"
#include "core/snippets/editorsnippets.h"
#include "core/snippets/snippetimport.h"
#include "core/snippets/snippetname.h"
#include "core/snippets/snippets.h"
#include "core/snippets/snippetstore.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vantrel {

namespace {

/// One snippet to export, its title made unique among the others.
struct Outgoing
{
    // The snippet's title, or for a library or collection snippet whose title is taken, the title
    // with " (N)" added.
    QString title;
    QByteArray bytes;
};

/// The snippets to export; false, after a report, where one could not be read.
bool gatherOutgoing(const FileLocations& locations, bool all, std::vector<Outgoing>& out)
{
    bool complete = true;
    std::vector<Snippet> snippets;
    LibraryParse library;
    // The library's slots and the collection are read only with --all; your own snippets always
    // are.
    if (all) {
        library = loadLibraryFile(locations.library);
        if (library.error) {
            // A multi-line report is joined with ": " into one line here.
            report(library.error->report().replace(QLatin1Char('\n'), QLatin1String(": ")));
            complete = false;
        } else {
            for (Snippet& snippet : librarySnippets(library.slotTable))
                snippets.push_back(std::move(snippet));
        }
        SnippetFolder collection =
            readSnippetFolder(locations.collection, SnippetSource::Collection);
        if (!collection.problem.isEmpty()) {
            report(collection.problem);
            complete = false;
        }
        for (Snippet& snippet : collection.snippets)
            snippets.push_back(std::move(snippet));
    }
    SnippetFolder own = readSnippetFolder(locations.snippets, SnippetSource::Own);
    if (!own.problem.isEmpty()) {
        report(own.problem);
        complete = false;
    }
    for (Snippet& snippet : own.snippets)
        snippets.push_back(std::move(snippet));
    // Own titles first: theirs are kept as they are; the others' get a number.
    QSet<QString> taken;
    // Own titles are reserved before any other is placed, so a library or collection snippet never
    // takes an own title.
    for (const Snippet& snippet : snippets) {
        if (snippet.source == SnippetSource::Own)
            taken.insert(snippet.title);
    }
    for (Snippet& snippet : snippets) {
        // A snippet that carries an error is reported and left out, and complete becomes false,
        // which makes exportSnippets refuse the whole export.
        if (!snippet.error.isEmpty()) {
            report(snippet.error.replace(QLatin1Char('\n'), QLatin1String(": ")));
            complete = false;
            continue;
        }
        // Must succeed before snippet.bytes is used below; a failure skips this snippet as a
        // snippet error does.
        if (const std::optional<FileError> failure = readWholeSnippet(snippet)) {
            report(failure->report().replace(QLatin1Char('\n'), QLatin1String(": ")));
            complete = false;
            continue;
        }
        QString title = snippet.title;
        if (snippet.source != SnippetSource::Own) {
            // For example, with an own "Notes" already taken, a collection "Notes" becomes "Notes
            // (2)", or "Notes (3)" if that is taken too; each title chosen is added to taken.
            for (int n = 2; taken.contains(title); ++n)
                title = QStringLiteral("%1 (%2)").arg(snippet.title).arg(n);
            taken.insert(title);
        }
        out.push_back({title, snippet.bytes.toByteArray()});
    }
    return complete;
}

/// Whether a file at path may be replaced: none there, one Vantrel wrote
/// (same), or replacing was asked.
bool mayReplace(const QString& path, bool asked, const std::function<bool(QByteArrayView)>& ours)
{
    // With --replace, or with nothing at the path, replacing is allowed; otherwise at most the
    // file's first MiB (1 << 20 bytes) is read and judged by ours, and a file that cannot be read
    // is refused.
    if (asked || !QFileInfo::exists(path))
        return true;
    const std::optional<QByteArray> start = readRegularFilePrefix(path, qsizetype{1} << 20);
    return start && ours(*start);
}

int exportJson(const std::vector<Outgoing>& outgoing, const CommandLineRequest& request)
{
    std::vector<EditorSnippet> snippets;
    for (const Outgoing& one : outgoing)
        snippets.push_back({one.title, decodeFileText(one.bytes), {}, 0});
    const QByteArray json = editorSnippetsJson(snippets);
    // With no file the JSON goes to standard output, and nothing there is checked for replacing.
    if (!request.file) {
        if (const int error = writeOut(json)) {
            report(QStringLiteral("the snippets could not be written to standard output: %1")
                       .arg(qt_error_string(error)));
            return EXIT_FAILURE;
        }
        return EXIT_SUCCESS;
    }
    const QString path = QFile::decodeName(*request.file);
    // isExportedSnippetFile judges, from the file's start, whether it is a snippet file Vantrel
    // wrote.
    if (!mayReplace(path, request.replace, isExportedSnippetFile)) {
        report(QStringLiteral("%1 is there already and Vantrel did not write it; give another "
                              "name, or --replace to replace it")
                   .arg(path));
        return EXIT_FAILURE;
    }
    if (const QString problem = replaceFile(path, json); !problem.isEmpty()) {
        report(QStringLiteral("%1 could not be written: %2").arg(path, problem));
        return EXIT_FAILURE;
    }
    std::printf("%s\n",
                qPrintable(terminalText(
                    QStringLiteral("%1 snippets written to %2").arg(outgoing.size()).arg(path))));
    return EXIT_SUCCESS;
}

int exportFolder(const std::vector<Outgoing>& outgoing, const CommandLineRequest& request)
{
    // The folder form expects request.file to be set.
    const QString folder = QFile::decodeName(*request.file);
    // The folder is made if it is not there; a later refusal leaves it made but empty of new
    // files.
    if (!QFileInfo(folder).isDir()) {
        if (const QString reason = makeFolder(folder); !reason.isEmpty()) {
            report(QStringLiteral("the folder %1 could not be made: %2").arg(folder, reason));
            return EXIT_FAILURE;
        }
    }
    // Every name is known good, and every file there may go, before one is written.
    std::vector<QString> paths;
    QSet<QByteArray> names;
    // First pass: every name is checked and every existing file judged before anything is written,
    // so a refusal writes no file.
    for (const Outgoing& one : outgoing) {
        const SnippetFileName name = snippetFileName(one.title);
        if (!name.problem.isEmpty()) {
            report(QStringLiteral("\"%1\" cannot be a file's name: %2; nothing written")
                       .arg(one.title, name.problem));
            return EXIT_FAILURE;
        }
        names.insert(name.name);
        const QString path = snippetPath(folder, name.name);
        const QByteArray& bytes = one.bytes;
        if (!mayReplace(path, request.replace,
                        [&bytes](QByteArrayView there) { return there == bytes; })) {
            report(QStringLiteral("%1 is there already with other text; nothing written (--replace "
                                  "replaces it)")
                       .arg(path));
            return EXIT_FAILURE;
        }
        paths.push_back(path);
    }
    // Second pass; a write that fails stops it and leaves the files written before it in place.
    for (std::size_t i = 0; i < outgoing.size(); ++i) {
        if (const QString problem = replaceFile(paths[i], outgoing[i].bytes); !problem.isEmpty()) {
            report(QStringLiteral("%1 could not be written: %2").arg(paths[i], problem));
            return EXIT_FAILURE;
        }
    }
    std::printf("%s\n",
                qPrintable(terminalText(
                    QStringLiteral("%1 snippets written to %2").arg(outgoing.size()).arg(folder))));
    return EXIT_SUCCESS;
}

} // namespace

int exportSnippets(const FileLocations& locations, const CommandLineRequest& request)
{
    std::vector<Outgoing> outgoing;
    if (!gatherOutgoing(locations, request.all, outgoing)) {
        report(QStringLiteral("nothing exported: a snippet could not be read"));
        return EXIT_FAILURE;
    }
    // Any format other than "folder" is written as JSON.
    return request.format == QLatin1String("folder") ? exportFolder(outgoing, request)
                                                     : exportJson(outgoing, request);
}

int importSnippets(const FileLocations& locations, const CommandLineRequest& request)
{
    // Import expects request.file to be set.
    const QByteArray& name = *request.file;
    const QString path = QFile::decodeName(name);
    const QString shown = terminalText(name);
    QFile file;
    if (const std::optional<FileError> failure = openRegularFile(name, path, file)) {
        report(
            QStringLiteral("%1: %2%3")
                .arg(shown, errorDescription(failure->kind),
                     failure->cause.isEmpty() ? QString() : QStringLiteral(": ") + failure->cause));
        return EXIT_FAILURE;
    }
    // The size is checked before reading; >> 20 shows whole MiB rounded down, so 5,500,000 bytes
    // shows as 5.
    if (file.size() > editorSnippetFileLimit) {
        report(QStringLiteral("%1: too large for a snippet file (%2 MB; at most %3 MB); nothing "
                              "imported")
                   .arg(shown)
                   .arg(file.size() >> 20)
                   .arg(editorSnippetFileLimit >> 20));
        return EXIT_FAILURE;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        report(QStringLiteral("%1 could not be read: %2").arg(shown, file.errorString()));
        return EXIT_FAILURE;
    }
    const EditorSnippetRead read = readEditorSnippets(bytes);
    if (read.error) {
        report(QStringLiteral("%1:%2; nothing imported").arg(shown, *read.error));
        return EXIT_FAILURE;
    }
    // Checked after parsing, so a file that cannot be read or parsed is reported first.
    if (locations.snippets.isEmpty()) {
        report(QStringLiteral("there is no folder for your snippets here; nothing imported"));
        return EXIT_FAILURE;
    }
    // Every title checked before one is saved: all or nothing.
    const SnippetImport plan = planSnippetImport(read.snippets);
    if (!plan.problem.isEmpty()) {
        report(QStringLiteral("%1:%2: %3; nothing imported")
                   .arg(shown)
                   .arg(plan.problemLine)
                   .arg(terminalText(plan.problem)));
        return EXIT_FAILURE;
    }
    const std::vector<QByteArray>& fileNames = plan.fileNames;
    int status = EXIT_SUCCESS;
    // fileNames[i] is the planned name for read.snippets[i].
    for (std::size_t i = 0; i < read.snippets.size(); ++i) {
        const EditorSnippet& snippet = read.snippets[i];
        const QString where = QStringLiteral("%1:%2: \"%3\": ")
                                  .arg(shown)
                                  .arg(snippet.line)
                                  .arg(terminalText(snippet.title));
        const bool taken = snippetNameTaken(locations.snippets, fileNames[i]);
        QString outcome;
        // Keeping an existing snippet leaves the exit status unchanged; only a failed save makes
        // it 1.
        if (taken && !request.replace) {
            outcome = QStringLiteral("kept yours: you have a snippet of this title (--replace "
                                     "replaces it)");
        } else if (const QString problem =
                       saveSnippet(locations.snippets, fileNames[i], snippet.text.toUtf8());
                   !problem.isEmpty()) {
            outcome = QStringLiteral("not saved: ") + terminalText(problem);
            // The loop goes on, so later snippets are still saved and each gets its own line.
            status = EXIT_FAILURE;
        } else {
            outcome = (taken ? QStringLiteral("replaced ") : QStringLiteral("saved as ")) +
                      terminalText(snippetPath(locations.snippets, fileNames[i]));
        }
        // The editor's variables are named so the user knows they were saved as written.
        if (!snippet.variables.isEmpty())
            outcome += QStringLiteral("; the editor's variables kept as written: $") +
                       terminalText(snippet.variables.join(QStringLiteral(", $")));
        std::printf("%s\n", qPrintable(where + outcome));
    }
    return status;
}

} // namespace vantrel
