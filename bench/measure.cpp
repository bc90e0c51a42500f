/*
 * Timing and reporting helpers for the benchmark rows. runProcess forks and execs a program with a
 * log file, an alarm-based timeout and a merged environment, and returns its wall time, peak
 * memory, exit result and captured output. median reduces repeated samples to one value, and
 * Row::met decides whether a filled row kept its ratio, time and memory bounds. tableText and
 * writeJson then render the same rows as a padded text table and as an indented JSON array, and
 * both call met() for each row.
 */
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
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace measure {

// Takes the vector by value, so sorting leaves the caller's samples alone. An empty vector gives
// 0. An even count averages the two middle values: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

ProcessRun runProcess(const QString& program, const QStringList& arguments, const QString& logPath,
                      unsigned timeoutSeconds, const QStringList& environment)
{
    // Everything the child needs is made before fork; after it, only
    // async-signal-safe calls.
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray logBytes = QFile::encodeName(logPath);
    // argv[0] is the program path itself.
    std::vector<QByteArray> argBytes{programBytes};
    for (const QString& argument : arguments)
        argBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& bytes : argBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    // The given entries are stored first, so they win over the inherited entries with the same
    // name.
    std::vector<QByteArray> envBytes;
    for (const QString& entry : environment)
        envBytes.push_back(entry.toLocal8Bit());
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray own(*entry);
        // The name keeps its '=', so "PATH=/bin" gives "PATH=", and "PATHX" does not count as a
        // match for it.
        const QByteArray name = own.left(own.indexOf('=') + 1);
        const bool replaced = std::any_of(envBytes.begin(), envBytes.end(),
                                          [&](const QByteArray& b) { return b.startsWith(name); });
        if (!replaced)
            envBytes.push_back(own);
    }
    std::vector<char*> envp;
    for (QByteArray& bytes : envBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    ProcessRun run;
    // Started before fork, so seconds includes the fork and the exec.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        run.failure =
            QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return run;
    }
    if (pid == 0) {
        // The log is truncated on every run, and both output streams go into it. If it cannot be
        // opened, the child keeps the inherited streams.
        const int log = open(logBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
        }
        // The alarm outlives exec: a probe stuck on a modal window dies.
        alarm(timeoutSeconds);
        execve(programBytes.constData(), argv.data(), envp.data());
        // Reached only if execve fails; the parent then reports "exit status 127".
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    // wait4 is retried when a signal interrupts it.
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The rusage belongs to this one child; for example, 204800 KiB gives 200 MiB.
    run.peakMiB = double(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB on Linux
    // ok requires a normal exit with status 0. A signal or any other status fails the run.
    run.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // SIGALRM can only come from the alarm set in the child, so it marks a timeout.
    run.timedOut = waited == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    QFile log(logPath);
    // The log is read whether or not the run succeeded.
    run.output = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    if (!run.ok) {
        const QString& output = run.output;
        const QString how = WIFSIGNALED(status)
                                ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
        // For example, "vantrel ended with exit status 127", followed by ":\n" and the trimmed
        // output when there is any.
        run.failure =
            QStringLiteral("%1 ended with %2%3%4")
                .arg(QFileInfo(program).fileName(), how,
                     output.isEmpty() ? QString() : QStringLiteral(":\n"), output.trimmed());
    }
    return run;
}

// Returns the value from the first "name=value" line that parses as a number; "frame= 0.25 " gives
// 0.25. Lines that do not parse are skipped, and if none matches the result is -1.
double reportedValue(const QString& output, const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const double value = line.mid(prefix.size()).trimmed().toDouble(&ok);
            if (ok)
                return value;
        }
    }
    return -1;
}

// An unmeasured or timed-out row fails. Each bound applies only when it is set, and the
// floor-relative peak check needs all three peak values.
bool Row::met() const
{
    if (!measured() || oursTimedOut)
        return false;
    if (target > 0 && ratio() > target)
        return false;
    if (limit && ours > *limit)
        return false;
    if (oursPeakMiB && floorPeakMiB && peakAllowanceMiB &&
        *oursPeakMiB > *floorPeakMiB + *peakAllowanceMiB)
        return false;
    if (oursPeakMiB && peakLimitMiB && *oursPeakMiB > *peakLimitMiB)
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

QString mibText(double mib)
{
    return QStringLiteral("%1 MiB").arg(mib, 0, 'f', 1);
}

QString valueText(const Row& row, double value)
{
    return row.inMiB ? mibText(value) : timeText(value);
}

// Joins only the bounds that are set, with "; " between them. A row with none gives an empty cell.
QString targetText(const Row& row)
{
    QStringList parts;
    if (row.target > 0)
        parts.append(QStringLiteral("<= %1").arg(row.target));
    if (row.limit)
        parts.append(QStringLiteral("<= %1").arg(valueText(row, *row.limit)));
    if (row.peakAllowanceMiB)
        parts.append(QStringLiteral("peak <= floor + %1 MiB").arg(*row.peakAllowanceMiB));
    if (row.peakLimitMiB)
        parts.append(QStringLiteral("peak <= %1").arg(mibText(*row.peakLimitMiB)));
    return parts.join(QStringLiteral("; "));
}

// Unmeasured rows get dashes and NOT MEASURED. The floor and the ratio are shown only when floor >
// 0, and "> " marks a timed-out value.
QStringList cells(const Row& row)
{
    const QString none = QStringLiteral("-");
    if (!row.measured())
        return {
            row.name, row.size, none, none, none, targetText(row), QStringLiteral("NOT MEASURED")};
    QString ours = (row.oursTimedOut ? QStringLiteral("> ") : QString()) + valueText(row, row.ours);
    QString floor = row.floor > 0 ? valueText(row, row.floor) : none;
    if (row.oursPeakMiB)
        ours += QStringLiteral(", ") + mibText(*row.oursPeakMiB);
    if (row.floorPeakMiB)
        floor += QStringLiteral(", ") + mibText(*row.floorPeakMiB);
    return {row.name,
            row.size,
            ours,
            floor,
            row.floor > 0 ? QString::number(row.ratio(), 'f', 2) : none,
            targetText(row),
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
    // Every column is at least 3 wide and grows to its longest cell.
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
    // The header comes first, then a rule of width + 2 dashes per column to span the padding
    // spaces, then one line per row.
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
            {QStringLiteral("unit"), row.inMiB ? QStringLiteral("MiB") : QStringLiteral("s")},
        };
        if (row.limit)
            object.insert(QStringLiteral("limit"), *row.limit);
        if (row.oursTimedOut)
            object.insert(QStringLiteral("ours_timed_out"), true);
        // Unmeasured rows still carry the same keys, set to null, plus the error text.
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
        if (row.oursPeakMiB)
            object.insert(QStringLiteral("ours_peak_mib"), *row.oursPeakMiB);
        if (row.floorPeakMiB)
            object.insert(QStringLiteral("floor_peak_mib"), *row.floorPeakMiB);
        if (row.peakAllowanceMiB)
            object.insert(QStringLiteral("peak_allowance_mib"), *row.peakAllowanceMiB);
        if (row.peakLimitMiB)
            object.insert(QStringLiteral("peak_limit_mib"), *row.peakLimitMiB);
        array.append(object);
    }
    // Creates the parent folder so that the path can be written.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file unchanged.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(array).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
}

} // namespace measure
