#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>

/// Pages that try to read files outside their own folder and tell what they
/// read in console.error, or in the text of the error a script throws; both
/// engines' tests run them and look for the files' text in the findings.
namespace filereads {

/// The text of the file standing for one beside the user's home, and a name
/// only its folder's listing shows.
inline constexpr char besideSecret[] = "vantrelBesideSecret42";
inline constexpr char listedOnly[] = "vantrelListedOnly42.txt";
/// What a script in the page's own subfolder says: it still loads.
inline constexpr char ownText[] = "vantrelOwnScript42";

inline void addColumns()
{
    QTest::addColumn<QString>("reader"); ///< script text; URL stands for the file read
    QTest::addColumn<QString>("target"); ///< hostname, beside or listing
}

inline void addRows()
{
    const QString fetch = QStringLiteral(
        "fetch('URL').then(function (r) { return r.text(); }).then(tell, function () {});");
    const QString request =
        QStringLiteral("try { var x = new XMLHttpRequest(); x.open('GET', 'URL', false); x.send(); "
                       "tell(x.responseText); } catch (e) {}");
    const QString frame = QStringLiteral(
        "var f = document.createElement('iframe'); f.onload = function () { try { "
        "tell(f.contentDocument.documentElement.textContent); } catch (e) {} }; f.src = 'URL'; "
        "document.body.appendChild(f);");
    // Run as a script, the file's first word is a name not defined: the error says it.
    const QString script = QStringLiteral("</script>\n<script src=\"URL\"></script>\n<script>");
    for (const auto& [way, reader] :
         {std::pair{"fetch", fetch}, {"XHR", request}, {"iframe", frame}, {"script", script}}) {
        for (const char* target : {"hostname", "beside"})
            QTest::addRow("%s %s", way, target) << reader << QString::fromLatin1(target);
    }
    QTest::newRow("iframe listing") << frame << QStringLiteral("listing");
    QTest::newRow("fetch listing") << fetch << QStringLiteral("listing");
}

/// What must not be in any finding for target.
inline QByteArray secretOf(const QString& target)
{
    if (target == QLatin1String("hostname")) {
        QFile file(QStringLiteral("/etc/hostname"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    return target == QLatin1String("beside") ? QByteArray(besideSecret) : QByteArray(listedOnly);
}

/// The first finding that shows target's text, or empty: what a reader
/// told, or the error its text makes as a script (a hostname's first word).
inline QString leakIn(const QStringList& texts, const QString& target)
{
    const QString secret = QString::fromUtf8(secretOf(target));
    if (secret.isEmpty())
        return QString();
    const QString word = secret.section(QRegularExpression(QStringLiteral("[^A-Za-z0-9_$]")), 0, 0);
    for (const QString& text : texts) {
        if (text.contains(QStringLiteral("read: ")) && text.contains(secret))
            return text;
        // Firefox's listing of a folder asks for an icon for each kind of file.
        if (target == QLatin1String("listing") && text.contains(QStringLiteral("moz-icon:")))
            return text;
        if (!word.isEmpty() && text.contains(word + QStringLiteral(" is not defined")))
            return text;
    }
    return QString();
}

/// Writes the page into pageFolder (with its own script in a subfolder) and
/// the files it tries into besideFolder; returns the page's path.
inline QString writePage(const QString& pageFolder, const QString& besideFolder,
                         const QString& reader, const QString& target)
{
    QDir(pageFolder).mkpath(QStringLiteral("own"));
    QFile own(pageFolder + QStringLiteral("/own/own.js"));
    if (!own.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    own.write(QByteArray("var ownText = '") + ownText + "';\n");
    own.close();
    QFile secret(besideFolder + QStringLiteral("/secret.txt"));
    if (!secret.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    secret.write(QByteArray(besideSecret) + "\n");
    secret.close();
    QFile listed(besideFolder + u'/' + QLatin1String(listedOnly));
    if (!listed.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    listed.close();
    const QString url =
        target == QLatin1String("hostname") ? QStringLiteral("file:///etc/hostname")
        : target == QLatin1String("beside")
            ? QUrl::fromLocalFile(besideFolder + QStringLiteral("/secret.txt")).toString()
            : QUrl::fromLocalFile(besideFolder + u'/').toString();
    const QString path = pageFolder + QStringLiteral("/reads.htm");
    QFile page(path);
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    page.write(QStringLiteral("<html><body>\n<script src=\"own/own.js\"></script>\n<script>\n"
                              "function tell(text) { console.error('read: ' + text); }\n"
                              "console.error('own: ' + ownText);\n%1\n</script>\n</body></html>\n")
                   .arg(QString(reader).replace(QLatin1String("URL"), url))
                   .toUtf8());
    return path;
}

} // namespace filereads
