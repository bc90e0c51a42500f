/*
 * Sends program output to standard output and reports to standard error, and makes any failed
 * write end the run with a failure status. printLine writes through the C library's buffer and
 * keeps the first failure with noteWriteError. writeOut bypasses that buffer with raw write calls.
 * closeStandardOutput runs at exit and closes stdout, failing the process where a write failed.
 */
#include "app/commandline/standardoutput.h"

#include "core/text/terminaltext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <unistd.h>

namespace vantrel {

namespace {

/// The system's reason for the first failed write to standard output.
int s_writeError = 0;

} // namespace

void noteWriteError()
{
    if (s_writeError == 0)
        s_writeError = errno;
}

int writeOut(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), size_t(bytes.size()));
        // An interrupted write is retried, and a write of zero bytes counts as an I/O error so the
        // loop cannot spin.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes = bytes.sliced(written);
    }
    return 0;
}

void report(const QString& text)
{
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(terminalText(text)));
}

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fputc('\n', stdout) == EOF)
        noteWriteError();
}

void closeStandardOutput()
{
    const bool pending = __fpending(stdout) > 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    const int error = s_writeError != 0 ? s_writeError : errno;
    // A close that fails with EBADF, with nothing pending, means stdout was already closed and
    // never written to, which is not an error.
    if (failedBefore || (!closed && (pending || error != EBADF))) {
        if (error != 0 && error != EBADF)
            std::fprintf(stderr, "vantrel: write error: %s\n", std::strerror(error));
        else
            std::fprintf(stderr, "vantrel: write error\n");
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace vantrel
