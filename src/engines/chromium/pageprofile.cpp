#include "engines/chromium/pageprofile.h"

#include "engines/process/engineprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

TemporaryFolder temporaryFolder()
{
    // Read here, not through the toolkit: it makes a relative or missing
    // folder an empty path, which would put the run's folder in the current
    // folder or in /.
    const QByteArray named = qgetenv("TMPDIR");
    TemporaryFolder folder;
    if (named.isEmpty()) {
        folder.path = QStringLiteral("/tmp");
        return folder;
    }
    const QString path = QFile::decodeName(named);
    struct stat status
    {
    };
    if (!named.startsWith('/'))
        folder.problem = QStringLiteral("TMPDIR is not an absolute path: ") + path;
    else if (::stat(named.constData(), &status) != 0)
        folder.problem = QStringLiteral("TMPDIR names a folder that cannot be used (%1): %2")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)), path);
    else if (!S_ISDIR(status.st_mode))
        folder.problem = QStringLiteral("TMPDIR names a file that is not a folder: ") + path;
    else
        folder.path = QDir::cleanPath(path);
    return folder;
}

QStringList engineFolderPlaces(QString* problem)
{
    const TemporaryFolder temporary = temporaryFolder();
    if (!temporary.problem.isEmpty()) {
        if (problem)
            *problem = temporary.problem;
        return {};
    }
    QStringList places{temporary.path};
    // The session's runtime folder only where it is this user's alone.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat status
    {
    };
    if (runtime.startsWith('/') && ::lstat(runtime.constData(), &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0)
        places += QDir::cleanPath(QFile::decodeName(runtime));
    places += QStringLiteral("/tmp");
    places.removeDuplicates();
    return places;
}

PageProfile::PageProfile()
{
    const QStringList places = engineFolderPlaces(&m_problem);
    if (places.isEmpty())
        return;
    for (const QString& place : places)
        sweepStaleProfiles(place);
    make(places);
}

PageProfile::PageProfile(const QStringList& places)
{
    make(places);
}

void PageProfile::make(const QStringList& places)
{
    const QString name = QLatin1Char('/') + QLatin1String(pageProfilePrefix) +
                         QString::number(QCoreApplication::applicationPid()) +
                         QStringLiteral("-XXXXXX");
    QStringList tried;
    for (const QString& place : places) {
        // A socket whose path is too long cannot be bound: the engine would
        // end before it was ready.
        const qsizetype room = socketPathMax - engineSocketTail - QFile::encodeName(name).size();
        if (QFile::encodeName(place).size() > room) {
            tried += QStringLiteral("%1 is too long a path for the engine's sockets (%2 bytes, "
                                    "at most %3)")
                         .arg(place)
                         .arg(QFile::encodeName(place).size())
                         .arg(room);
            continue;
        }
        // Made anew with a random name, readable by this user alone.
        QTemporaryDir folder(place + name);
        if (!folder.isValid()) {
            tried += QStringLiteral("%1: %2").arg(place, folder.errorString());
            continue;
        }
        folder.setAutoRemove(false);
        m_path = folder.path();
        for (const char* sub : {"home", "config", "cache", "data", "state", "tmp", "profile"}) {
            if (!QDir(m_path).mkdir(QLatin1String(sub))) {
                m_problem = QStringLiteral("could not make a folder in %1").arg(m_path);
                remove();
                return;
            }
        }
        m_problem.clear();
        return;
    }
    m_problem = tried.join(QStringLiteral("; "));
}

PageProfile::~PageProfile()
{
    remove();
}

void PageProfile::remove()
{
    if (m_path.isEmpty())
        return;
    endProcessesNaming(m_path, profileReleaseMs);
    QDir(m_path).removeRecursively();
    m_path.clear();
}

int sweepStaleProfiles(const QString& temporaryFolder)
{
    int removed = 0;
    // An empty or relative name would be the current folder.
    if (!temporaryFolder.startsWith(QLatin1Char('/')))
        return 0;
    const QDir folder(temporaryFolder);
    const QStringList names =
        folder.entryList({QLatin1String(pageProfilePrefix) + QLatin1Char('*')},
                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString rest = name.mid(qsizetype(sizeof pageProfilePrefix) - 1);
        bool ok = false;
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || rest.section(QLatin1Char('-'), 1).size() != 6)
            continue;
        const QString path = folder.filePath(name);
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        // A Vantrel still running keeps its folder, this one's included.
        if (pid == QCoreApplication::applicationPid() || ::kill(pid_t(pid), 0) == 0 ||
            errno != ESRCH)
            continue;
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

QProcessEnvironment pageEngineEnvironment(const QString& profile)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), profile + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), profile + QStringLiteral("/state"));
    environment.insert(QStringLiteral("TMPDIR"), profile + QStringLiteral("/tmp"));
    return environment;
}

