#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace vantrel {

/// @brief A place in a text that the user typed: a line, and maybe a column.
struct LinePosition
{
    int line = 1;   ///< from 1
    int column = 0; ///< from 1; 0 where none was given
};

/// @brief What the user typed for Go to Line: the place, or what is wrong.
struct LinePositionParse
{
    std::optional<LinePosition> position;
    QString problem; ///< "The text has 12 lines: there is no line 40."
};

/// @brief Reads "LINE" or "LINE:COLUMN" (spaces around allowed) against a text
/// of lineCount lines; lineLength gives a line's length (from 1), for the
/// column, which may be one past its end.
LinePositionParse parseLinePosition(QStringView typed, int lineCount,
                                    const std::function<int(int line)>& lineLength);

} // namespace vantrel
