/*
 * Turns what the user typed for Go to Line into a line and an optional column. The checks run in a
 * fixed order: the form, then counting from 1, then the text's line count, then the line's length.
 * The first check that fails sets problem, with a message naming the numbers involved, and returns
 * with position left empty; only input that passes every check gets a position.
 */
#include "core/text/lineposition.h"

namespace vantrel {

namespace {

/// A positive number of decimal digits, else nothing; past int's range too.
std::optional<int> positiveNumber(QStringView text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok || number < 0)
        return std::nullopt;
    return number;
}

} // namespace

LinePositionParse parseLinePosition(QStringView typed, int lineCount,
                                    const std::function<int(int line)>& lineLength)
{
    LinePositionParse parse;
    const QStringView text = typed.trimmed();
    const qsizetype colon = text.indexOf(u':');
    // Without a colon, the whole text is the line; with one, everything before the first colon is
    // the line and everything after it is the column.
    const QStringView linePart = colon < 0 ? text : text.left(colon);
    const std::optional<int> line = positiveNumber(linePart);
    std::optional<int> column;
    if (colon >= 0)
        column = positiveNumber(text.mid(colon + 1));
    // Empty input, a line that is not a number, or a colon with no valid column after it (as in
    // "12:" or "12:x") all get the same message about the expected form.
    if (text.isEmpty() || !line || (colon >= 0 && !column)) {
        parse.problem = QStringLiteral("Type a line number, or a line and a column as LINE:COLUMN "
                                       "(for example 12 or 12:5).");
        return parse;
    }
    if (*line == 0 || (column && *column == 0)) {
        parse.problem = QStringLiteral("Lines and columns are counted from 1.");
        return parse;
    }
    if (*line > lineCount) {
        parse.problem = lineCount == 1
                            ? QStringLiteral("The text has 1 line: there is no line %1.").arg(*line)
                            : QStringLiteral("The text has %1 lines: there is no line %2.")
                                  .arg(lineCount)
                                  .arg(*line);
        return parse;
    }
    // A column may sit one past the line's last character, so the cursor can go to the line's end.
    // For a line of 10 characters, 11 passes and 12 is refused.
    if (column && *column > lineLength(*line) + 1) {
        parse.problem = QStringLiteral("Line %1 has %2 characters: there is no column %3.")
                            .arg(*line)
                            .arg(lineLength(*line))
                            .arg(*column);
        return parse;
    }
    // No column was typed, so the column is 0.
    parse.position = LinePosition{*line, column.value_or(0)};
    return parse;
}

} // namespace vantrel
