/*
 * Reads and writes the browser setting file, whose first field holds the browser's path. Reading
 * takes at most settingFileReadLimit bytes through readRegularFilePrefix and passes them to
 * firstSettingField. Storing first asks browserSettingProblem whether the path can be kept, then
 * writes the quoted path from encodeBrowserSetting through writeUserFile. plainFileExists tests
 * the browser path itself and does not touch the setting file.
 */
#include "core/session/browsersetting.h"

#include "core/files/filelocations.h"
#include "core/files/regularfile.h"
#include "core/text/textdecoding.h"

#include <QFileInfo>

namespace vantrel {

QString firstSettingField(QByteArrayView bytes)
{
    // Editors on other systems put a byte-order mark before the text.
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype size = bytes.size();
    while (pos < size && (bytes[pos] == ' ' || bytes[pos] == '\t'))
        ++pos;

    // A quoted field ends at the next quote, even one on a later line. With no closing quote, the
    // field instead runs to the end of its own line, so an opening quote followed by a b and CR LF
    // gives a b.
    if (pos < size && bytes[pos] == '"') {
        ++pos;
        const qsizetype close = bytes.indexOf('"', pos);
        if (close >= 0)
            return decodeFileText(bytes.sliced(pos, close - pos));
        qsizetype stop = pos;
        while (stop < size && bytes[stop] != '\r' && bytes[stop] != '\n')
            ++stop;
        return decodeFileText(bytes.sliced(pos, stop - pos));
    }

    qsizetype stop = pos;
    while (stop < size && bytes[stop] != ',' && bytes[stop] != '\r' && bytes[stop] != '\n')
        ++stop;
    // Trailing blanks are dropped only from an unquoted field: the bytes " a.exe , x" give a.exe.
    while (stop > pos && (bytes[stop - 1] == ' ' || bytes[stop - 1] == '\t'))
        --stop;
    return decodeFileText(bytes.sliced(pos, stop - pos));
}

std::optional<QString> readBrowserSetting(const QString& path)
{
    const std::optional<QByteArray> bytes = readRegularFilePrefix(path, settingFileReadLimit);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return firstSettingField(*bytes);
}

QByteArray encodeBrowserSetting(const QString& browserPath)
{
    const QByteArray path = browserPath.toUtf8();
    QByteArray out;
    out.reserve(path.size() + 6);
    // Two CR LF pairs follow the closing quote. The format has no escape for a quote inside the
    // path, which is why storeBrowserSetting refuses such paths before calling this.
    out.append('"').append(path).append('"').append("\r\n\r\n");
    return out;
}

QString browserSettingProblem(const QString& browserPath)
{
    if (browserPath.contains(QLatin1Char('"')))
        return QStringLiteral("a browser path with a double quote (\") in it cannot be stored");
    return {};
}

QString storeBrowserSetting(const FileLocations& locations, const QString& path,
                            const QString& browserPath)
{
    // A refused path is never written, so the old file stays as it was.
    const QString problem = browserSettingProblem(browserPath);
    if (!problem.isEmpty())
        return problem;
    return writeUserFile(locations, path, encodeBrowserSetting(browserPath));
}

bool plainFileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

} // namespace vantrel
