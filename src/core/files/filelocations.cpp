/*
 * Decides at start-up where the program's files are. standardFolders turns HOME, the XDG variables
 * and user-dirs.dirs into per-user folders, keeping a name only where its bytes decode and encode
 * back unchanged. executableFolder finds the program's own folder, and locateFiles combines the
 * two into portable or installed locations. The overloads that take functions for the environment,
 * file reads and file checks can be tested; the ones without arguments plug in this process's own.
 * makeFolder and writeUserFile make missing folders, then hand the bytes to replaceFile.
 */
#include "core/files/filelocations.h"

#include "core/files/regularfile.h"
#include "core/files/savefile.h"
#include "core/text/isolatedtext.h"
#include "core/text/terminaltext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Caps how much of user-dirs.dirs is read, so a huge file is never read whole; an
// XDG_DOCUMENTS_DIR line past 64 KiB is not seen.
constexpr qsizetype userDirsReadLimit = 64 * 1024;

QString inFolder(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

/// A file name that comes back to the same bytes; empty where none does.
QString exactName(const QByteArray& bytes)
{
    const QString name = QFile::decodeName(bytes);
    // A byte sequence that is not valid UTF-8 decodes to replacement characters, which encode to
    // other bytes, so that name comes back empty; empty bytes also give empty.
    return QFile::encodeName(name) == bytes ? name : QString();
}

/// The value of an XDG variable, used only when it is an absolute, valid name.
QString absoluteFolder(const QByteArray& bytes)
{
    if (!bytes.startsWith('/'))
        return {};
    const QString name = exactName(bytes);
    // cleanPath only rewrites the text: "/data//x/" becomes "/data/x".
    return name.isEmpty() ? QString() : QDir::cleanPath(name);
}

/// XDG_DOCUMENTS_DIR from the text of user-dirs.dirs: "$HOME/..." or an
/// absolute path. Where it names none that is valid, the default ~/Documents;
/// the home folder itself means the user has none.
QString documentsFolder(const QByteArray& userDirs, const QString& home)
{
    // The default holds when no line names a valid folder or the file is missing; without a home
    // there is no default.
    QString found = home.isEmpty() ? QString() : home + QStringLiteral("/Documents");
    // found is reassigned on each valid match, so the last valid XDG_DOCUMENTS_DIR line wins.
    for (QByteArray line : userDirs.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("XDG_DOCUMENTS_DIR="))
            continue;
        QByteArray value = line.mid(int(qstrlen("XDG_DOCUMENTS_DIR=")));
        // One pair of surrounding quotes is stripped; nothing inside is unescaped.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        QString folder;
        // With home "/home/u", "$HOME/Docs" skips the six bytes of "$HOME/" and gives
        // "/home/u/Docs". Without a home, such a value falls to absoluteFolder, which rejects it
        // because it does not start with '/'.
        if (value == "$HOME" || value == "$HOME/")
            folder = home;
        else if (value.startsWith("$HOME/") && !home.isEmpty())
            folder = exactName(value.mid(6)).isEmpty()
                         ? QString()
                         : QDir::cleanPath(home + QLatin1Char('/') + exactName(value.mid(6)));
        else
            folder = absoluteFolder(value);
        if (!folder.isEmpty())
            found = folder; // a relative one is invalid and ignored
    }
    // Also catches values that only clean to the home folder, such as "$HOME/.", which then mean
    // no documents folder.
    return found == home ? QString() : found;
}

QString homeProblem(const QByteArray& home, bool isRoot)
{
    // Checked in order, so the first problem found is the one reported; "/" is allowed only for
    // root.
    if (home.isEmpty())
        return QStringLiteral("HOME is not set");
    if (!home.startsWith('/'))
        return QStringLiteral("HOME (%1) is not an absolute path").arg(terminalText(home));
    if (exactName(home).isEmpty())
        return QStringLiteral("HOME (%1) is not valid UTF-8").arg(terminalText(home));
    if (QDir::cleanPath(exactName(home)) == QLatin1String("/") && !isRoot)
        return QStringLiteral("HOME is the root folder /, which is not a user's own");
    return {};
}

} // namespace

