#include "measure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace measure {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

ProcessRun runProcess(const QString& program, const QStringList& arguments, const QString& logPath,
                      unsigned timeoutSeconds)
{
    // Everything the child needs is made before fork; after it, only
    // async-signal-safe calls.
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray logBytes = QFile::encodeName(logPath);
    std::vector<QByteArray> argBytes{programBytes};
    for (const QString& argument : arguments)
        argBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& bytes : argBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    ProcessRun run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        run.failure =
            QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return run;
    }
    if (pid == 0) {
        const int log = open(logBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
        }
        // The alarm outlives exec: a probe stuck on a modal window dies.
        alarm(timeoutSeconds);
        execv(programBytes.constData(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakMiB = double(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB on Linux
    run.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        QFile log(logPath);
        const QString output =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        const QString how = WIFSIGNALED(status)
                                ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
        run.failure =
            QStringLiteral("%1 ended with %2%3%4")
                .arg(QFileInfo(program).fileName(), how,
                     output.isEmpty() ? QString() : QStringLiteral(":\n"), output.trimmed());
    }
    return run;
}

bool Row::met() const
{
    if (!measured() || ratio() > target)
        return false;
    if (oursPeakMiB && floorPeakMiB && *oursPeakMiB > *floorPeakMiB + peakAllowanceMiB)
        return false;
    return true;
}

namespace {

QString timeText(double seconds)
{
    if (seconds < 1)
        return QStringLiteral("%1 ms").arg(seconds * 1000, 0, 'f', seconds < 0.01 ? 2 : 1);
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3);
}

QStringList cells(const Row& row)
{
    if (!row.measured())
        return {row.name,
                row.size,
                QStringLiteral("-"),
                QStringLiteral("-"),
                QStringLiteral("-"),
                QStringLiteral("<= %1").arg(row.target),
                QStringLiteral("NOT MEASURED")};
    QString ours = timeText(row.ours);
    QString floor = timeText(row.floor);
    QString target = QStringLiteral("<= %1").arg(row.target);
    if (row.oursPeakMiB && row.floorPeakMiB) {
        ours += QStringLiteral(", %1 MiB").arg(*row.oursPeakMiB, 0, 'f', 1);
        floor += QStringLiteral(", %1 MiB").arg(*row.floorPeakMiB, 0, 'f', 1);
        target += QStringLiteral("; peak <= floor + %1 MiB").arg(row.peakAllowanceMiB);
    }
    return {row.name,
            row.size,
            ours,
            floor,
            QString::number(row.ratio(), 'f', 2),
            target,
            row.met() ? QStringLiteral("ok") : QStringLiteral("MISSED")};
}

} // namespace

QString tableText(const std::vector<Row>& rows)
{
    std::vector<QStringList> lines{{QStringLiteral("measurement"), QStringLiteral("data size"),
                                    QStringLiteral("ours"), QStringLiteral("floor"),
                                    QStringLiteral("ratio"), QStringLiteral("target"),
                                    QStringLiteral("result")}};
    for (const Row& row : rows)
        lines.push_back(cells(row));
    std::vector<qsizetype> widths(lines.front().size(), 3);
    for (const QStringList& line : lines)
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());

    auto format = [&](const QStringList& line) {
        QString text = QStringLiteral("|");
        for (qsizetype i = 0; i < line.size(); ++i)
            text += QLatin1Char(' ') + line[i].leftJustified(widths[i]) + QStringLiteral(" |");
        return text + QLatin1Char('\n');
    };
    QString text = format(lines.front());
    text += QLatin1Char('|');
    for (qsizetype width : widths)
        text += QString(width + 2, QLatin1Char('-')) + QLatin1Char('|');
    text += QLatin1Char('\n');
    for (std::size_t i = 1; i < lines.size(); ++i)
        text += format(lines[i]);
    return text;
}

bool writeJson(const std::vector<Row>& rows, const QString& path)
{
    QJsonArray array;
    for (const Row& row : rows) {
        QJsonObject object{
            {QStringLiteral("name"), row.name},
            {QStringLiteral("size"), row.size},
            {QStringLiteral("target"), row.target},
            {QStringLiteral("met"), row.met()},
        };
        if (row.measured()) {
            object.insert(QStringLiteral("ours_s"), row.ours);
            object.insert(QStringLiteral("floor_s"), row.floor);
            object.insert(QStringLiteral("ratio"), row.ratio());
        } else {
            object.insert(QStringLiteral("ours_s"), QJsonValue::Null);
            object.insert(QStringLiteral("floor_s"), QJsonValue::Null);
            object.insert(QStringLiteral("ratio"), QJsonValue::Null);
            object.insert(QStringLiteral("error"), row.error);
        }
        if (row.oursPeakMiB && row.floorPeakMiB) {
            object.insert(QStringLiteral("ours_peak_mib"), *row.oursPeakMiB);
            object.insert(QStringLiteral("floor_peak_mib"), *row.floorPeakMiB);
            object.insert(QStringLiteral("peak_allowance_mib"), row.peakAllowanceMiB);
        }
        array.append(object);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(array).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
}

} // namespace measure
