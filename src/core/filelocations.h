#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vantrel {

/// @brief The names of the files Vantrel reads and writes.
namespace programfiles {
inline constexpr auto library = "qvtmain.hlp";
inline constexpr auto browserSetting = "config.txt";
inline constexpr auto testPage = "test.htm";
inline constexpr auto help = "QVTJS.HLP";
/// Our script for node, which checks the editor's scripts; shipped, never the user's.
inline constexpr auto scriptChecker = "scriptcheck.js";
/// The per-user folder of an installed Vantrel: in the data folder
/// (QStandardPaths::AppDataLocation) and for the test page.
inline constexpr auto userFolder = "Vantrel";
/// Where an installed Vantrel keeps its shipped files, from the executable's folder.
inline constexpr auto sharedFolder = "../share/vantrel";
} // namespace programfiles

/// @brief The per-user folders an installed Vantrel keeps its files in.
struct StandardFolders
{
    QString appData; ///< per-user data folder (~/.local/share/Vantrel): config.txt, the user's own
                     ///< library
    QString documents; ///< the user's documents folder; empty where there is none
    QString home;
};

/// @brief Where each of Vantrel's files is, decided once at start-up.
///
/// Portable: every file in the program folder. Installed: the shipped library
/// and help file in share/vantrel, the user's files in the user's folders.
struct FileLocations
{
    bool installed = false;
    QString library;        ///< the library Vantrel loads
    QString help;           ///< the help file
    QString browserSetting; ///< config.txt
    QString testPage;       ///< test.htm
    QString scriptChecker;  ///< scriptcheck.js

    /// @brief Every file in programFolder, used as given.
    static FileLocations portable(const QString& programFolder);
};

/// @brief Decides where the files are for an executable in executableFolder.
///
/// A library beside the executable means portable. Otherwise, with one in
/// ../share/vantrel, installed: a library the user keeps in the data folder
/// is read in place of the shipped one, and the test page goes to a visible
/// folder (Documents/Vantrel, else ~/Vantrel) that sandboxed browsers can read.
/// @param isFile whether a plain file is at the path
FileLocations locateFiles(const QString& executableFolder, const StandardFolders& folders,
                          const std::function<bool(const QString&)>& isFile);

/// @brief locateFiles for this system: its standard folders and its files.
FileLocations locateFiles(const QString& executableFolder);

/// @brief Replaces the file at path whole, first making its folder where an
/// installed Vantrel keeps it per user and it is not there yet.
/// @return the empty text on success, else the reason for the failure
QString writeUserFile(const FileLocations& locations, const QString& path, QByteArrayView bytes);

} // namespace vantrel
