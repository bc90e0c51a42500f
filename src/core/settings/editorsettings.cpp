/*
 * Parses and rewrites the editor's own settings file, a list of key=value lines of which only
 * line-numbers is understood. lines drops a UTF-8 byte-order mark and splits at LF, and trimmed
 * strips blanks and a trailing CR; both the parser and editorSettingsBytes build on these two.
 * readEditorSettings reads at most readLimit bytes of the file and passes them to the parser,
 * which names the file in any problem.
 */
#include "core/settings/editorsettings.h"

#include "core/files/regularfile.h"
#include "core/text/terminaltext.h"

#include <QFileInfo>
#include <QList>

namespace vantrel {

namespace {

constexpr QByteArrayView lineNumbersKey = "line-numbers";
/// Far more than the file ever holds; a larger one is not ours.
constexpr qsizetype readLimit = 64 * 1024;

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    // A trailing CR is dropped, so a file with CR LF line ends reads like one with LF.
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.chop(1);
    return text;
}

QList<QByteArrayView> lines(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QList<QByteArrayView> result;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        result.append(end < 0 ? bytes : bytes.first(end));
        // A last line without LF still counts, while a file ending in LF gives no empty last line.
        bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
    }
    return result;
}

QByteArrayView keyOf(QByteArrayView line)
{
    const qsizetype equals = line.indexOf('=');
    return trimmed(equals < 0 ? line : line.first(equals));
}

} // namespace

EditorSettingsRead parseEditorSettings(QByteArrayView bytes, const QString& shownName)
{
    EditorSettingsRead read;
    const QList<QByteArrayView> all = lines(bytes);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QByteArrayView line = trimmed(all[i]);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only the first problem is kept, and later lines still set values. i + 1 numbers lines
        // from one, counting blank and comment lines.
        const auto complain = [&](const QString& cause) {
            if (read.problem.isEmpty())
                read.problem = QStringLiteral("%1:%2: %3").arg(shownName).arg(i + 1).arg(cause);
        };
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            complain(QStringLiteral("a line without \"=\""));
            continue;
        }
        const QByteArrayView key = trimmed(line.first(equals));
        const QByteArrayView value = trimmed(line.sliced(equals + 1));
        // Unknown keys are skipped without a problem, so a file with keys from a later Vantrel
        // still reads.
        if (key != lineNumbersKey)
            continue;
        if (value == "on")
            read.settings.lineNumbers = true;
        else if (value == "off")
            read.settings.lineNumbers = false;
        else
            complain(
                QStringLiteral("line-numbers is \"%1\"; it is on or off").arg(terminalText(value)));
    }
    return read;
}

QByteArray editorSettingsBytes(const EditorSettings& settings, QByteArrayView old)
{
    const QByteArray value = QByteArray(lineNumbersKey.data(), lineNumbersKey.size()) + '=' +
                             (settings.lineNumbers ? "on" : "off");
    QByteArray out;
    bool written = false;
    for (const QByteArrayView line : lines(old)) {
        const QByteArrayView content = trimmed(line);
        // The first non-comment line whose key is line-numbers is replaced by the new value, and
        // any later such lines are dropped. Every other line, comments included, is copied as it
        // was, each ending with LF.
        if (!content.startsWith('#') && keyOf(content) == lineNumbersKey) {
            if (!written)
                out += value + '\n';
            written = true;
            continue;
        }
        out += line;
        out += '\n';
    }
    // out is empty only when the old bytes held nothing beyond a byte-order mark; such a file gets
    // a header comment before the value is added.
    if (out.isEmpty())
        out = "# Vantrel's own settings; config.txt holds the browser.\n";
    if (!written)
        out += value + '\n';
    return out;
}

EditorSettingsRead readEditorSettings(const QString& path)
{
    // An empty path is treated like a missing file.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const std::optional<QByteArray> bytes = readRegularFilePrefix(path, readLimit);
    // When readRegularFilePrefix gives nothing, the settings stay at their defaults and the
    // problem names the path.
    if (!bytes)
        return {{}, QStringLiteral("%1: not a readable file").arg(terminalText(path))};
    return parseEditorSettings(*bytes, terminalText(path));
}

} // namespace vantrel
