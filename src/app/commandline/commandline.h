#pragma once

#include "app/commandline/arguments.h"

class QCoreApplication;

namespace vantrel {

/// @brief Names the application and its version, as --version and the
/// desktop show them.
void nameApplication();

/// @brief Answers --help, --version, a mistake, --check, --list and --print.
/// @return the exit status, or -1 when the window is to start
int answerCommandLine(const QCoreApplication& app, const Arguments& arguments);

} // namespace vantrel
