/*
 * Prepares Firefox for a run. It finds the program, builds its command line and writes a user.js
 * that cuts it off from every network and from files outside the page's folder. It also sets the
 * engine's environment and reads the BiDi port from its standard error. The profile must be
 * written before the engine starts, since the arguments point Firefox at that folder inside the
 * same run folder. The runner calls bidiPortFrom each time with everything the engine has written
 * so far.
 */
#include "engines/firefox/firefoxprofile.h"

#include "engines/chromium/pageprofile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vantrel {

QString findFirefox()
{
    // When VANTREL_FIREFOX is set, even to an empty value, it alone decides. An empty or
    // non-executable value gives an empty result, and the installed paths below are never
    // searched.
    if (qEnvironmentVariableIsSet("VANTREL_FIREFOX")) {
        const QString named = qEnvironmentVariable("VANTREL_FIREFOX");
        return !named.isEmpty() && QFileInfo(named).isExecutable() ? named : QString();
    }
    // The programs themselves: some commands on the path are shell scripts.
    for (const char* candidate :
         {"/usr/lib/firefox-esr/firefox-esr", "/usr/lib/firefox/firefox", "/opt/firefox/firefox"}) {
        // The first existing executable file in this order wins, returned as an absolute path.
        const QFileInfo program{QString::fromLatin1(candidate)};
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return QString();
}

QStringList firefoxArguments(const QString& runFolder)
{
    // --no-remote and --new-instance keep the engine from joining a Firefox already running. Port
    // 0 lets the system pick the BiDi port that bidiPortFrom later reads. about:blank is the first
    // page, so nothing else loads at start.
    return {QStringLiteral("--headless"),           QStringLiteral("--no-remote"),
            QStringLiteral("--new-instance"),       QStringLiteral("--profile"),
            runFolder + QStringLiteral("/profile"), QStringLiteral("--remote-debugging-port=0"),
            QStringLiteral("about:blank")};
}

QString writeFirefoxProfile(const QString& runFolder)
{
    // The proxy host ends in .invalid and DNS is disabled, so proxied and direct requests alike
    // find no server. allow_hijacking_localhost with an empty no_proxies_on list sends loopback
    // through the proxy as well.
    static const char prefs[] =
        // The page may reach nothing: every request, loopback's too, goes to
        // a proxy whose own name does not resolve, and no name resolves.
        "user_pref(\"network.proxy.type\", 1);\n"
        "user_pref(\"network.proxy.http\", \"vantrel-no-proxy.invalid\");\n"
        "user_pref(\"network.proxy.http_port\", 1);\n"
        "user_pref(\"network.proxy.ssl\", \"vantrel-no-proxy.invalid\");\n"
        "user_pref(\"network.proxy.ssl_port\", 1);\n"
        "user_pref(\"network.proxy.socks\", \"vantrel-no-proxy.invalid\");\n"
        "user_pref(\"network.proxy.socks_port\", 1);\n"
        "user_pref(\"network.proxy.share_proxy_settings\", true);\n"
        "user_pref(\"network.proxy.allow_hijacking_localhost\", true);\n"
        "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
        "user_pref(\"network.proxy.socks_remote_dns\", true);\n"
        "user_pref(\"network.dns.disabled\", true);\n"
        "user_pref(\"network.trr.mode\", 5);\n"
        "user_pref(\"network.dns.disablePrefetch\", true);\n"
        "user_pref(\"network.prefetch-next\", false);\n"
        "user_pref(\"network.predictor.enabled\", false);\n"
        "user_pref(\"network.captive-portal-service.enabled\", false);\n"
        "user_pref(\"network.connectivity-service.enabled\", false);\n"
        "user_pref(\"media.peerconnection.enabled\", false);\n"
        // A page reads no other file: the remote agent would otherwise open
        // every local file and folder listing to a local page.
        "user_pref(\"security.fileuri.strict_origin_policy\", true);\n"
        "user_pref(\"privacy.file_unique_origin\", true);\n"
        // Nothing sent home, nothing fetched at start.
        "user_pref(\"toolkit.telemetry.enabled\", false);\n"
        "user_pref(\"toolkit.telemetry.unified\", false);\n"
        "user_pref(\"toolkit.telemetry.archive.enabled\", false);\n"
        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
        "user_pref(\"datareporting.healthreport.uploadEnabled\", false);\n"
        "user_pref(\"app.update.auto\", false);\n"
        "user_pref(\"app.update.enabled\", false);\n"
        "user_pref(\"app.normandy.enabled\", false);\n"
        "user_pref(\"app.shield.optoutstudies.enabled\", false);\n"
        "user_pref(\"extensions.update.enabled\", false);\n"
        "user_pref(\"extensions.getAddons.cache.enabled\", false);\n"
        "user_pref(\"browser.safebrowsing.malware.enabled\", false);\n"
        "user_pref(\"browser.safebrowsing.phishing.enabled\", false);\n"
        "user_pref(\"browser.safebrowsing.downloads.enabled\", false);\n"
        "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
        "user_pref(\"browser.newtabpage.enabled\", false);\n"
        "user_pref(\"browser.startup.page\", 0);\n"
        "user_pref(\"browser.tabs.warnOnClose\", false);\n"
        "user_pref(\"media.gmp-manager.updateEnabled\", false);\n"
        "user_pref(\"services.settings.server\", \"http://vantrel-no-proxy.invalid/\");\n"
        "user_pref(\"browser.crashReports.unsubmittedCheck.enabled\", false);\n"
        "user_pref(\"dom.disable_open_during_load\", true);\n";
    // NewOnly makes the open fail if user.js already exists, so a profile is only ever written
    // fresh. A short write or a failed flush also returns the file name with Qt's error text.
    QFile file(runFolder + QStringLiteral("/profile/user.js"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(prefs, qint64(sizeof prefs - 1)) != qint64(sizeof prefs - 1) || !file.flush())
        return file.fileName() + QStringLiteral(": ") + file.errorString();
    return QString();
}

QProcessEnvironment firefoxEnvironment(const QString& runFolder)
{
    // Starts from the environment the Chromium engine gets for the same run folder and adds only
    // the two Firefox variables.
    QProcessEnvironment environment = pageEngineEnvironment(runFolder);
    environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MOZ_HEADLESS"), QStringLiteral("1"));
    return environment;
}

quint16 bidiPortFrom(const QByteArray& standardError)
{
    // The \b after at most five digits keeps a longer number from matching by its first five
    // digits.
    static const QRegularExpression line(QStringLiteral(
        "WebDriver BiDi listening on ws://(?:127\\.0\\.0\\.1|localhost):(\\d{1,5})\\b"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(standardError));
    if (!match.hasMatch())
        return 0;
    // Five digits can still exceed 65535 (e.g. 99999), so the range is checked. Both that case and
    // no match give 0, the same value as "not said yet".
    const uint port = match.captured(1).toUInt();
    return port > 0 && port < 65536 ? quint16(port) : 0;
}

} // namespace vantrel