StandardFolders standardFolders(const std::function<QByteArray(const char*)>& variable, bool isRoot,
                                const std::function<QByteArray(const QString&)>& readFile)
{
    StandardFolders folders;
    const QByteArray home = variable("HOME");
    folders.problem = homeProblem(home, isRoot);
    // home stays empty whenever there is a problem, so the fallbacks below use only absolute XDG
    // variables.
    if (folders.problem.isEmpty())
        folders.home = QDir::cleanPath(exactName(home));

    QString data = absoluteFolder(variable("XDG_DATA_HOME"));
    if (data.isEmpty() && !folders.home.isEmpty())
        data = folders.home + QStringLiteral("/.local/share");
    QString config = absoluteFolder(variable("XDG_CONFIG_HOME"));
    if (config.isEmpty() && !folders.home.isEmpty())
        config = folders.home + QStringLiteral("/.config");
    if (!data.isEmpty()) {
        folders.appData = inFolder(data, programfiles::userFolder);
        folders.trash = inFolder(data, "Trash");
    }
    if (!config.isEmpty()) {
        folders.config = inFolder(config, programfiles::userFolder);
        // user-dirs.dirs lives in the config folder, so documents is looked up only when that
        // folder is known; an empty read keeps the ~/Documents default.
        folders.documents =
            documentsFolder(readFile(config + QStringLiteral("/user-dirs.dirs")), folders.home);
    }
    return folders;
}

StandardFolders standardFolders()
{
    StandardFolders folders = standardFolders(
        [](const char* name) { return qgetenv(name); }, ::geteuid() == 0,
        [](const QString& path) {
            // A missing, unreadable or non-regular file reads as empty bytes, so the defaults
            // apply.
            return readRegularFilePrefix(path, userDirsReadLimit).value_or(QByteArray());
        });
    // A named or default documents folder that is not an existing directory is dropped, so
    // locateFiles puts the test page under home instead.
    if (!folders.documents.isEmpty() && !QFileInfo(folders.documents).isDir())
        folders.documents.clear();
    return folders;
}

ExecutableFolder executableFolder(const QByteArray& executablePath)
{
    ExecutableFolder folder;
    const qsizetype slash = executablePath.lastIndexOf('/');
    if (!executablePath.startsWith('/') || slash < 0) {
        folder.problem = QStringLiteral("the program's own path (%1) is not known")
                             .arg(terminalText(executablePath));
        return folder;
    }
    // "/usr/bin/prog" gives "/usr/bin"; "/prog" has its slash at 0 and gives "/".
    const QByteArray bytes = slash == 0 ? QByteArray("/") : executablePath.left(slash);
    folder.path = exactName(bytes);
    if (folder.path.isEmpty())
        folder.problem = QStringLiteral("the name of the program folder %1 is not valid UTF-8")
                             .arg(terminalText(bytes));
    return folder;
}

ExecutableFolder executableFolder()
{
    QByteArray path(4096, Qt::Uninitialized);
    // readlink does not add a terminating NUL, and a length equal to the buffer size may mean the
    // path was cut short, so only a shorter result is trusted.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length > 0 && length < path.size())
        return executableFolder(path.left(length));
    // Used when /proc is unavailable or the link is too long.
    return executableFolder(QFile::encodeName(QCoreApplication::applicationFilePath()));
}

FileLocations FileLocations::portable(const QString& programFolder)
{
    FileLocations locations;
    locations.library = inFolder(programFolder, programfiles::library);
    locations.help = inFolder(programFolder, programfiles::help);
    locations.browserSetting = inFolder(programFolder, programfiles::browserSetting);
    locations.editorSettings = inFolder(programFolder, programfiles::editorSettings);
    locations.testPage = inFolder(programFolder, programfiles::testPage);
    locations.scriptChecker = inFolder(programFolder, programfiles::scriptChecker);
    locations.snippets = inFolder(programFolder, programfiles::snippetFolder);
    locations.collection = inFolder(programFolder, programfiles::collectionFolder);
    return locations;
}

