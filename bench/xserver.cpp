#include "xserver.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Starts program with its output in logPath and, when display is set, on it;
/// keepFd stays open in the child. Returns the pid, or -1.
pid_t spawn(const std::vector<QByteArray>& arguments, const QString& logPath,
            const QString& display, int keepFd = -1)
{
    std::vector<QByteArray> args = arguments;
    std::vector<char*> argv;
    for (QByteArray& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(logPath);
    const QByteArray displayBytes = display.toLocal8Bit();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int fd = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (fd != keepFd)
            close(fd);
    }
    if (!displayBytes.isEmpty())
        setenv("DISPLAY", displayBytes.constData(), 1);
    // Ours alone: a terminal's Ctrl+C or the bench's end must not be needed to stop it.
    setpgid(0, 0);
    execvp(argv[0], argv.data());
    _exit(127);
}

} // namespace

XServer::XServer(const QString& logFolder)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString windowManager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (server.isEmpty() || windowManager.isEmpty()) {
        m_failure = QStringLiteral("Xvfb or openbox is not installed");
        return;
    }

    // Xvfb picks a free display and writes its number to the pipe once it takes connections.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        m_failure = QStringLiteral("no pipe for Xvfb");
        return;
    }
    m_server = spawn({QFile::encodeName(server), "-displayfd", QByteArray::number(pipeFds[1]),
                      "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                     logFolder + QStringLiteral("/xvfb.log"), {}, pipeFds[1]);
    close(pipeFds[1]);
    QByteArray number;
    pollfd waiting{pipeFds[0], POLLIN, 0};
    while (!number.endsWith('\n') && poll(&waiting, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, got);
    }
    close(pipeFds[0]);
    if (m_server < 0 || number.trimmed().isEmpty()) {
        m_failure = QStringLiteral("Xvfb did not start (see %1/xvfb.log)").arg(logFolder);
        return;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    // openbox runs its start-up command once it manages the screen.
    const QString ready = logFolder + QStringLiteral("/openbox.ready");
    QFile::remove(ready);
    m_windowManager =
        spawn({QFile::encodeName(windowManager), "--startup", "touch " + QFile::encodeName(ready)},
              logFolder + QStringLiteral("/openbox.log"), display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!QFileInfo::exists(ready) && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (m_windowManager < 0 || !QFileInfo::exists(ready)) {
        m_failure = QStringLiteral("openbox did not start (see %1/openbox.log)").arg(logFolder);
        return;
    }
    m_display = display;
}

XServer::~XServer()
{
    stop(m_windowManager);
    stop(m_server);
}

void XServer::stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}
