#include "core/pages/pagefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace vantrel {

namespace {

/// The path with its links followed where it exists, else as written, cleaned.
QString realPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

bool pageMayLoad(const QString& pagePath, const QString& url)
{
    const QUrl parsed(url);
    if (parsed.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return true;
    // A file on another host is a network share: nothing of the page's.
    if (!parsed.host().isEmpty() && parsed.host() != QLatin1String("localhost"))
        return false;
    const QString folder = realPath(QFileInfo(pagePath).absolutePath());
    const QString target = realPath(parsed.toLocalFile());
    return target == folder || target.startsWith(folder + u'/') || folder == QLatin1String("/");
}

} // namespace vantrel
