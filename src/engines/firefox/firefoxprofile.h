#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantrel {

/// @brief The program of Firefox itself, never a shell wrapper; or
/// VANTREL_FIREFOX where it is set (empty there: none). Empty where none is
/// installed.
QString findFirefox();

/// @brief Firefox's command line: headless, the profile folder inside the
/// run's private folder, WebDriver BiDi on a port of the system's choosing.
QStringList firefoxArguments(const QString& runFolder);

/// @brief Writes the preferences of a fresh profile into the run's private
/// folder: every request goes to a proxy that does not exist, loopback
/// included, and nothing is sent home (telemetry, updates, safe browsing).
/// @return empty on success, else what failed
[[nodiscard]] QString writeFirefoxProfile(const QString& runFolder);

/// @brief The engine's environment, as for Chromium, and no crash reporter.
QProcessEnvironment firefoxEnvironment(const QString& runFolder);

/// @brief The port in Firefox's "WebDriver BiDi listening on ws://127.0.0.1:PORT"
/// line on its standard error; 0 until it has said so. Only a port on
/// loopback counts (it says localhost where names do not resolve); the
/// runner connects to 127.0.0.1 whatever it says.
quint16 bidiPortFrom(const QByteArray& standardError);

} // namespace vantrel
