#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

/// An X server of the test's own where the tests have no screen, for the
/// windows of the engines: Xvfb, on a display it picks itself.
class PrivateDisplay
{
public:
    /// @return whether there is a screen now
    bool open()
    {
        qunsetenv("WAYLAND_DISPLAY");
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            return true;
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1024x768x24")});
        if (!m_server.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_server.canReadLine(); }, 60000))
            return false;
        qputenv("DISPLAY", ':' + m_server.readLine().trimmed());
        return true;
    }

    ~PrivateDisplay()
    {
        m_server.kill();
        m_server.waitForFinished();
    }

private:
    QProcess m_server;
};
