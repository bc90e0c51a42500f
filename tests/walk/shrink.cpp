/*
 * Shrinks a failing list of actions to a shorter one that still fails the same way. shrink cuts
 * the list after the failing step and gives shrinkWith a test that replays a candidate quietly
 * through run and returns the step where the same signature fails, or -1. shrinkWith then drops
 * chunks and their complements, ddmin style, with ever finer chunks down to single actions.
 */
#include "walk.h"
#include "walker.h"

namespace walk {

RunResult run(const QList<Action>& actions, const RunOptions& options)
{
    Walker walker(options);
    return walker.run(actions);
}

QList<Action> shrink(const QList<Action>& actions, const Failure& failure,
                     const RunOptions& options, int* trials)
{
    RunOptions quiet = options;
    quiet.verbose = false;
    // Only the actions up to the failing one can matter.
    return shrinkWith(actions.mid(0, failure.step + 1), trials,
                      [&](const QList<Action>& candidate) {
                          const RunResult result = run(candidate, quiet);
                          // A different failure, or none, counts as passing, so the shrunk list
                          // keeps the original fault.
                          if (!result.failure || result.failure->signature != failure.signature)
                              return -1;
                          return result.failure->step;
                      });
}

QList<Action> shrinkWith(const QList<Action>& actions, int* trials,
                         const std::function<int(const QList<Action>&)>& failsAt)
{
    QList<Action> current = actions;
    *trials = 0;
    auto stillFails = [&](const QList<Action>& candidate) {
        ++*trials;
        const int step = failsAt(candidate);
        if (step < 0)
            return false;
        // Actions after the new failing step cannot matter, so each success also trims them.
        current = candidate.mid(0, step + 1);
        return true;
    };

    // Zeller's ddmin: try each chunk alone, then each complement, then finer chunks.
    qsizetype parts = 2;
    while (current.size() >= 2) {
        const qsizetype size = current.size();
        // Rounded up so every action lands in a chunk: size 7 with 4 parts gives chunks of 2 at
        // starts 0, 2, 4 and 6.
        const qsizetype chunk = (size + parts - 1) / parts;
        bool reduced = false;
        for (qsizetype start = 0; start < size && !reduced; start += chunk) {
            const QList<Action> base = current;
            if (stillFails(base.mid(start, chunk))) {
                parts = 2;
                reduced = true;
            }
        }
        // Skipped at two parts, where each complement is the other half, already tried above.
        for (qsizetype start = 0; start < size && !reduced && parts > 2; start += chunk) {
            const QList<Action> base = current;
            if (stillFails(base.mid(0, start) + base.mid(start + chunk))) {
                parts = std::max<qsizetype>(parts - 1, 2);
                reduced = true;
            }
        }
        if (reduced)
            continue;
        if (parts >= size)
            break;
        parts = std::min(size, parts * 2);
    }
    return current;
}

} // namespace walk
