#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken property must stop the run like a crash does, so libFuzzer keeps the
// input; abort() is what it watches for.
#define FUZZ_CHECK(condition, message)                                                             \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property failed: %s\n  %s\n  at %s:%d\n", #condition,            \
                         QString(message).toUtf8().constData(), __FILE__, __LINE__);               \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