FileLocations locateFiles(const QString& executableFolder, const StandardFolders& folders,
                          const std::function<bool(const QString&)>& isFile)
{
    // cleanPath resolves ".." in the text only: "/usr/bin" gives "/usr/share/vantrel".
    const QString shared = QDir::cleanPath(inFolder(executableFolder, programfiles::sharedFolder));
    // Neither: portable, so the start-up report names the file beside the program.
    if (isFile(inFolder(executableFolder, programfiles::library)) ||
        !isFile(inFolder(shared, programfiles::library)))
        return FileLocations::portable(executableFolder);

    FileLocations locations;
    locations.installed = true;
    const QString ownLibrary =
        folders.appData.isEmpty() ? QString() : inFolder(folders.appData, programfiles::library);
    // A library the user keeps in the data folder takes the place of the shipped one only while it
    // is a plain file.
    locations.library = !ownLibrary.isEmpty() && isFile(ownLibrary)
                            ? ownLibrary
                            : inFolder(shared, programfiles::library);
    locations.help = inFolder(shared, programfiles::help);
    locations.scriptChecker = inFolder(shared, programfiles::scriptChecker);
    locations.collection = inFolder(shared, programfiles::collectionFolder);
    // Without a data folder, snippets stays empty and the user's snippets have no place.
    if (!folders.appData.isEmpty())
        locations.snippets = inFolder(folders.appData, programfiles::snippetFolder);
    if (!folders.config.isEmpty()) {
        locations.browserSetting = inFolder(folders.config, programfiles::browserSetting);
        locations.editorSettings = inFolder(folders.config, programfiles::editorSettings);
    }
    // Earlier versions kept config.txt in the data folder: read there until
    // the user chooses a browser again.
    const QString old = folders.appData.isEmpty()
                            ? QString()
                            : inFolder(folders.appData, programfiles::browserSetting);
    // The old config.txt is used only while the new one is missing, so the first write to the new
    // place ends its use.
    if (!old.isEmpty() && isFile(old) &&
        (locations.browserSetting.isEmpty() || !isFile(locations.browserSetting)))
        locations.oldBrowserSetting = old;
    // Documents "/home/u/Documents" gives "/home/u/Documents/Vantrel/test.htm"; with no documents
    // folder, the home folder is used.
    const QString visible = folders.documents.isEmpty() ? folders.home : folders.documents;
    if (!visible.isEmpty())
        locations.testPage =
            inFolder(inFolder(visible, programfiles::userFolder), programfiles::testPage);
    // Both of these are empty only when there is no usable home, which is when folders.problem
    // explains why.
    if (locations.browserSetting.isEmpty() || locations.testPage.isEmpty())
        locations.problem = folders.problem;
    return locations;
}

FileLocations locateFiles(const QString& executableFolder)
{
    return locateFiles(executableFolder, standardFolders(),
                       [](const QString& path) { return QFileInfo(path).isFile(); });
}

QString makeFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    // The mode is reduced by the process umask.
    if (::mkdir(name.constData(), 0777) == 0)
        return {};
    int error = errno;
    // ENOENT means a parent is missing: the parents are made first, then this folder is tried
    // again. absolutePath of "/" is "/", which ends the recursion.
    if (error == ENOENT) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent != folder) {
            if (QString failure = makeFolder(parent); !failure.isEmpty())
                return failure;
            if (::mkdir(name.constData(), 0777) == 0)
                return {};
            error = errno;
        }
    }
    struct stat info
    {
    };
    // EEXIST counts as success only when a directory is there, such as one that another process
    // made meanwhile; stat follows links, so a link to a folder counts too.
    if (error == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return qt_error_string(error);
}

QString writeUserFile(const FileLocations& locations, const QString& path, QByteArrayView bytes)
{
    // An empty path means the file has no place: the stored problem is given where there is one.
    if (path.isEmpty())
        return locations.problem.isEmpty() ? QStringLiteral("there is no folder to keep it in")
                                           : locations.problem;
    // Only an installed layout makes folders; a portable one writes into the program folder as it
    // is.
    if (locations.installed) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            if (const QString reason = makeFolder(folder); !reason.isEmpty())
                return QStringLiteral("the folder %1 could not be made: %2")
                    .arg(isolatedText(folder), reason);
        }
    }
    return replaceFile(path, bytes);
}

} // namespace vantrel
