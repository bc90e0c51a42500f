#pragma once

#include <QString>

namespace vantrel {

/// @brief Text from outside (a path, a file's text, a system error) made safe
/// to put inside a sentence of a message box: each line of it that holds a
/// right-to-left letter or a bidirectional control is wrapped in FSI ... PDI
/// (U+2068, U+2069), so that it cannot reorder the words around it. Controls
/// in it that would close the wrap early are balanced (a line break ends
/// every wrap, so each line gets its own), and its characters are all kept.
QString isolatedText(const QString& text);

} // namespace vantrel
