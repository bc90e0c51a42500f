#pragma once

#include <QFlags>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

namespace vantrel {

/// @brief The start of the name of every folder a page run makes; no user
/// would choose it. The process id follows, so a later run can tell the
/// folders of a Vantrel that has ended from those of one still running.
inline constexpr char pageProfilePrefix[] = "vantrel-pagerun-";

/// @brief The temporary folder: TMPDIR, else /tmp; or why it cannot be used.
struct TemporaryFolder
{
    QString path;    ///< absolute; empty where there is a problem
    QString problem; ///< "TMPDIR names a folder that does not exist: /x"
};
[[nodiscard]] TemporaryFolder temporaryFolder();

/// @brief The longest path of a socket the engine makes in its folder, past
/// the folder's own name: Chromium's
/// FOLDER/tmp/org.chromium.Chromium.XXXXXX/SingletonSocket. A socket's whole
/// path must fit in 107 bytes, or the engine ends before it is ready.
inline constexpr int engineSocketTail = 49;
inline constexpr int socketPathMax = 107;

/// @brief A fresh private folder for one run of the engine: its profile, its
/// home and XDG folders and its temporary files. Removed with this object.
class PageProfile
{
public:
    /// In the temporary folder where the engine's sockets fit there, else in
    /// XDG_RUNTIME_DIR (where it is the user's own), else in /tmp; the
    /// folders of Vantrels that have ended are swept from each first.
    PageProfile();
    /// In the first of the places given where the engine's sockets fit.
    explicit PageProfile(const QStringList& places);
    ~PageProfile();
    PageProfile(const PageProfile&) = delete;
    PageProfile& operator=(const PageProfile&) = delete;

    /// @brief Empty where the folder could not be made.
    const QString& path() const { return m_path; }
    /// @brief Why the folder could not be made.
    const QString& problem() const { return m_problem; }
    /// @brief Removes the folder now, once no process of the engine's uses it.
    void remove();

    /// How long a removal waits for the processes that still use the folder.
    static constexpr int profileReleaseMs = 2000;

private:
    void make(const QStringList& places);

    QString m_path;
    QString m_problem;
};

/// @brief The places a run's folder may go, best first: the temporary folder,
/// XDG_RUNTIME_DIR where it is a private folder of this user's, /tmp. Empty,
/// with the reason, where the temporary folder cannot be used.
[[nodiscard]] QStringList engineFolderPlaces(QString* problem);

/// @brief Removes the run folders in the temporary folder left by Vantrels
/// that have ended (a crash of the engine or of Vantrel), and nothing else:
/// only our own name, owned by this user, and no longer in use.
/// @return how many were removed
int sweepStaleProfiles(const QString& temporaryFolder);

/// @brief The engine's environment: nothing of the user's but the path, its
/// home and XDG folders in the profile.
QProcessEnvironment pageEngineEnvironment(const QString& profile);

/// @brief The watched window's environment: the engine's, with the user's
/// display (X11 or Wayland) from user.
QProcessEnvironment watchEngineEnvironment(const QString& profile, const QProcessEnvironment& user);

/// @brief The watched window's command line: the engine's, visible and on
/// the network.
QStringList watchEngineArguments(const QString& profile);

/// @brief The engine's layers that shut the page off the network. Each is
/// meant to hold where another fails; a test drops some to show what the
/// others still stop. Vantrel itself always keeps them all.
enum class NetworkLayer : unsigned
{
    NoNameResolves = 0x1,  ///< every name, an address written out too, resolves to nothing
    ThroughNoProxy = 0x2,  ///< every request goes to a proxy whose name does not resolve
    LoopbackProxied = 0x4, ///< loopback goes to that proxy too, not straight to itself
};
Q_DECLARE_FLAGS(NetworkLayers, NetworkLayer)
Q_DECLARE_OPERATORS_FOR_FLAGS(NetworkLayers)

/// @brief The engine's command line: headless, its own profile, every
/// network request refused (names resolve to nothing and go to a proxy that
/// does not exist, loopback included), and the protocol on descriptors 3 and 4.
/// @param dropped layers left out, for tests only
QStringList pageEngineArguments(const QString& profile, NetworkLayers dropped = {});

/// @brief The program of a Chromium-family browser, never a shell wrapper; or
/// VANTREL_CHROMIUM where it is set (empty there: none). Empty where none is
/// installed.
QString findPageEngine();

/// @brief Whether the user turned the editor's run check off (VANTREL_RUN_CHECK=0).
bool runCheckTurnedOff();

} // namespace vantrel