QProcessEnvironment watchEngineEnvironment(const QString& profile, const QProcessEnvironment& user)
{
    QProcessEnvironment environment = pageEngineEnvironment(profile);
    // The window needs the user's display, and nothing else of theirs.
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
        const QString key = QLatin1String(name);
        if (user.contains(key))
            environment.insert(key, user.value(key));
    }
    // The compositor's socket is named relative to the user's runtime
    // folder, which the engine does not get: the name goes whole.
    QString wayland = user.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (!wayland.isEmpty() && !wayland.startsWith(u'/'))
        wayland = user.contains(QStringLiteral("XDG_RUNTIME_DIR"))
                      ? user.value(QStringLiteral("XDG_RUNTIME_DIR")) + u'/' + wayland
                      : QString();
    if (!wayland.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
    return environment;
}

QStringList watchEngineArguments(const QString& profile)
{
    QStringList arguments = pageEngineArguments(profile);
    // The same engine in a window of its own, and on the network as any
    // browser the user tries a page in.
    const auto kept = [](const QString& argument) {
        return argument != QLatin1String("--headless") &&
               !argument.startsWith(QLatin1String("--host-resolver-rules=")) &&
               !argument.startsWith(QLatin1String("--proxy-")) &&
               !argument.startsWith(QLatin1String("--force-webrtc")) &&
               !argument.startsWith(QLatin1String("--webrtc"));
    };
    QStringList watched;
    for (const QString& argument : std::as_const(arguments))
        if (kept(argument))
            watched += argument;
    watched.insert(watched.size() - 1, QStringLiteral("--new-window"));
    watched.insert(watched.size() - 1, QStringLiteral("--ozone-platform-hint=auto"));
    return watched;
}

QStringList pageEngineArguments(const QString& profile, NetworkLayers dropped)
{
    QStringList arguments = {
        QStringLiteral("--headless"),
        QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--user-data-dir=") + profile + QStringLiteral("/profile"),
        // Without these it reaches for the network at start.
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-breakpad"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--mute-audio"),
        QStringLiteral("--lang=en-US"),
        QStringLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"),
        QStringLiteral("--webrtc-ip-handling-policy=disable_non_proxied_udp"),
    };
    // The page may reach nothing: no name resolves, an address written out
    // included, and every request goes to a proxy whose own name does not
    // resolve; each holds where the other is gone. Without the last flag
    // loopback (127.0.0.1, [::1], localhost, *.localhost) goes past the proxy.
    if (!dropped.testFlag(NetworkLayer::NoNameResolves))
        arguments += QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND");
    if (!dropped.testFlag(NetworkLayer::ThroughNoProxy))
        arguments += QStringLiteral("--proxy-server=http://vantrel-no-proxy.invalid:1");
    if (!dropped.testFlag(NetworkLayer::LoopbackProxied))
        arguments += QStringLiteral("--proxy-bypass-list=<-loopback>");
    // Its sandbox refuses to start as root; for anyone else it stays.
    if (::geteuid() == 0)
        arguments += QStringLiteral("--no-sandbox");
    arguments += QStringLiteral("about:blank");
    return arguments;
}

QString findPageEngine()
{
    if (qEnvironmentVariableIsSet("VANTREL_CHROMIUM")) {
        const QString named = qEnvironmentVariable("VANTREL_CHROMIUM");
        return !named.isEmpty() && QFileInfo(named).isExecutable() ? named : QString();
    }
    // The programs themselves: the commands on the path are shell scripts.
    for (const char* candidate :
         {"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser",
          "/opt/google/chrome/chrome", "/opt/chromium.org/chromium/chromium",
          "/opt/microsoft/msedge/msedge", "/opt/brave.com/brave/brave"}) {
        const QFileInfo program{QString::fromLatin1(candidate)};
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return QString();
}

bool runCheckTurnedOff()
{
    const QByteArray value = qgetenv("VANTREL_RUN_CHECK").trimmed().toLower();
    return value == "0" || value == "off" || value == "no" || value == "false";
}

} // namespace vantrel
