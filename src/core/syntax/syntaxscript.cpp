/*
 * Colours script and style code for the tokenizer, both inside script or style bodies and inside
 * on* or style attribute values. Each routine is given an end, which is the closing tag, the
 * closing quote or the line end, and never reads past it. Comments, template literals and CSS
 * comments that stay open are kept in the mode fields, so the line after resumes inside them. For
 * script, m_regexOk records whether the previous token lets a '/' start a regular expression
 * rather than divide. Substitutions nested in template literals are tracked with m_depth and a
 * brace count for each level.
 */
#include "core/syntax/syntaxlexer.h"

#include <string_view>

namespace vantrel::syntax {

namespace {

// A linear search through a small fixed list, with case-sensitive whole-word matching.
bool isJsKeyword(QStringView word)
{
    static constexpr std::array<std::u16string_view, 44> keywords = {
        u"async",    u"await",      u"break",   u"case",   u"catch",    u"class", u"const",
        u"continue", u"debugger",   u"default", u"delete", u"do",       u"else",  u"export",
        u"extends",  u"false",      u"finally", u"for",    u"function", u"if",    u"import",
        u"in",       u"instanceof", u"let",     u"new",    u"null",     u"of",    u"return",
        u"static",   u"super",      u"switch",  u"this",   u"throw",    u"true",  u"try",
        u"typeof",   u"undefined",  u"var",     u"void",   u"while",    u"with",  u"yield",
        u"NaN",      u"Infinity"};
    const std::u16string_view w(word.utf16(), std::size_t(word.size()));
    return std::find(keywords.begin(), keywords.end(), w) != keywords.end();
}

// After these a `/` divides; after any other keyword it starts a regular expression.
bool isValueKeyword(QStringView word)
{
    for (const char16_t* value :
         {u"this", u"super", u"true", u"false", u"null", u"undefined", u"NaN", u"Infinity"}) {
        if (word == QStringView(value))
            return true;
    }
    return false;
}

} // namespace

// Dispatches on the mode until end, since each handler may switch modes partway, for example when
// a block comment closes halfway through the text.
void Lexer::script(qsizetype end)
{
    while (m_pos < end) {
        switch (m_jsMode) {
        case JsMode::BlockComment: {
            const qsizetype close = m_text.first(end).indexOf(u"*/", m_pos);
            mark(TokenKind::Comment, close < 0 ? end : close + 2);
            if (close >= 0)
                m_jsMode = JsMode::Code;
            break;
        }
        case JsMode::Template:
            templateText(end);
            break;
        case JsMode::Code:
        case JsMode::Count:
            scriptCode(end);
            break;
        }
    }
}

// Scans template text to a backquote, an opening "${" or end. A backslash skips the next
// character, so neither an escaped backquote nor an escaped "${" ends the text.
void Lexer::templateText(qsizetype end)
{
    qsizetype i = m_pos;
    while (i < end) {
        const QChar c = m_text[i];
        if (c == u'\\') {
            i += 2;
        } else if (c == u'`') {
            mark(TokenKind::String, i + 1);
            m_jsMode = JsMode::Code;
            m_regexOk = false;
            return;
        } else if (c == u'$' && i + 1 < end && m_text[i + 1] == u'{' &&
                   m_depth < maxTemplateDepth) {
            // The text before "$" is String and "${" itself is Plain. The new level's brace count
            // starts at 0 and Code resumes. Once three levels are open, a further "${" stays
            // template text.
            mark(TokenKind::String, i);
            mark(TokenKind::Plain, i + 2);
            m_braces[std::size_t(m_depth)] = 0;
            ++m_depth;
            m_jsMode = JsMode::Code;
            m_regexOk = true;
            return;
        } else {
            ++i;
        }
    }
    mark(TokenKind::String, end);
}

void Lexer::scriptCode(qsizetype end)
{
    const QChar c = m_text[m_pos];
    const QChar next = m_pos + 1 < end ? m_text[m_pos + 1] : QChar();
    if (isSpace(c)) {
        mark(TokenKind::Plain, skipSpaces(m_pos, end));
    } else if (c == u'/' && next == u'/') {
        // A line comment runs to end, the line end or the closing tag or quote, and leaves no
        // state for the next line.
        mark(TokenKind::Comment, end);
    } else if (c == u'/' && next == u'*') {
        mark(TokenKind::Comment, m_pos + 2);
        m_jsMode = JsMode::BlockComment;
    } else if (c == u'/') {
        // A '/' starts a regular expression only where a value cannot precede it. The scan skips
        // escaped characters and ignores '/' inside [...]. In "x = /a[/]b/g", for example, the
        // pattern runs through the final slash and the flag letters.
        if (m_regexOk) {
            bool inClass = false;
            qsizetype i = m_pos + 1;
            for (; i < end; ++i) {
                const QChar r = m_text[i];
                if (r == u'\\')
                    ++i;
                else if (r == u'[')
                    inClass = true;
                else if (r == u']')
                    inClass = false;
                else if (r == u'/' && !inClass)
                    break;
            }
            // A closing slash was found on this range. With none found, the '/' falls through and
            // is taken as a lone operator.
            if (i < end) {
                ++i;
                while (i < end && isAsciiAlnum(m_text[i]))
                    ++i;
                mark(TokenKind::RegExp, i);
                m_regexOk = false;
                return;
            }
        }
        mark(TokenKind::Plain, m_pos + 1);
        m_regexOk = true;
    } else if (c == u'"' || c == u'\'') {
        qsizetype i = m_pos + 1;
        while (i < end && m_text[i] != c)
            i += m_text[i] == u'\\' ? 2 : 1;
        // The string ends at its quote, or at end when it is unclosed; a backslash skips one
        // character.
        mark(TokenKind::String, std::min(i + 1, end)); // unclosed: to the end of the line
        m_regexOk = false;
    } else if (c == u'`') {
        mark(TokenKind::String, m_pos + 1);
        m_jsMode = JsMode::Template;
    } else if (isDigit(c) || (c == u'.' && isDigit(next))) {
        // Digits, letters, '.', '_' and a sign after e or E are all taken into one Number. "1e+5"
        // is taken whole, but hex turns off the sign rule, so "0x1e+5" stops before the '+'.
        const bool hex = c == u'0' && (next == u'x' || next == u'X');
        qsizetype i = m_pos + 1;
        while (i < end) {
            const QChar d = m_text[i];
            const bool exponentSign = !hex && (d == u'+' || d == u'-') &&
                                      (m_text[i - 1] == u'e' || m_text[i - 1] == u'E');
            if (!isAsciiAlnum(d) && d != u'.' && d != u'_' && !exponentSign)
                break;
            ++i;
        }
        mark(TokenKind::Number, i);
        m_regexOk = false;
    } else if (isIdentifierStart(c)) {
        qsizetype i = m_pos + 1;
        while (i < end && isIdentifierPart(m_text[i]))
            ++i;
        const QStringView word = m_text.sliced(m_pos, i - m_pos);
        const bool keyword = isJsKeyword(word);
        mark(keyword ? TokenKind::Keyword : TokenKind::Plain, i);
        // After a name or value keyword a '/' divides, so "a / b" is division. After other
        // keywords such as return, a '/' begins a regular expression.
        m_regexOk = keyword && !isValueKeyword(word);
    } else if (c == u'{') {
        // Inside a substitution, braces of object literals or blocks are counted, so the matching
        // '}' is not mistaken for the end of the "${".
        if (m_depth > 0) {
            int& braces = m_braces[std::size_t(m_depth - 1)];
            braces = std::min(braces + 1, maxBraces);
        }
        mark(TokenKind::Plain, m_pos + 1);
        m_regexOk = true;
    } else if (c == u'}') {
        mark(TokenKind::Plain, m_pos + 1);
        m_regexOk = true;
        if (m_depth > 0) {
            int& braces = m_braces[std::size_t(m_depth - 1)];
            // A '}' with nothing counted closes the substitution and returns to template text. In
            // "${ {a:1} }", the inner braces take the count to 1 and back to 0, and the last '}'
            // then ends it.
            if (braces == 0) {
                --m_depth;
                m_jsMode = JsMode::Template;
            } else {
                --braces;
            }
        }
    } else {
        mark(TokenKind::Plain, m_pos + 1);
        // After ')' or ']' a value has just ended, so a '/' divides. After any other punctuation a
        // '/' starts a regular expression.
        m_regexOk = c != u')' && c != u']';
    }
}

// CSS is coloured by mode. In Selector everything is Plain, '{' moves to Property, ':' moves to
// Value, ';' returns to Property and '}' returns to Selector. Only the comment flag and the mode
// carry to the next line.
void Lexer::style(qsizetype end)
{
    while (m_pos < end) {
        if (m_cssComment) {
            const qsizetype close = m_text.first(end).indexOf(u"*/", m_pos);
            mark(TokenKind::CssComment, close < 0 ? end : close + 2);
            if (close >= 0)
                m_cssComment = false;
            continue;
        }
        const QChar c = m_text[m_pos];
        if (c == u'/' && m_pos + 1 < end && m_text[m_pos + 1] == u'*') {
            mark(TokenKind::CssComment, m_pos + 2);
            m_cssComment = true;
        } else if (isSpace(c)) {
            mark(TokenKind::Plain, skipSpaces(m_pos, end));
        } else if (c == u'}') {
            mark(TokenKind::Plain, m_pos + 1);
            m_cssMode = CssMode::Selector;
        } else if (c == u'{') {
            mark(TokenKind::Plain, m_pos + 1);
            m_cssMode = CssMode::Property;
        } else if (m_cssMode == CssMode::Selector) {
            mark(TokenKind::Plain, m_pos + 1);
        } else if (m_cssMode == CssMode::Property) {
            qsizetype i = m_pos;
            // A property name is a run of identifier characters and hyphens, such as "font-size".
            // Anything else is one Plain character, and only ':' switches to Value.
            while (i < end && (isIdentifierPart(m_text[i]) || m_text[i] == u'-'))
                ++i;
            if (i > m_pos) {
                mark(TokenKind::CssProperty, i);
            } else {
                mark(TokenKind::Plain, m_pos + 1);
                if (c == u':')
                    m_cssMode = CssMode::Value;
            }
        } else if (c == u';') {
            mark(TokenKind::Plain, m_pos + 1);
            m_cssMode = CssMode::Property;
        } else if (c == u'"' || c == u'\'') {
            qsizetype i = m_pos + 1;
            while (i < end && m_text[i] != c)
                i += m_text[i] == u'\\' ? 2 : 1;
            mark(TokenKind::String, std::min(i + 1, end));
        } else {
            qsizetype i = m_pos + 1;
            // A value runs until a character that needs its own handling, so "red;" gives "red" as
            // CssValue and the ';' on the next pass.
            while (i < end && !QStringView(u";{}\"'/").contains(m_text[i]))
                ++i;
            mark(TokenKind::CssValue, i);
        }
    }
}

} // namespace vantrel::syntax
