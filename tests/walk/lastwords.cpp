/*
 * Prints a last line on stderr when the walk's process dies of a fatal signal, or of a sanitizer
 * report in an AddressSanitizer build. sayLastWords must run first: it fixes the context, sets a
 * line for a death before any step and installs the handlers. noteStep then rewrites the line
 * before each step. The text is formatted into static buffers in advance, so a dying process only
 * calls write.
 */
#include "lastwords.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace walk {

namespace {

// Formatted ahead, since a dying process may only write what is ready.
char context[256];
char words[768];

void speak()
{
    const ssize_t written = ::write(STDERR_FILENO, words, std::strlen(words));
    static_cast<void>(written);
}

void onSignal(int signal)
{
    speak();
    // Going back to the default and raising again ends the process by the same signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void noteStep(int step, const Action& action)
{
    std::snprintf(words, sizeof words, "walk: died at step %d (%s), %s\n", step,
                  qPrintable(describe(action).simplified()), context);
}

void sayLastWords(const QString& where)
{
    std::snprintf(context, sizeof context, "%s", qPrintable(where));
    std::snprintf(words, sizeof words, "walk: died before the first step, %s\n", context);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(speak);
#endif
    for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onSignal);
}

} // namespace walk
