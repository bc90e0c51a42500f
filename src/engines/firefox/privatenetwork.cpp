/*
 * Gives a spawned engine a private user and network namespace, and later reaches into that
 * network. The constructor formats the id maps in the parent. enter() runs in the forked child
 * before exec: it unshares, writes the maps and brings up loopback. Any step that fails is
 * reported as one marked line on standard error, with failedExitCode as the exit status, and
 * problem() turns that status and line back into a sentence. connectInNetworkOf() forks a helper
 * that joins the engine's namespaces, connects to its port and passes the socket back over a
 * socket pair.
 */
#include "engines/firefox/privatenetwork.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {

namespace {

// problem() matches exactly this prefix, followed by one word naming the step and a decimal errno,
// so the two must change together.
constexpr char failureMark[] = "vantrel-private-network: ";

/// Writes "MARK step errno\n" to descriptor 2 and ends the child; no allocation.
[[noreturn]] void failChild(const char* step, int error) noexcept
{
    // Built on the stack with no allocation, because it runs after fork. Each add stops one byte
    // short of the end, so the newline always fits. With step "uid_map" and errno 13 the line is
    // the mark, then "uid_map 13" and a newline.
    char line[96];
    std::size_t at = 0;
    const auto add = [&](const char* text) {
        for (; *text && at < sizeof line - 1; ++text)
            line[at++] = *text;
    };
    add(failureMark);
    add(step);
    add(" ");
    char digits[12];
    int count = 0;
    unsigned value = unsigned(error);
    // Digits come out lowest first (13 gives '3' then '1') and are copied back in reverse. The
    // do-while makes errno 0 still write "0".
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < int(sizeof digits));
    while (count > 0 && at < sizeof line - 1)
        line[at++] = digits[--count];
    line[at++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(2, line, at);
    ::_exit(PrivateNetwork::failedExitCode);
}

// A failed open or a short write ends the child through failChild with the given step name, so a
// caller never returns after a half-written map.
void writeFile(const char* path, const char* text, const char* step) noexcept
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        failChild(step, errno);
    const std::size_t length = std::strlen(text);
    if (::write(fd, text, length) != ssize_t(length)) {
        const int error = errno;
        ::close(fd);
        failChild(step, error);
    }
    ::close(fd);
}

} // namespace

PrivateNetwork::PrivateNetwork()
{
    // "id id 1" maps the effective user onto itself for a range of one, so inside the namespace
    // the engine keeps the same id. It is formatted here because the child must not allocate.
    std::snprintf(m_uidMap, sizeof m_uidMap, "%u %u 1\n", unsigned(::geteuid()),
                  unsigned(::geteuid()));
    std::snprintf(m_gidMap, sizeof m_gidMap, "%u %u 1\n", unsigned(::getegid()),
                  unsigned(::getegid()));
}

void PrivateNetwork::enter() const noexcept
{
    // Both namespaces are created in one call, so the new network namespace is owned by the new
    // user namespace.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        failChild("unshare", errno);
    // The user stays who it is inside, and no group can be dropped there to
    // get past a file's group permission.
    writeFile("/proc/self/setgroups", "deny", "setgroups");
    writeFile("/proc/self/uid_map", m_uidMap, "uid_map");
    // The kernel refuses an unprivileged gid_map write until setgroups holds "deny", so the order
    // above must stay.
    writeFile("/proc/self/gid_map", m_gidMap, "gid_map");
    // A new network has loopback, down; the engine listens there.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        failChild("loopback", errno);
    ifreq request{};
    // The three bytes copy "lo" with its terminating zero into the zeroed name.
    std::memcpy(request.ifr_name, "lo", 3);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        failChild("loopback", errno);
    // The flags are read first and IFF_UP is added, so the interface's other flags are written
    // back unchanged.
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
        failChild("loopback", errno);
    ::close(fd);
}

