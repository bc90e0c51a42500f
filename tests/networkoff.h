#pragma once

#include <QFile>
#include <QString>
#include <QTest>

/// Pages that reach for the network, which the check runs without: both
/// engines' tests run them and expect one plain warning for each refused
/// load, and an error only where the page fails on it.
namespace networkoff {

/// What each refused load is said as.
inline const QString warning =
    QStringLiteral("not loaded: the check runs with the network off: http://127.0.0.1:9/x");

inline void addRows()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("errors");
    const QString url = QStringLiteral("http://127.0.0.1:9/x");
    QTest::newRow("picture") << "<img src=\"" + url + "\">" << 2 << 0;
    QTest::newRow("fetch the page handles")
        << "<script>fetch('" + url + "').catch(function () {});</script>" << 2 << 0;
    // The page fails on it: that is the page's error.
    QTest::newRow("fetch the page does not handle")
        << "<script>fetch('" + url + "');</script>" << 2 << 1;
}

/// Writes the page holding script on its second line; false where it could not.
inline bool writePage(const QString& path, const QString& script)
{
    QFile page(path);
    return page.open(QIODevice::WriteOnly) &&
           page.write(("<html><body>\n" + script + "\n</body></html>\n").toUtf8()) > 0;
}

} // namespace networkoff
