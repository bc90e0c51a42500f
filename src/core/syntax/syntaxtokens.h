#pragma once

#include <QList>
#include <QStringView>
#include <QtGlobal>

namespace vantrel {

/// @brief What a piece of snippet text is, for colouring.
enum class TokenKind : quint8
{
    Plain,
    Tag,            ///< `<name`, `>`, `/>`, `</name`
    AttributeName,  ///< inside a tag
    AttributeValue, ///< quoted or bare, quotes included
    HtmlComment,    ///< `<!-- ... -->`
    Entity,         ///< `&amp;`, `&#38;`
    Keyword,        ///< JavaScript
    String,         ///< JavaScript, CSS
    Number,         ///< JavaScript
    Comment,        ///< JavaScript `//` and `/* */`
    RegExp,         ///< JavaScript regular-expression literal
    CssProperty,
    CssValue,
    CssComment,
};

/// @brief One run of characters of one kind within a line.
struct TokenSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    TokenKind kind = TokenKind::Plain;

    friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

/// @brief A line's runs and the state at its end.
struct LineTokens
{
    /// Cover the line exactly once, in order; neighbours differ in kind.
    QList<TokenSpan> spans;
    int endState = 0;
};

/// The state carried from one line to the next: where we are in the markup
/// (text, tag, attribute, comment, script or style body) and inside an embedded
/// script or style. It packs into a non-negative int, so a text block's
/// userState can cache it; any int is accepted and read as the nearest sane
/// state, so a stale or foreign value never misleads the tokenizer.

/// @brief The state at the start of a snippet: HTML text.
inline constexpr int initialSyntaxState = 0;

/// @brief Splits one line (no line break in it) into coloured runs.
LineTokens tokenizeLine(QStringView line, int startState);

/// @brief The state after the line, as tokenizeLine gives it, without the runs.
int lineEndState(QStringView line, int startState);

} // namespace vantrel
