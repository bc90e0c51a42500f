/*
 * Turns the paths given to a check into the files to check. A path that is not a folder, including
 * one that does not exist, becomes a single target: a page or a library, judged by its name. A
 * folder is read with opendir, its entries are sorted by their bytes, and only page files are
 * taken. When recursive, its folders are read too, depth first. Problems with folders are gathered
 * as text, and the remaining paths are still read.
 */
#include "core/pages/checktargets.h"

#include "core/snippets/snippetname.h"
#include "core/text/terminaltext.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace vantrel {

namespace {

bool isFolder(const QByteArray& path)
{
    struct stat info
    {
    };
    // stat follows links, so a link to a folder counts as a folder; this is why the recursion
    // below needs a depth bound.
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// The pages of folder, and of its folders where recursive, into targets.
/// @return the empty text, or why the folder could not be read
QString addFolderPages(const QByteArray& folder, bool recursive, std::vector<CheckTarget>& targets,
                       int depth)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return QStringLiteral("%1: the folder could not be read: %2")
            .arg(terminalText(folder), qt_error_string(errno));
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && !isSaveTemporaryName(name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    for (const QByteArray& name : names) {
        const QByteArray path = prefix + name;
        if (isFolder(path)) {
            // A link back up would go round for ever: the depth is bounded.
            if (recursive && depth < 40) {
                // The first subfolder that cannot be read ends this folder's reading, but pages
                // already added stay in targets.
                if (QString problem = addFolderPages(path, recursive, targets, depth + 1);
                    !problem.isEmpty())
                    return problem;
            }
            continue;
        }
        // Files that are not pages are passed over: inside a folder only pages are checked, never
        // libraries.
        if (isPageName(name))
            targets.push_back({CheckTarget::Kind::Page, path});
    }
    return {};
}

} // namespace

bool isPageName(QByteArrayView name)
{
    const QByteArray lower = name.toByteArray().toLower();
    return lower.endsWith(".htm") || lower.endsWith(".html");
}

CheckTargets checkTargets(const QList<QByteArray>& paths, bool recursive)
{
    CheckTargets result;
    for (const QByteArray& path : paths) {
        if (!isFolder(path)) {
            result.targets.push_back(
                {isPageName(path) ? CheckTarget::Kind::Page : CheckTarget::Kind::Library, path});
            continue;
        }
        const std::size_t before = result.targets.size();
        if (const QString problem = addFolderPages(path, recursive, result.targets, 0);
            !problem.isEmpty()) {
            result.problems += problem;
            continue;
        }
        // A folder that added no page at any depth is reported; when not recursive, the message
        // also names the option.
        if (result.targets.size() == before)
            result.problems +=
                QStringLiteral("%1: no pages to check: the folder holds no .htm or .html file%2")
                    .arg(terminalText(path),
                         recursive ? QString()
                                   : QStringLiteral(" (--recursive reads its folders too)"));
    }
    return result;
}

} // namespace vantrel