QString PrivateNetwork::problem(int exitCode, const QByteArray& standardError)
{
    // Any other exit status, or no marked line, counts as a plain engine failure and yields empty,
    // leaving the caller to report it its own way.
    if (exitCode != failedExitCode)
        return QString();
    static const QRegularExpression line(QStringLiteral("vantrel-private-network: (\\w+) (\\d+)"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(standardError));
    if (!match.hasMatch())
        return QString();
    const QString step = match.captured(1);
    const int error = match.captured(2).toInt();
    const QString cause =
        QStringLiteral("%1, error %2").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
    // unshare and loopback have their own wording. setgroups, uid_map and gid_map share the
    // mapping sentence with the step named, e.g. "its user could not be mapped (gid_map): ".
    QString what;
    if (step == QLatin1String("unshare"))
        what = QStringLiteral("user namespaces are off: ");
    else if (step == QLatin1String("loopback"))
        what = QStringLiteral("its loopback could not be brought up: ");
    else
        what = QStringLiteral("its user could not be mapped (%1): ").arg(step);
    return QStringLiteral("this system does not let Vantrel give it a private network (%1%2)")
        .arg(what, cause);
}

int connectInNetworkOf(qint64 pid, quint16 port, QString* problem)
{
    const auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return -1;
    };
    // Everything the child uses is made here: after the fork it only makes calls.
    char userPath[48];
    char netPath[48];
    std::snprintf(userPath, sizeof userPath, "/proc/%lld/ns/user", static_cast<long long>(pid));
    std::snprintf(netPath, sizeof netPath, "/proc/%lld/ns/net", static_cast<long long>(pid));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // ends[1] goes to the helper and ends[0] stays here; SOCK_CLOEXEC keeps both out of any later
    // exec.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return fail(QStringLiteral("no socket pair: ") +
                    QString::fromLocal8Bit(std::strerror(errno)));
    // Shared by the child's send and the parent's receive, and sized and aligned for exactly one
    // descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};

    // A child of its own: a process with threads cannot join a user namespace.
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return fail(QStringLiteral("no connecting process: ") +
                    QString::fromLocal8Bit(std::strerror(error)));
    }
    // The helper never leaves this block: every path ends in tell, which sends and then calls
    // _exit.
    if (child == 0) {
        ::close(ends[0]);
        // The step that failed and its errno, or the descriptor with a zero.
        int report[2] = {0, 0};
        const auto tell = [&](int step, int fd) {
            report[0] = step;
            // Codes 1 to 4 index the message table below. errno is read here, straight after the
            // failed call, before sendmsg can change it.
            report[1] = step == 0 ? 0 : errno;
            iovec part{report, sizeof report};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            if (fd >= 0) {
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                cmsghdr* header = CMSG_FIRSTHDR(&message);
                header->cmsg_level = SOL_SOCKET;
                header->cmsg_type = SCM_RIGHTS;
                header->cmsg_len = CMSG_LEN(sizeof(int));
                std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
            }
            ::sendmsg(ends[1], &message, MSG_NOSIGNAL);
            ::_exit(0);
        };
        const int user = ::open(userPath, O_RDONLY | O_CLOEXEC);
        const int net = ::open(netPath, O_RDONLY | O_CLOEXEC);
        if (user < 0 || net < 0)
            tell(1, -1);
        if (::setns(user, CLONE_NEWUSER) != 0)
            tell(2, -1);
        if (::setns(net, CLONE_NEWNET) != 0)
            tell(3, -1);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            tell(4, -1);
        // Success sends code 0 with the socket attached as SCM_RIGHTS. The kernel gives the parent
        // its own descriptor, so the helper's copy can end with the helper.
        tell(0, fd);
    }
    ::close(ends[1]);
    // -1 marks that nothing was received; a report only counts when exactly its two ints arrive.
    int report[2] = {-1, 0};
    iovec part{report, sizeof report};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The child only makes a few calls; it cannot block, but is not waited for blindly.
    pollfd ready{ends[0], POLLIN, 0};
    ssize_t got = -1;
    // Waits at most 5000 ms, and a timeout or a failed recvmsg leaves got below 0.
    // MSG_CMSG_CLOEXEC makes the received descriptor close-on-exec.
    if (::poll(&ready, 1, 5000) == 1)
        got = ::recvmsg(ends[0], &message, MSG_CMSG_CLOEXEC);
    ::close(ends[0]);
    // A helper that did not answer may still be inside a call, so it is killed before the wait
    // below. That wait reaps the helper on every path and retries when a signal interrupts it.
    if (got < 0)
        ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int fd = -1;
    // If the helper ended without writing, recvmsg sees end of file and got is 0. No descriptor is
    // then taken, and the message falls back to "no answer".
    if (got == ssize_t(sizeof report) && report[0] == 0) {
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        }
    }
    if (fd >= 0)
        return fd;
    static const char* const steps[] = {
        "no answer", "its namespaces could not be opened", "its user namespace could not be joined",
        "its network could not be joined", "its port did not take the connection"};
    // A code outside 1 to 4, a short read or no read maps to entry 0, which carries no errno text.
    const int step =
        got == ssize_t(sizeof report) && report[0] >= 1 && report[0] <= 4 ? report[0] : 0;
    QString why = QStringLiteral("no connection to the engine: ") + QLatin1String(steps[step]);
    if (step != 0)
        why += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(report[1])));
    return fail(why);
}

} // namespace vantrel
