/*
 * Builds an engine's child process and ends it together with whatever it spawned. newEngineProcess
 * only sets up a QProcess owned by parent, and the caller starts it. endEngineGroup kills the
 * process group whose id is the child's pid, then the child, then that group again, and hands the
 * QProcess to deleteLater. endProcessesNaming scans /proc for this user's processes whose command
 * line holds a folder and kills them in rounds until none is left or the wait runs out. The group
 * kill reaches only processes in a group whose id is the child's pid.
 */
#include "engines/process/engineprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

QProcess* newEngineProcess(QObject* parent, const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment, const QString& folder)
{
    auto* process = new QProcess(parent);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder);
    // Standard input is the null device, so an engine that reads input sees end of file at once.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    return process;
}

namespace {

/// This user's live processes whose command line holds needle.
QList<pid_t> processesNaming(const QByteArray& needle)
{
    QList<pid_t> found;
    const uid_t self = ::getuid();
    // Only the all-digit names under /proc are processes; the rest fail toInt and are skipped
    // below.
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        struct stat status
        {
        };
        const QByteArray folder = "/proc/" + name.toLatin1();
        // The caller itself is never returned, so it never kills itself; the owner comes from the
        // uid of the /proc entry.
        if (!number || pid == ::getpid() || ::stat(folder.constData(), &status) != 0 ||
            status.st_uid != self)
            continue;
        // A process that has ended (a zombie no one reaps) reads as empty.
        QFile commandLine(QString::fromLatin1(folder + "/cmdline"));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(needle))
            found += pid;
    }
    return found;
}

} // namespace

void endProcessesNaming(const QString& folder, int waitMs)
{
    const QByteArray needle = QFile::encodeName(folder);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QList<pid_t> left = processesNaming(needle);
        // The list is taken again each round, so a process started after the last kill is still
        // caught; once waitMs has passed it returns without killing those left.
        if (left.isEmpty() || waited.hasExpired(waitMs))
            return;
        // After each round's kills it sleeps a millisecond, so the killed processes can go before
        // the next scan.
        for (const pid_t pid : left)
            ::kill(pid, SIGKILL);
        ::usleep(1000);
    }
}

void endEngineGroup(QProcess* process, int waitMs)
{
    const qint64 pid = process->processId();
    // A negative pid signals the whole group whose id is pid. processId is 0 when nothing runs,
    // and kill(0) would hit the caller's own group, hence the check.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // waitForFinished waits at most waitMs; the process is handed to deleteLater whether or
        // not it ended in time.
        process->waitForFinished(waitMs);
    }
    // Again: a helper may have started between the first kill and the end.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    // Deleted once control returns to the event loop, so a caller inside one of its signals keeps
    // a live object.
    process->deleteLater();
}

} // namespace vantrel
