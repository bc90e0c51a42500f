#pragma once

#include <QString>

#include <sys/types.h>

/// A virtual X server (Xvfb) with a window manager (openbox) on it, for the
/// rows that need a real screen; both end with this object.
class XServer
{
public:
    /// @brief Starts both; display() is empty when that failed, failure() says why.
    explicit XServer(const QString& logFolder);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    /// @brief ":N", or empty.
    const QString& display() const { return m_display; }
    const QString& failure() const { return m_failure; }

private:
    void stop(pid_t& pid);

    QString m_display;
    QString m_failure;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};
