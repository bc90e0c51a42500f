/*
 * Manages throwaway folders and process settings for running pages in a headless Chromium-family
 * engine. PageProfile makes a folder under the system temporary folder, named with the prefix and
 * this process's id, and fills it with subfolders. pageEngineEnvironment points HOME, the XDG
 * folders and TMPDIR at those subfolders, and pageEngineArguments uses one of them for the
 * engine's user data. sweepStaleProfiles removes such folders left by processes that have ended,
 * and endEngineGroup kills an engine together with its process group. findPageEngine and
 * runCheckTurnedOff read the environment to choose an engine or to skip the run.
 */
#include "pageprofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

PageProfile::PageProfile()
{
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + QLatin1String(pageProfilePrefix) +
                         QString::number(QCoreApplication::applicationPid()) +
                         QStringLiteral("-XXXXXX"));
    if (!folder.isValid()) {
        m_problem = folder.errorString();
        return;
    }
    // Kept past this scope: the folder goes only through remove, called from the destructor or
    // after a failed subfolder.
    folder.setAutoRemove(false);
    m_path = folder.path();
    for (const char* sub : {"home", "config", "cache", "data", "state", "tmp", "profile"}) {
        // Every subfolder must be made. On the first failure the whole folder is removed, m_path
        // is left empty and m_problem says why.
        if (!QDir(m_path).mkdir(QLatin1String(sub))) {
            m_problem = QStringLiteral("could not make a folder in %1").arg(m_path);
            remove();
            return;
        }
    }
}

PageProfile::~PageProfile()
{
    remove();
}

void PageProfile::remove()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    // Clearing the path makes a second call, such as the destructor's after a failed constructor,
    // do nothing.
    m_path.clear();
}

int sweepStaleProfiles(const QString& temporaryFolder)
{
    int removed = 0;
    const QDir folder(temporaryFolder);
    const QStringList names =
        folder.entryList({QLatin1String(pageProfilePrefix) + QLatin1Char('*')},
                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString rest = name.mid(qsizetype(sizeof pageProfilePrefix) - 1);
        bool ok = false;
        // For a name made of the prefix then "1234-a1B2c3", the pid is 1234. The part after the
        // first '-' must be the six characters QTemporaryDir put in place of XXXXXX, so
        // "1234-ab-cdef" leaves seven and is skipped.
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || rest.section(QLatin1Char('-'), 1).size() != 6)
            continue;
        const QString path = folder.filePath(name);
        struct stat status
        {
        };
        // lstat does not follow links, so a link named like a profile is skipped, and so is a
        // folder owned by another user.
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

void endEngineGroup(QProcess* process, int waitMs)
{
    const qint64 pid = process->processId();
    // A negative pid sends the signal to the process group with that id, so it also reaches
    // helpers the engine started in its group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(waitMs);
    }
    // Again: a helper may have started between the first kill and the end.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    // The object is deleted later by the event loop, so the caller must not use the process after
    // this call.
    process->deleteLater();
}

QProcessEnvironment pageEngineEnvironment(const QString& profile)
{
    // Starts empty, so none of the user's environment reaches the engine; each folder named here
    // is one the PageProfile constructor made.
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

QStringList pageEngineArguments(const QString& profile)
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
        // The page may reach nothing: no name resolves, and every request,
        // loopback's too, goes to a proxy whose own name does not resolve.
        QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"),
        QStringLiteral("--proxy-server=http://vantrel-no-proxy.invalid:1"),
        QStringLiteral("--proxy-bypass-list=<-loopback>"),
        QStringLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"),
        QStringLiteral("--webrtc-ip-handling-policy=disable_non_proxied_udp"),
    };
    // Its sandbox refuses to start as root; for anyone else it stays.
    if (::geteuid() == 0)
        arguments += QStringLiteral("--no-sandbox");
    // The start page comes last, after every option.
    arguments += QStringLiteral("about:blank");
    return arguments;
}

QString findPageEngine()
{
    // A set variable alone decides, even when it is empty. An empty or non-executable value gives
    // no engine, and the list below is not tried.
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
        // The first listed program that is an executable file wins; an empty result means none was
        // found.
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return QString();
}

bool runCheckTurnedOff()
{
    // The value is trimmed and lowercased, so " OFF " turns the check off. Unset or any other
    // value leaves the check on.
    const QByteArray value = qgetenv("VANTREL_RUN_CHECK").trimmed().toLower();
    return value == "0" || value == "off" || value == "no" || value == "false";
}

} // namespace vantrel
