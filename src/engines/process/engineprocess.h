#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QObject;
class QProcess;

namespace vantrel {

/// @brief A process for an engine, not yet started: program with arguments,
/// in folder (its run folder) with environment alone, reading nothing, its
/// standard output dropped. The runner adds what is its own: the child's set-up
/// and what it does with standard error.
QProcess* newEngineProcess(QObject* parent, const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment, const QString& folder);

/// @brief Ends this user's processes that name folder in their command line,
/// and waits up to waitMs until none is left. Chromium's crash handler leaves
/// the engine's process group, so the group's kill misses it, and it writes
/// into the profile that is to be removed.
void endProcessesNaming(const QString& folder, int waitMs);

/// @brief Ends an engine started in its own process group, and whatever it
/// started there (renderers, content processes), then lets the process go.
void endEngineGroup(QProcess* process, int waitMs);

} // namespace vantrel
