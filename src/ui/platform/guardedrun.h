#pragma once

#include <functional>

namespace vantrel {

class RuntimeServices;

/// @brief Runs body and returns its status; an exception that escapes it is
/// reported (message box and standard error) and gives status 1.
///
/// Running out of memory is reported as "Out of memory", as a failed
/// allocation anywhere in the program is the one error no code of ours traps.
int runReportingFailures(RuntimeServices& services, const std::function<int()>& body);

} // namespace vantrel
