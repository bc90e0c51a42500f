#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

/// Timing, whole-process runs and the results table.
namespace measure {

using Clock = std::chrono::steady_clock;

/// @brief Seconds that calling f takes.
template <class F> double timed(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values);

/// @brief The times of one measurement, ours and the floor's, taken in turns.
struct Samples
{
    std::vector<double> ours;
    std::vector<double> floor;
};

/// @brief Runs ours and floor `runs` times each, in turns, swapping which goes
/// first on every round so neither always finds the warmer caches. Each
/// callable does its own untimed setup and returns the seconds of its timed part.
template <class Ours, class Floor> Samples interleaved(int runs, Ours&& ours, Floor&& floor)
{
    Samples samples;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            samples.ours.push_back(ours());
            samples.floor.push_back(floor());
        } else {
            samples.floor.push_back(floor());
            samples.ours.push_back(ours());
        }
    }
    return samples;
}

/// @brief One whole run of a program: wall time, peak resident memory, outcome.
struct ProcessRun
{
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
    bool timedOut = false;
    QString output;  ///< what it wrote to its log
    QString failure; ///< how it ended, with its output, when not ok
};

/// @brief Starts program with arguments (fork and exec), waits for it and
/// measures it. Its output goes to logPath; it is killed after timeoutSeconds.
/// environment holds "NAME=value" entries added to, or replacing, this process's own.
ProcessRun runProcess(const QString& program, const QStringList& arguments, const QString& logPath,
                      unsigned timeoutSeconds, const QStringList& environment = {});

/// @brief The number a child printed on a line "NAME=number" of its output, or -1.
double reportedValue(const QString& output, const QString& name);

/// @brief One row of the results table.
struct Row
{
    QString name;
    QString size;
    double ours = 0;             ///< seconds (or MiB, see inMiB), the median
    double floor = 0;            ///< seconds (or MiB), the median; 0: the row has no floor
    bool inMiB = false;          ///< ours and floor are peak resident memory, not time
    double target = 0;           ///< the largest ratio allowed; 0: no ratio target
    std::optional<double> limit; ///< the most ours may be, in its own unit
    bool oursTimedOut = false;   ///< ours was stopped at its time limit: a lower bound
    std::optional<double> oursPeakMiB;
    std::optional<double> floorPeakMiB;
    std::optional<double> peakAllowanceMiB; ///< how far ours may exceed the floor's peak
    std::optional<double> peakLimitMiB;     ///< the most ours may peak at
    QString error;                          ///< why the row could not be measured, if it could not

    double ratio() const { return floor > 0 ? ours / floor : 0; }
    bool measured() const { return error.isEmpty(); }
    bool met() const;
};

/// @brief The rows as a Markdown table, one line each, with a header.
QString tableText(const std::vector<Row>& rows);

/// @brief Writes the rows as a JSON array to path, creating its folder; false on failure.
bool writeJson(const std::vector<Row>& rows, const QString& path);

} // namespace measure
