/*
 * Gathers snippets from three sources: the library's filled slots, a shipped collection folder and
 * the user's own folder. readSnippetFolder lists a folder with the POSIX directory calls, skips
 * subfolders and save temporaries, reads each file through readSnippetFile and sorts the result.
 * allSnippets puts the library's snippets first, then each folder's, and collects the folders'
 * problems. A file snippet's bytes live as long as the storage handle it holds, while library
 * snippets view the slot table directly.
 */
#include "snippets.h"

#include "filebytes.h"
#include "library.h"
#include "regularfile.h"
#include "snippetname.h"
#include "textdecoding.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace vantrel {

QString sourceName(SnippetSource source)
{
    switch (source) {
    case SnippetSource::Library:
        return QStringLiteral("library");
    case SnippetSource::Collection:
        return QStringLiteral("collection");
    case SnippetSource::Own:
        break;
    }
    return QStringLiteral("own");
}

QString Snippet::place() const
{
    // A library snippet is found by its slot number; the others by their file name, decoded to
    // text.
    return source == SnippetSource::Library ? QString::number(slot) : decodeFileText(fileName);
}

std::vector<Snippet> librarySnippets(const ScriptSlots& slotTable)
{
    std::vector<Snippet> out;
    // Slots are visited in number order, and empty ones are left out.
    for (int n = ScriptSlots::first; n < ScriptSlots::first + ScriptSlots::count; ++n) {
        if (!slotTable.filled(n))
            continue;
        Snippet snippet;
        snippet.source = SnippetSource::Library;
        snippet.slot = n;
        snippet.title = slotTable.title(n);
        snippet.bytes = slotTable.view(n);
        out.push_back(std::move(snippet));
    }
    return out;
}

QString collectionTitle(QByteArrayView bytes)
{
    qsizetype end = 0;
    // Only the first line counts, ending at the first CR or LF.
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
        ++end;
    QByteArrayView line = bytes.first(end);
    if (line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    line = line.trimmed();
    // The size check needs the four bytes of the opening mark and the three of the closing one, so
    // a line of fewer than seven bytes, such as <!-->, is refused.
    if (!line.startsWith("<!--") || !line.endsWith("-->") || line.size() < 7)
        return {};
    // For <!-- Title: Grid -->, the inner text trims to Title: Grid, and cutting the six bytes of
    // Title: leaves Grid.
    line = line.sliced(4, line.size() - 7).trimmed();
    if (!line.startsWith("Title:"))
        return {};
    return decodeFileText(line.sliced(6).trimmed());
}

namespace {

Snippet readSnippetFile(const QByteArray& folderName, const QString& folder, QByteArray fileName,
                        SnippetSource source)
{
    Snippet snippet;
    snippet.source = source;
    snippet.fileName = std::move(fileName);
    const QByteArray name = folderName + '/' + snippet.fileName;
    const QString shown = folder + QLatin1Char('/') + decodeFileText(snippet.fileName);
    RegularFileBytes read = readRegularFile(name, shown);
    // A file that cannot be read is still listed, with the read's report as its error and empty
    // bytes.
    if (read.error) {
        snippet.error = read.error->report();
    } else {
        snippet.bytes = read.content->bytes();
        snippet.storage = read.content;
    }
    if (source == SnippetSource::Collection)
        snippet.title = collectionTitle(snippet.bytes);
    // A collection file without a title line, and every own file, takes its title from its file
    // name.
    if (snippet.title.isEmpty())
        snippet.title = snippetTitle(snippet.fileName);
    return snippet;
}

} // namespace

SnippetFolder readSnippetFolder(const QString& folder, SnippetSource source)
{
    SnippetFolder result;
    if (folder.isEmpty())
        return result;
    const QByteArray folderName = QFile::encodeName(folder);
    DIR* dir = ::opendir(folderName.constData());
    if (!dir) {
        // A folder that does not exist is not a problem; any other failure to open it is reported
        // with the system's reason.
        if (errno != ENOENT)
            result.problem = QStringLiteral("The folder %1 could not be read: %2")
                                 .arg(folder, qt_error_string(errno));
        return result;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // The dot entries and the temporary files of a save are skipped.
        if (name == "." || name == ".." || isSaveTemporaryName(name))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    for (QByteArray& name : names) {
        // Links are followed to read; folders are not snippets.
        struct stat info
        {
        };
        const QByteArray path = folderName + '/' + name;
        // stat follows links, so a link to a folder is skipped too. When stat fails, the entry is
        // still read, and its read error is listed.
        if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        result.snippets.push_back(readSnippetFile(folderName, folder, std::move(name), source));
    }
    // The collection's names number its files in the order they are meant to be read.
    std::sort(result.snippets.begin(), result.snippets.end(),
              [source](const Snippet& a, const Snippet& b) {
                  // Collection files are ordered by the raw bytes of their names. Others are
                  // ordered by title, ignoring case, then by file name, so equal titles keep a
                  // fixed order.
                  if (source == SnippetSource::Collection)
                      return a.fileName < b.fileName;
                  const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
                  return byTitle != 0 ? byTitle < 0 : a.fileName < b.fileName;
              });
    return result;
}

SnippetList allSnippets(const ScriptSlots& slotTable, const QString& collectionFolder,
                        const QString& ownFolder)
{
    SnippetList list;
    list.snippets = librarySnippets(slotTable);
    // The collection is read before the user's own folder. A problem with one folder does not stop
    // the other from being read.
    for (const auto& [folder, source] : {std::pair{collectionFolder, SnippetSource::Collection},
                                         std::pair{ownFolder, SnippetSource::Own}}) {
        SnippetFolder read = readSnippetFolder(folder, source);
        if (!read.problem.isEmpty())
            list.problems.append(read.problem);
        std::move(read.snippets.begin(), read.snippets.end(), std::back_inserter(list.snippets));
    }
    return list;
}

} // namespace vantrel
