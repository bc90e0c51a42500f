#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizer = true;
#else
inline constexpr bool addressSanitizer = false;
#endif
#else
inline constexpr bool addressSanitizer = false;
#endif

/// Set in the fresh copy of a test program that inFreshLimitedChild starts.
inline constexpr char freshChildMark[] = "VANTREL_TEST_FRESH_CHILD";

/// Whether this process is such a fresh copy.
inline bool isFreshChild()
{
    return qEnvironmentVariableIsSet(freshChildMark);
}

/// Runs body with at most room more address space than the process has now,
/// ended by an alarm after seconds, and ends the process with its status.
[[noreturn]] inline void runLimited(const std::function<int()>& body, rlim_t room, unsigned seconds)
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    const rlimit limit{now + room, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    alarm(seconds);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
}

/// The threads of this process other than itself and QtTest's watchdog, by name.
inline QStringList otherThreads()
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task.toInt() == int(::gettid()))
            continue;
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        const QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : task;
        if (name != QLatin1String("QtTest Watchdog"))
            names += name;
    }
    return names;
}

/// The exit status of body run in a forked child, limited as runLimited does;
/// a signal shows as 128 + its number, a failed fork or wait as -1.
///
/// The child does more than a forked child of a threaded process may: it
/// would wait forever on any lock another thread held at the fork. So it is
/// refused (-1) while a thread other than QtTest's watchdog runs, which holds
/// its one lock only between test functions. Where the body needs threads or
/// an event loop, inFreshLimitedChild is the one to use.
inline int inLimitedChild(const std::function<int()>& body, rlim_t room, unsigned seconds)
{
    if (const QStringList threads = otherThreads(); !threads.isEmpty()) {
        std::fprintf(stderr, "no fork with other threads running: %s\n",
                     qPrintable(threads.join(QStringLiteral(", "))));
        return -1;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        runLimited(body, room, seconds);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// The exit status of body run in a fresh copy of this test program, limited
/// as runLimited does; a signal shows as 128 + its number, a failed start or
/// wait as -1.
///
/// A fresh process, not a fork: this one's other threads (the thread pool's,
/// QtTest's watchdog) may hold a lock that a forked child would wait on
/// forever. The copy runs the current test function (and row) again up to
/// this call, then runs body alone: the test must get there the same way
/// each time, and learn what body did from its status only.
inline int inFreshLimitedChild(const std::function<int()>& body, rlim_t room, unsigned seconds)
{
    if (isFreshChild())
        runLimited(body, room, seconds);
    QByteArray test = QTest::currentTestFunction();
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        test += QByteArray(":") + tag;
    QByteArray program = "/proc/self/exe";
    QByteArray silent = "-silent";
    std::vector<char*> argv{program.data(), silent.data(), test.data(), nullptr};
    QByteArray mark = QByteArray(freshChildMark) + "=1";
    std::vector<char*> envp;
    for (char** each = environ; *each; ++each)
        envp.push_back(*each);
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
