#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vantrel {

/// @brief The names of the files Vantrel reads and writes.
namespace programfiles {
inline constexpr auto library = "qvtmain.hlp";
inline constexpr auto browserSetting = "config.txt";
inline constexpr auto testPage = "test.htm";
/// How the editor looks (line numbers): Vantrel's own, beside config.txt.
inline constexpr auto editorSettings = "vantrel.conf";
inline constexpr auto help = "QVTJS.HLP";
/// Our script for node, which checks the editor's scripts; shipped, never the user's.
inline constexpr auto scriptChecker = "scriptcheck.cjs";
/// The per-user folder of an installed Vantrel: in the data folder, the
/// settings folder and for the test page.
inline constexpr auto userFolder = "Vantrel";
/// The user's own snippets, one file each: beside the executable (portable) or
/// in the per-user data folder (installed).
inline constexpr auto snippetFolder = "snippets";
/// The shipped collection of snippets: beside the executable or in share/vantrel.
inline constexpr auto collectionFolder = "collection";
/// Where an installed Vantrel keeps its shipped files, from the executable's folder.
inline constexpr auto sharedFolder = "../share/vantrel";
} // namespace programfiles

/// @brief The per-user folders an installed Vantrel keeps its files in.
///
/// A folder that cannot be had is empty, and problem says why.
struct StandardFolders
{
    QString appData;   ///< per-user data folder (~/.local/share/Vantrel): the user's own library
    QString config;    ///< per-user settings folder (~/.config/Vantrel): config.txt
    QString documents; ///< the user's documents folder; empty where there is none
    QString home;
    QString problem; ///< why there is no usable home; empty when there is one
    QString trash;   ///< the desktop's home trash (~/.local/share/Trash)
};

/// @brief The per-user folders, by the XDG base-directory rules.
///
/// A relative XDG_DATA_HOME, XDG_CONFIG_HOME or XDG_DOCUMENTS_DIR is invalid
/// and ignored. HOME must be set, absolute and a valid name, and not "/" for
/// anyone but root; without it, only folders named by absolute XDG variables
/// are had.
/// @param variable an environment variable's bytes; empty when it is unset
/// @param isRoot whether the program runs as root
/// @param readFile the start of a regular file (user-dirs.dirs), empty when there is none
StandardFolders standardFolders(const std::function<QByteArray(const char*)>& variable, bool isRoot,
                                const std::function<QByteArray(const QString&)>& readFile);

/// @brief standardFolders for this process: its environment and files.
StandardFolders standardFolders();

/// @brief The folder that holds the running program, or why it cannot be used.
struct ExecutableFolder
{
    QString path;    ///< absolute; empty when problem is set
    QString problem; ///< names the folder as terminalText shows it
};

/// @brief Decides the executable's folder from the bytes of its full path.
///
/// A name that does not come back to the same bytes (not valid UTF-8) cannot
/// be used: every path made from it would lead elsewhere.
ExecutableFolder executableFolder(const QByteArray& executablePath);

/// @brief executableFolder for the running program.
ExecutableFolder executableFolder();

/// @brief Where each of Vantrel's files is, decided once at start-up.
///
/// Portable: every file in the program folder. Installed: the shipped library
/// and help file in share/vantrel, the user's files in the user's folders.
struct FileLocations
{
    bool installed = false;
    QString library;        ///< the library Vantrel loads
    QString help;           ///< the help file
    QString browserSetting; ///< config.txt; empty where there is no folder for it
    /// config.txt where an earlier Vantrel kept it, read while only it exists
    QString oldBrowserSetting;
    /// vantrel.conf, beside config.txt; empty where there is no folder for it
    QString editorSettings;
    QString testPage; ///< test.htm; empty where there is no folder for it
    /// Why a user file has no place; the user is told once, and nothing is written there.
    QString problem;
    QString scriptChecker; ///< scriptcheck.cjs
    /// The user's own snippets; empty where there is no folder for them.
    QString snippets;
    QString collection; ///< the shipped snippets, read only

    /// @brief Every file in programFolder, used as given.
    static FileLocations portable(const QString& programFolder);
};

/// @brief Decides where the files are for an executable in executableFolder.
///
/// A library beside the executable means portable. Otherwise, with one in
/// ../share/vantrel, installed: a library the user keeps in the data folder
/// is read in place of the shipped one, config.txt is in the settings folder,
/// and the test page goes to a visible folder (Documents/Vantrel, else
/// ~/Vantrel) that sandboxed browsers can read.
/// @param isFile whether a plain file is at the path
FileLocations locateFiles(const QString& executableFolder, const StandardFolders& folders,
                          const std::function<bool(const QString&)>& isFile);

/// @brief locateFiles for this system: its standard folders and its files.
FileLocations locateFiles(const QString& executableFolder);

/// @brief Makes folder and the folders above it that are missing.
/// @return the empty text on success, else the system's reason
[[nodiscard]] QString makeFolder(const QString& folder);

/// @brief Replaces the file at path whole, first making its folder where an
/// installed Vantrel keeps it per user and it is not there yet.
/// @return the empty text on success, else the reason for the failure
[[nodiscard]] QString writeUserFile(const FileLocations& locations, const QString& path,
                                    QByteArrayView bytes);

} // namespace vantrel
