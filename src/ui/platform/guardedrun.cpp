/*
 * Runs the program's body under a catch-all that turns an escaping exception into a report, on
 * standard error and in a critical message box, and into exit status 1.
 */
#include "ui/platform/guardedrun.h"

#include "core/files/fileerror.h"
#include "core/text/terminaltext.h"
#include "ui/platform/runtimeservices.h"

#include <QString>

#include <cstdio>
#include <exception>
#include <new>

namespace vantrel {

namespace {

// Each line of the text gets its own "vantrel: " prefix.
void report(RuntimeServices& services, const QString& text)
{
    // Standard error first: showing a window may itself need memory.
    for (const QString& line : text.split(QLatin1Char('\n')))
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(terminalText(line)));
    // Flushed before the box is tried, so the text is out even if the box throws or never returns.
    std::fflush(stderr);
    try {
        services.showMessage(nullptr, RuntimeServices::MessageIcon::Critical,
                             QStringLiteral("Vantrel"), text);
    } catch (...) {
        // The report on standard error stands.
    }
}

} // namespace

int runReportingFailures(RuntimeServices& services, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        report(services, errorDescription(ErrorKind::OutOfMemory));
    } catch (const std::exception& error) {
        report(services,
               QStringLiteral("Unexpected error\n") + QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(services, QStringLiteral("Unexpected error"));
    }
    // Reached only after one of the catches has reported.
    return 1;
}

} // namespace vantrel
