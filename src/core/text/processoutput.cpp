/*
 * Finds the last line of raw output that is not blank by scanning back from the end. It decodes
 * and trims only that slice, then copies it character by character, escaping control characters
 * and stopping at maxLength.
 */
#include "core/text/processoutput.h"

#include "core/text/textdecoding.h"

namespace vantrel {

QString lastOutputLine(QByteArrayView output, qsizetype maxLength)
{
    const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    qsizetype end = output.size();
    while (end > 0 && isBlank(output[end - 1]))
        --end;
    qsizetype start = end;
    // Example: with "ok\nfail: x\n\n", end stops after "x" and start stops just after the first
    // break, which gives "fail: x".
    while (start > 0 && !isBreak(output[start - 1]))
        --start;
    const QString line = decodeFileText(output.sliced(start, end - start)).trimmed();

    QString shown;
    for (const QChar c : line) {
        // The length is checked before each character is added, so the ellipsis appears only when
        // characters remain. An escape counts four characters toward the limit.
        if (shown.size() >= maxLength) {
            shown += QChar(0x2026); // an ellipsis: the rest is left out
            break;
        }
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace vantrel
