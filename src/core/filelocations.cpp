/*
 * Decides once where each of Vantrel's files lives, and writes user files there. locateFiles
 * chooses between the portable layout, with every file beside the executable, and the installed
 * layout, with shipped files from the shared folder and user files from per-user folders. Its
 * one-argument form supplies the system's folders and a real file test. writeUserFile uses the
 * installed flag to make a missing folder before replacing the file.
 */
#include "filelocations.h"

#include "savefile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

namespace {

QString inFolder(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

FileLocations FileLocations::portable(const QString& programFolder)
{
    FileLocations locations;
    locations.library = inFolder(programFolder, programfiles::library);
    locations.help = inFolder(programFolder, programfiles::help);
    locations.browserSetting = inFolder(programFolder, programfiles::browserSetting);
    locations.testPage = inFolder(programFolder, programfiles::testPage);
    locations.scriptChecker = inFolder(programFolder, programfiles::scriptChecker);
    return locations;
}

FileLocations locateFiles(const QString& executableFolder, const StandardFolders& folders,
                          const std::function<bool(const QString&)>& isFile)
{
    // cleanPath folds the "../" of the shared folder, so paths built from it carry no parent
    // steps.
    const QString shared = QDir::cleanPath(inFolder(executableFolder, programfiles::sharedFolder));
    // Neither: portable, so the start-up report names the file beside the program.
    if (isFile(inFolder(executableFolder, programfiles::library)) ||
        !isFile(inFolder(shared, programfiles::library)))
        return FileLocations::portable(executableFolder);

    FileLocations locations;
    locations.installed = true;
    const QString ownLibrary = inFolder(folders.appData, programfiles::library);
    // A library in the per-user data folder is read in place of the shipped one; the shared copy
    // is used only when the user has none.
    locations.library = isFile(ownLibrary) ? ownLibrary : inFolder(shared, programfiles::library);
    locations.help = inFolder(shared, programfiles::help);
    locations.scriptChecker = inFolder(shared, programfiles::scriptChecker);
    locations.browserSetting = inFolder(folders.appData, programfiles::browserSetting);
    // documents is empty where the system has no such folder, and the test page then goes under
    // home, e.g. ~/Vantrel/test.htm.
    const QString visible = folders.documents.isEmpty() ? folders.home : folders.documents;
    locations.testPage =
        inFolder(inFolder(visible, programfiles::userFolder), programfiles::testPage);
    return locations;
}

FileLocations locateFiles(const QString& executableFolder)
{
    StandardFolders folders;
    // Named here rather than by the application's name, so every caller agrees.
    folders.appData =
        inFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                 programfiles::userFolder);
    folders.home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (QFileInfo(documents).isDir())
        folders.documents = documents;
    return locateFiles(executableFolder, folders,
                       [](const QString& path) { return QFileInfo(path).isFile(); });
}

QString writeUserFile(const FileLocations& locations, const QString& path, QByteArrayView bytes)
{
    // A portable layout writes beside the program and makes no folder.
    if (locations.installed) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            return QStringLiteral("the folder %1 could not be made").arg(folder);
    }
    return replaceFile(path, bytes);
}

} // namespace vantrel
