#pragma once

#include "app/commandline/options.h"

#include <QByteArray>
#include <QString>

namespace vantrel {

/// @brief vantrel --check: prints the check of one library, each line as it
/// is found, then its scripts' syntax errors and, with run, its pages'
/// runtime errors in the chosen engines.
/// @return the exit status: whether it would load, and with strict also
/// whether its scripts parse and its pages run clean; a stop signal's status
/// when SIGINT or SIGTERM ended the run
int checkLibrary(const QByteArray& name, const QString& checker, const CommandLineRequest& request);

} // namespace vantrel
