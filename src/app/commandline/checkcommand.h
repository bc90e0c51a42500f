#pragma once

#include "app/commandline/options.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vantrel {

/// @brief vantrel --check: prints the check of one library, each line as it
/// is found, then its scripts' syntax errors and, with run, its pages'
/// runtime errors in the chosen engines.
/// @return the exit status: whether it would load, and with strict also
/// whether its scripts parse and its pages run clean; a stop signal's status
/// when SIGINT or SIGTERM ended the run
int checkLibrary(const QByteArray& name, const QString& checker, const CommandLineRequest& request);

/// @brief vantrel --check PATH...: each library as checkLibrary does, then
/// the pages (a page's name, a folder's pages) read, their scripts checked
/// and, with run, each run once where it is; findings are
/// "FILE:LINE:COLUMN: error: ..." in the file's lines. A folder without
/// pages is a fault.
/// @return the exit status: 1 when any path fails, as checkLibrary says
int checkPaths(const QList<QByteArray>& paths, const QString& checker,
               const CommandLineRequest& request);

} // namespace vantrel
