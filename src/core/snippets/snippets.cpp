/*
 * Gathers snippets from three sources. The library's filled slots have bytes that point into the
 * slot table. The other two sources are folders of files; each file is listed with at most its
 * first snippetListedBytes, held in a shared buffer that storage keeps alive. readSnippetFolder
 * lists a folder's names first, then stats and reads each file, sorting collection files by name
 * and own files by title. allSnippets joins library, collection and own in that order, and
 * readWholeSnippet later swaps a listed file's start for its whole content.
 */
#include "core/snippets/snippets.h"

#include "core/files/filebytes.h"
#include "core/files/regularfile.h"
#include "core/library/library.h"
#include "core/snippets/snippetname.h"
#include "core/text/textdecoding.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <new>
#include <sys/stat.h>

namespace vantrel {

QString sourceName(SnippetSource source)
{
    // Own, and any value outside the listed ones, fall through to "own".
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
    return source == SnippetSource::Library ? QString::number(slot) : decodeFileText(fileName);
}

QString Snippet::shownPath() const
{
    if (path.isEmpty())
        return {};
    // The folder's name came from text; only the file's own name may not be UTF-8.
    const QByteArrayView folder = QByteArrayView(path).chopped(fileName.size());
    return QFile::decodeName(folder.toByteArray()) + decodeFileText(fileName);
}

std::optional<FileError> readWholeSnippet(Snippet& snippet)
{
    // There is nothing to read for the library's slots, which have no path, or for a file already
    // whole and read without error. A file listed with an error is tried again.
    if (snippet.path.isEmpty() || (snippet.error.isEmpty() && snippet.whole()))
        return std::nullopt;
    RegularFileBytes read = readRegularFile(snippet.path, snippet.shownPath());
    if (read.error)
        return read.error;
    // bytes, size and storage are replaced only after the read succeeded, so a failure leaves the
    // listing as it was.
    snippet.bytes = read.content->bytes();
    snippet.size = snippet.bytes.size();
    snippet.storage = std::move(read.content);
    snippet.error.clear();
    return std::nullopt;
}

bool isSecretSlot(int slot)
{
    return std::find(std::begin(secretSlots), std::end(secretSlots), slot) != std::end(secretSlots);
}

std::vector<Snippet> librarySnippets(const ScriptSlots& slotTable)
{
    std::vector<Snippet> out;
    // Slots are numbered from ScriptSlots::first, and empty ones are skipped, so positions in out
    // do not match slot numbers.
    for (int n = ScriptSlots::first; n < ScriptSlots::first + ScriptSlots::count; ++n) {
        if (!slotTable.filled(n))
            continue;
        Snippet snippet;
        snippet.source = SnippetSource::Library;
        snippet.slot = n;
        snippet.title = slotTable.title(n);
        snippet.bytes = slotTable.view(n);
        snippet.size = snippet.bytes.size();
        out.push_back(std::move(snippet));
    }
    return out;
}

QString collectionTitle(QByteArrayView bytes)
{
    qsizetype end = 0;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
        ++end;
    QByteArrayView line = bytes.first(end);
    // A UTF-8 byte order mark before the comment is skipped.
    if (line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    line = line.trimmed();
    // The size check keeps "<!--->", whose opening and closing overlap, away from a negative
    // slice. For example, "<!-- Title: Grid -->" yields "Grid".
    if (!line.startsWith("<!--") || !line.endsWith("-->") || line.size() < 7)
        return {};
    line = line.sliced(4, line.size() - 7).trimmed();
    if (!line.startsWith("Title:"))
        return {};
    return decodeFileText(line.sliced(6).trimmed());
}

namespace {

/// The start of the file at path, at most snippetListedBytes, and its size.
std::optional<FileError> readStart(const QByteArray& path, const QString& shown, Snippet& snippet)
{
    QFile file;
    if (std::optional<FileError> failure = openRegularFile(path, shown, file))
        return failure;
    // size is the whole file's size, so whole() can tell a listing cut at snippetListedBytes from
    // a complete one.
    snippet.size = file.size();
    try {
        auto kept = std::make_shared<QByteArray>(
            qsizetype(std::min<qint64>(snippet.size, snippetListedBytes)), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < kept->size()) {
            const qint64 read = file.read(kept->data() + got, kept->size() - got);
            if (read < 0)
                return FileError{ErrorKind::OpenFailed, shown, 0, file.errorString()};
            if (read == 0)
                break; // the file shrank meanwhile
            got += qsizetype(read);
        }
        // The truncation keeps bytes exact when the file shrank after its size was taken.
        kept->truncate(got);
        // bytes is a view into the buffer, and moving kept into storage keeps that buffer alive as
        // long as the snippet.
        snippet.bytes = *kept;
        snippet.storage = std::move(kept);
    } catch (const std::bad_alloc&) {
        return outOfMemory(shown);
    }
    return std::nullopt;
}

/// info is the file's type as found in the folder, when it could be had.
Snippet readSnippetFile(const QByteArray& folderName, QByteArray fileName, SnippetSource source,
                        const struct stat* info)
{
    Snippet snippet;
    snippet.source = source;
    snippet.fileName = std::move(fileName);
    snippet.path = folderName + '/' + snippet.fileName;
    const QString shown = snippet.shownPath();
    // A pipe or a device is never opened: opening one may wait, or do something.
    std::optional<FileError> failure = info && !S_ISREG(info->st_mode)
                                           ? notRegularFile(shown)
                                           : readStart(snippet.path, shown, snippet);
    // On failure the snippet is still listed, with its error and no bytes, so the finder can show
    // why.
    if (failure) {
        snippet.error = failure->report();
        snippet.bytes = {};
        snippet.size = 0;
        snippet.storage.reset();
    }
    // A collection file without a title comment, or an unreadable one, takes its title from its
    // file name, as own files do.
    if (source == SnippetSource::Collection)
        snippet.title = collectionTitle(snippet.bytes);
    if (snippet.title.isEmpty())
        snippet.title = snippetTitle(snippet.fileName);
    return snippet;
}

} // namespace

SnippetFolder readSnippetFolder(const QString& folder, SnippetSource source)
{
    SnippetFolder result;
    // A folder that is not configured, or does not exist (ENOENT), is not a problem: that source
    // is just empty.
    if (folder.isEmpty())
        return result;
    const QByteArray folderName = QFile::encodeName(folder);
    DIR* dir = ::opendir(folderName.constData());
    if (!dir) {
        if (errno != ENOENT)
            result.problem = QStringLiteral("The folder %1 could not be read: %2")
                                 .arg(folder, qt_error_string(errno));
        return result;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // The temporary files of a save in progress are left out, so a half-written snippet is
        // never listed.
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
        // stat follows links. When it fails, no info is passed and the file is still tried as a
        // regular file.
        const bool known = ::stat(path.constData(), &info) == 0;
        if (known && S_ISDIR(info.st_mode))
            continue;
        result.snippets.push_back(
            readSnippetFile(folderName, std::move(name), source, known ? &info : nullptr));
    }
    // The collection's names number its files in the order they are meant to be read.
    if (source == SnippetSource::Collection) {
        std::sort(result.snippets.begin(), result.snippets.end(),
                  [](const Snippet& a, const Snippet& b) { return a.fileName < b.fileName; });
        return result;
    }
    // Own snippets by title, ignoring case. Thousands of them: positions are
    // sorted, not the snippets, and an ASCII title is lowered once, since
    // comparing lowered ASCII orders as the case-blind compare does.
    const std::size_t count = result.snippets.size();
    std::vector<QString> lowered(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QString& title = result.snippets[i].title;
        bool ascii = true;
        for (const QChar c : title)
            ascii = ascii && c.unicode() < 0x80;
        // A title with any character of 0x80 or above keeps lowered null and is compared
        // case-blind below.
        if (ascii)
            lowered[i] = title.toLower();
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Snippet& first = result.snippets[a];
        const Snippet& second = result.snippets[b];
        // The lowered copies are used only when both titles are ASCII; a mixed pair falls back to
        // the case-insensitive compare.
        const int byTitle = !lowered[a].isNull() && !lowered[b].isNull()
                                ? lowered[a].compare(lowered[b])
                                : first.title.compare(second.title, Qt::CaseInsensitive);
        // Titles that compare equal are ordered by file name, so the result does not depend on the
        // directory's listing order.
        return byTitle != 0 ? byTitle < 0 : first.fileName < second.fileName;
    });
    std::vector<Snippet> sorted;
    sorted.reserve(count);
    for (const std::size_t i : order)
        sorted.push_back(std::move(result.snippets[i]));
    result.snippets = std::move(sorted);
    return result;
}

SnippetList allSnippets(const ScriptSlots& slotTable, const QString& collectionFolder,
                        const QString& ownFolder, bool withSecret)
{
    SnippetList list;
    list.snippets = librarySnippets(slotTable);
    // Secret slots are removed only from the library's part; files from the folders are never
    // filtered.
    if (!withSecret)
        std::erase_if(list.snippets,
                      [](const Snippet& snippet) { return isSecretSlot(snippet.slot); });
    for (const auto& [folder, source] : {std::pair{collectionFolder, SnippetSource::Collection},
                                         std::pair{ownFolder, SnippetSource::Own}}) {
        SnippetFolder read = readSnippetFolder(folder, source);
        // Each folder's problem is kept for the caller, and the other source is still read.
        if (!read.problem.isEmpty())
            list.problems.append(read.problem);
        std::move(read.snippets.begin(), read.snippets.end(), std::back_inserter(list.snippets));
    }
    return list;
}

} // namespace vantrel
