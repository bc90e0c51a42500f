#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace vantrel {

/// @brief How a browser reads a piece of script it finds in a page.
enum class ScriptKind
{
    Classic,  ///< a <script> without a type, or with a JavaScript type
    Module,   ///< <script type="module">
    Function, ///< an on...= attribute: the body of a function of `event`
    Json,     ///< <script type="application/json"> or "importmap"
};

/// @brief One script of a page, with where its text came from.
struct ScriptPiece
{
    ScriptKind kind = ScriptKind::Classic;
    QString text;
    /// Offset in the page of the piece's first character.
    qsizetype start = 0;
    /// For an attribute whose entities were decoded: the page offset of each
    /// character of text, and one past the last. Empty when text is the page's
    /// own characters from start on.
    QList<qsizetype> origins;

    /// @brief The page offset of the piece's character at offset (text.size() allowed).
    qsizetype pageOffset(qsizetype offset) const;
};

/// @brief The pieces of script in a page, in page order, as a browser with
/// scripts on finds them: <script> blocks (classic, module, JSON), skipping
/// other types, blocks with a src and anything in comments or in elements
/// whose content is text (<style>, <textarea>, <title>, <iframe>, <noscript>,
/// ...); and every on...= attribute, character references decoded as the
/// HTML standard decodes them in an attribute.
std::vector<ScriptPiece> findScripts(QStringView page);

/// @brief The offset in text of a position given as JavaScript gives it:
/// line from 1, column from 0 in UTF-16 units, where CR LF, CR, LF, U+2028 and
/// U+2029 end lines. A column of -1, or one past its line, gives the line's end.
qsizetype offsetOfPosition(QStringView text, int line, int column);

/// @brief Where a mark for an error at offset belongs: an error at the end of
/// the text (the engine ran out of it) moves back to the end of the last line
/// that holds more than blanks.
qsizetype visibleErrorOffset(QStringView text, qsizetype offset);

} // namespace vantrel
