#pragma once

#include <QByteArray>
#include <QtGlobal>

/// Whether the tests run under CI, where every optional helper is installed:
/// a missing one there is a broken machine, not a reason to skip.
inline bool helpersRequired()
{
    return qgetenv("CI").trimmed().toLower() == "true";
}

/// Skips the test where a helper (Chromium, Firefox, node) is missing, and
/// fails it under CI, where the faults only these tests catch would pass unseen.
#define SKIP_WITHOUT_HELPER(missing, why)                                                          \
    do {                                                                                           \
        if (missing) {                                                                             \
            if (helpersRequired())                                                                 \
                QFAIL(qPrintable(QStringLiteral("CI needs it: ") + QStringLiteral(why)));          \
            QSKIP(why);                                                                            \
        }                                                                                          \
    } while (false)
