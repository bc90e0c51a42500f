#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

/// @brief Puts an engine in a network of its own, which no other process can
/// enter but this program's user: a new user namespace (its user mapped to
/// itself) holding a new network namespace with only loopback, up. What the
/// engine listens on there is out of every other local user's reach, and
/// the outside network is gone by construction.
///
/// Made before the engine's fork (the child may not allocate); enter() runs
/// in the child between fork and exec.
class PrivateNetwork
{
public:
    /// The child's exit status when it could not enter its network.
    static constexpr int failedExitCode = 119;

    PrivateNetwork();

    /// @brief In the child, between fork and exec: only calls safe there. On a
    /// failure it writes its reason to descriptor 2 and ends with failedExitCode.
    void enter() const noexcept;

    /// @brief Why the engine could not have its network, in plain words, from
    /// its exit status and the start of its standard error; empty where the
    /// engine ended for another reason.
    static QString problem(int exitCode, const QByteArray& standardError);

private:
    char m_uidMap[32] = {};
    char m_gidMap[32] = {};
};

/// @brief A TCP connection to 127.0.0.1:port in the network of process pid,
/// which this program's user made: a short-lived child joins that process's
/// user and network namespaces, connects, and hands the descriptor back over
/// a private socket pair. Nothing is listening or lying in a file for anyone.
/// @return the connected descriptor (close-on-exec), or -1 with problem set
[[nodiscard]] int connectInNetworkOf(qint64 pid, quint16 port, QString* problem);

} // namespace vantrel
