/*
 * Colours one line of HTML snippet text at a time, and carries the lexer's place in the markup and
 * in any embedded JavaScript or CSS from line to line as a packed int. tokenizeLine and
 * lineEndState each build a Lexer, which unpacks the start state, calls step until the line is
 * used up, and packs the end state again. step dispatches on the markup state. Script and style
 * bodies, and script or style attribute values, hand a bounded range to script or style, which
 * keep their own sub-state. Every consumed character goes through mark, which merges neighbouring
 * runs of one kind, so the spans cover the line once and in order.
 */
#include "syntaxtokens.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vantrel {

namespace {

// Where the lexer stands in the markup. It is packed into four bits; any nibble at or above Count
// reads as Text.
enum class Host : quint8
{
    Text,
    Comment,
    InTag,
    AfterAttributeName,
    BeforeAttributeValue,
    DoubleQuotedValue,
    SingleQuotedValue,
    ScriptBody,
    StyleBody,
    Count
};

// The kind of the tag whose attributes are being read. Only an opening script or style tag leads
// into a script or style body.
enum class TagKind : quint8
{
    Other,
    Script,
    Style,
    Count
};

// Which embedded language a quoted attribute value holds: a name beginning with on gives Script,
// and style gives Style.
enum class AttributeKind : quint8
{
    Plain,
    Script,
    Style,
    Count
};

// JavaScript sub-state that can span lines. Quoted strings cannot span lines, so they have no
// mode.
enum class JsMode : quint8
{
    Code,
    BlockComment,
    Template,
    Count
};

// CSS sub-state: Selector outside braces, Property before a colon, and Value after it until a
// semicolon.
enum class CssMode : quint8
{
    Selector,
    Property,
    Value,
    Count
};

// Nesting of `${` inside template literals that is followed exactly; deeper
// ones are coloured as template text.
constexpr int maxTemplateDepth = 3;
// Cap on the open braces counted per template substitution; it is the largest value a four-bit
// field holds.
constexpr int maxBraces = 15;

// Bit layout of the packed state; bit 31 stays clear so the value is >= 0.
constexpr int hostShift = 0;
constexpr int tagShift = 4;
constexpr int attributeShift = 6;
constexpr int modeShift = 8;
constexpr int flagShift = 10;
constexpr int depthShift = 11;
// Bits 0–3 hold the host, 4–5 the tag, 6–7 the attribute, 8–9 the mode, 10 the flag, 11–12 the
// depth, and 13–24 three four-bit brace counters. Example: ScriptBody (7) in Template mode, with
// the regex flag set, depth 1 and braces[0] = 2, packs to 7 + 512 + 1024 + 2048 + 16384 = 19975.
constexpr int bracesShift = 13;

// Reads one field. A value that is no valid enumerator becomes the first enumerator, which is how
// any int decodes to some valid state. Example: a tag field of 3 (Count) reads as Other.
template <typename Enum> Enum field(quint32 packed, int shift, quint32 mask)
{
    const quint32 value = (packed >> shift) & mask;
    return value < quint32(Enum::Count) ? Enum(value) : Enum(0);
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isIdentifierStart(QChar c)
{
    // Non-ASCII letters count, so identifiers written in other scripts stay whole.
    return c == u'_' || c == u'$' || c.isLetter();
}

bool isIdentifierPart(QChar c)
{
    return isIdentifierStart(c) || c.isDigit();
}

bool isJsKeyword(QStringView word)
{
    // Linear search over a fixed list. Matching is case-sensitive, so If is not a keyword.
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

// Walks one line from a start state. m_pos only grows, through mark, and each step either consumes
// text or changes state so that the next step consumes it.
class Lexer
{
public:
    // spans may be null; then only the state is tracked.
    Lexer(QStringView text, int state, QList<TokenSpan>* spans) : m_text(text), m_spans(spans)
    {
        unpack(quint32(state));
    }

    // The loop ends because every step either advances m_pos or moves to a state that does. For
    // example, AfterAttributeName on a character other than a space or = switches to InTag without
    // consuming, and inTag then takes that character.
    void run()
    {
        while (m_pos < m_text.size())
            step();
    }

    // Script fields are written only in a script context and style fields only in a style context,
    // so fields that do not apply add nothing to the number.
    int packed() const
    {
        quint32 value = quint32(m_host) << hostShift | quint32(m_tag) << tagShift |
                        quint32(m_attribute) << attributeShift;
        if (inScript()) {
            value |= quint32(m_jsMode) << modeShift | quint32(m_regexOk) << flagShift |
                     quint32(m_depth) << depthShift;
            for (int i = 0; i < maxTemplateDepth; ++i)
                value |= quint32(m_braces[std::size_t(i)]) << (bracesShift + 4 * i);
        } else if (inStyle()) {
            value |= quint32(m_cssMode) << modeShift | quint32(m_cssComment) << flagShift;
        }
        return int(value);
    }

private:
    // Clears tag and attribute where they have no meaning, so a foreign int cannot leave, say, a
    // Script attribute attached to Text. Embedded fields keep their defaults outside script and
    // style.
    void unpack(quint32 value)
    {
        m_host = field<Host>(value, hostShift, 0xF);
        m_tag = field<TagKind>(value, tagShift, 0x3);
        m_attribute = field<AttributeKind>(value, attributeShift, 0x3);
        const bool inTagState = m_host == Host::InTag || m_host == Host::AfterAttributeName ||
                                m_host == Host::BeforeAttributeValue || inQuotedValue();
        if (!inTagState)
            m_tag = TagKind::Other;
        if (!inTagState || m_host == Host::InTag)
            m_attribute = AttributeKind::Plain;
        if (inScript()) {
            m_jsMode = field<JsMode>(value, modeShift, 0x3);
            m_regexOk = (value >> flagShift & 1) != 0;
            // Two bits give 0 to 3, never more than maxTemplateDepth, so m_depth - 1 stays a valid
            // index into m_braces.
            m_depth = int(value >> depthShift & 0x3);
            for (int i = 0; i < maxTemplateDepth; ++i)
                m_braces[std::size_t(i)] = int(value >> (bracesShift + 4 * i) & 0xF);
        } else if (inStyle()) {
            m_cssMode = field<CssMode>(value, modeShift, 0x3);
            m_cssComment = (value >> flagShift & 1) != 0;
        }
    }

    bool inQuotedValue() const
    {
        return m_host == Host::DoubleQuotedValue || m_host == Host::SingleQuotedValue;
    }
    bool inScript() const
    {
        // A quoted value of an on... attribute counts as script too, so JavaScript state carries
        // across a line break inside it.
        return m_host == Host::ScriptBody ||
               (inQuotedValue() && m_attribute == AttributeKind::Script);
    }
    bool inStyle() const
    {
        return m_host == Host::StyleBody ||
               (inQuotedValue() && m_attribute == AttributeKind::Style);
    }

    // Returns a null QChar past the end, so lookahead needs no bounds check. The null character
    // matches none of the characters tested against it.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }

    bool startsWithAt(qsizetype i, QStringView what) const
    {
        // Case-blind, so <SCRIPT and </Script are found as well as lower case.
        return m_text.sliced(i).startsWith(what, Qt::CaseInsensitive);
    }

    // Clamps end to the line and ignores any end at or before m_pos. A run of the same kind as the
    // last span extends that span, which keeps neighbouring spans of different kinds. Example:
    // Plain for "a" and then Plain for " b" gives one span of length 3. m_pos moves even when
    // spans is null.
    void mark(TokenKind kind, qsizetype end)
    {
        end = std::min(end, m_text.size());
        if (end <= m_pos)
            return;
        if (m_spans) {
            if (!m_spans->isEmpty() && m_spans->last().kind == kind)
                m_spans->last().length += end - m_pos;
            else
                m_spans->append({m_pos, end - m_pos, kind});
        }
        m_pos = end;
    }

    qsizetype skipSpaces(qsizetype i, qsizetype end) const
    {
        while (i < end && isSpace(m_text[i]))
            ++i;
        return i;
    }

    // Called on entering and leaving each embedded context, so every body or attribute starts with
    // no open templates and with a leading / read as a regular expression.
    void resetEmbedded()
    {
        m_jsMode = JsMode::Code;
        m_regexOk = true;
        m_depth = 0;
        m_braces = {};
        m_cssMode = CssMode::Selector;
        m_cssComment = false;
    }

    void step();
    void text();
    void inTag();
    void quotedValue();
    void embeddedBody(QStringView endTag, bool script);
    void script(qsizetype end);
    void scriptCode(qsizetype end);
    void templateText(qsizetype end);
    void style(qsizetype end);

    QStringView m_text;
    QList<TokenSpan>* m_spans;
    qsizetype m_pos = 0;

    Host m_host = Host::Text;
    TagKind m_tag = TagKind::Other;
    AttributeKind m_attribute = AttributeKind::Plain;
    JsMode m_jsMode = JsMode::Code;
    bool m_regexOk = true;
    int m_depth = 0;
    std::array<int, maxTemplateDepth> m_braces = {};
    CssMode m_cssMode = CssMode::Selector;
    bool m_cssComment = false;
};

void Lexer::step()
{
    const qsizetype n = m_text.size();
    switch (m_host) {
    case Host::Text:
    // Host::Count cannot come out of field, but it is handled as Text anyway.
    case Host::Count:
        text();
        return;
    case Host::Comment: {
        // The comment may end on a later line. Until --> is found, the rest of the line is comment
        // and the host stays Comment.
        const qsizetype close = m_text.indexOf(u"-->", m_pos);
        mark(TokenKind::HtmlComment, close < 0 ? n : close + 3);
        if (close >= 0)
            m_host = Host::Text;
        return;
    }
    case Host::InTag:
        inTag();
        return;
    case Host::AfterAttributeName:
        // m_pos is below the line's size here, because run calls step only then.
        if (isSpace(m_text[m_pos])) {
            mark(TokenKind::Plain, skipSpaces(m_pos, n));
        } else if (m_text[m_pos] == u'=') {
            mark(TokenKind::Plain, m_pos + 1);
            m_host = Host::BeforeAttributeValue;
        } else {
            m_host = Host::InTag; // an attribute without a value
            m_attribute = AttributeKind::Plain;
        }
        return;
    case Host::BeforeAttributeValue: {
        const QChar c = m_text[m_pos];
        if (isSpace(c)) {
            mark(TokenKind::Plain, skipSpaces(m_pos, n));
        } else if (c == u'"' || c == u'\'') {
            mark(TokenKind::AttributeValue, m_pos + 1);
            m_host = c == u'"' ? Host::DoubleQuotedValue : Host::SingleQuotedValue;
            // A style attribute holds declarations with no selector, so CSS starts in Property
            // mode rather than the Selector mode that resetEmbedded leaves.
            resetEmbedded();
            m_cssMode = CssMode::Property;
        } else if (c == u'>') {
            m_host = Host::InTag;
            m_attribute = AttributeKind::Plain;
        } else {
            // An unquoted value ends at a space or >. It is coloured whole, with no embedded
            // lexing, even for on... or style attributes.
            qsizetype i = m_pos;
            while (i < n && !isSpace(m_text[i]) && m_text[i] != u'>')
                ++i;
            mark(TokenKind::AttributeValue, i);
            m_host = Host::InTag;
            m_attribute = AttributeKind::Plain;
        }
        return;
    }
    case Host::DoubleQuotedValue:
    case Host::SingleQuotedValue:
        quotedValue();
        return;
    case Host::ScriptBody:
        embeddedBody(u"</script", true);
        return;
    case Host::StyleBody:
        embeddedBody(u"</style", false);
        return;
    }
}

void Lexer::text()
{
    const qsizetype n = m_text.size();
    const QChar c = m_text[m_pos];
    if (c == u'<') {
        // Only <!-- starts a comment. <! followed by anything else, such as a doctype, is read as
        // a tag below.
        if (startsWithAt(m_pos, u"<!--")) {
            mark(TokenKind::HtmlComment, m_pos + 4);
            m_host = Host::Comment;
            return;
        }
        const QChar next = at(m_pos + 1);
        // A tag starts at < followed by /, !, ? or a letter; after the first three, the name
        // begins at the third character. Example: </p> gives a Tag span for </p, and InTag then
        // marks the >. Any other <, as in a < b, is plain text.
        if (next == u'/' || next == u'!' || next == u'?' || next.isLetter()) {
            const qsizetype nameStart = next.isLetter() ? m_pos + 1 : m_pos + 2;
            qsizetype i = nameStart;
            while (i < n && (isIdentifierPart(m_text[i]) || m_text[i] == u'-' || m_text[i] == u':'))
                ++i;
            const QStringView name = m_text.sliced(nameStart, i - nameStart);
            m_tag = TagKind::Other;
            // Only opening tags are checked, so </script never enters a script body.
            if (next.isLetter() && name.compare(u"script", Qt::CaseInsensitive) == 0)
                m_tag = TagKind::Script;
            else if (next.isLetter() && name.compare(u"style", Qt::CaseInsensitive) == 0)
                m_tag = TagKind::Style;
            mark(TokenKind::Tag, i);
            m_host = Host::InTag;
            return;
        }
        mark(TokenKind::Plain, m_pos + 1);
        return;
    }
    if (c == u'&') {
        // An entity needs a closing ; after at least one and at most 32 letters or digits
        // following & or &#. Example: &amp; is one Entity span of 5. &x has no ;, so only the & is
        // marked, as Plain.
        qsizetype i = m_pos + 1;
        if (at(i) == u'#')
            ++i;
        const qsizetype nameStart = i;
        while (i < n && i - nameStart < 32 && isAsciiAlnum(m_text[i]))
            ++i;
        mark(i > nameStart && at(i) == u';' ? TokenKind::Entity : TokenKind::Plain,
             i > nameStart && at(i) == u';' ? i + 1 : m_pos + 1);
        return;
    }
    // Plain text runs up to the next < or &, and each of those gets its own pass.
    qsizetype i = m_pos + 1;
    while (i < n && m_text[i] != u'<' && m_text[i] != u'&')
        ++i;
    mark(TokenKind::Plain, i);
}

void Lexer::inTag()
{
    const qsizetype n = m_text.size();
    const QChar c = m_text[m_pos];
    if (isSpace(c)) {
        mark(TokenKind::Plain, skipSpaces(m_pos, n));
    } else if (c == u'>') {
        mark(TokenKind::Tag, m_pos + 1);
        // The > of an opening script or style tag enters that body with fresh embedded state; any
        // other tag returns to text.
        m_host = m_tag == TagKind::Script  ? Host::ScriptBody
                 : m_tag == TagKind::Style ? Host::StyleBody
                                           : Host::Text;
        m_tag = TagKind::Other;
        resetEmbedded();
    } else if (c == u'/' && at(m_pos + 1) == u'>') {
        mark(TokenKind::Tag, m_pos + 2);
        m_host = Host::Text;
        m_tag = TagKind::Other;
    } else if (c == u'<') {
        m_host = Host::Text; // an unclosed tag; the next one starts here
        m_tag = TagKind::Other;
    } else {
        qsizetype i = m_pos;
        // Attribute names stop at a space or at any of = > < / " '. A lone such character that
        // reaches here, such as a stray = or quote, is consumed as Plain so that the loop
        // advances.
        while (i < n && !isSpace(m_text[i]) && !QStringView(u"=></\"'").contains(m_text[i]))
            ++i;
        if (i == m_pos) {
            mark(TokenKind::Plain, m_pos + 1);
            return;
        }
        const QStringView name = m_text.sliced(m_pos, i - m_pos);
        m_attribute = AttributeKind::Plain;
        // Any name longer than two characters that starts with on, in any case, counts as a script
        // attribute; on alone does not.
        if (name.size() > 2 && name.startsWith(u"on", Qt::CaseInsensitive))
            m_attribute = AttributeKind::Script;
        else if (name.compare(u"style", Qt::CaseInsensitive) == 0)
            m_attribute = AttributeKind::Style;
        mark(TokenKind::AttributeName, i);
        m_host = Host::AfterAttributeName;
    }
}

void Lexer::quotedValue()
{
    // The markup ends the value at its quote whatever the embedded code holds.
    const QChar quote = m_host == Host::DoubleQuotedValue ? u'"' : u'\'';
    // The closing quote is found first, and the embedded lexer gets only the range before it. An
    // unclosed value is coloured to the end of the line and leaves the host quoted for the next
    // line.
    const qsizetype close = m_text.indexOf(quote, m_pos);
    const qsizetype end = close < 0 ? m_text.size() : close;
    if (m_attribute == AttributeKind::Script)
        script(end);
    else if (m_attribute == AttributeKind::Style)
        style(end);
    else
        mark(TokenKind::AttributeValue, end);
    // The closing quote itself is AttributeValue. Embedded state is cleared so the next attribute
    // starts fresh.
    if (close >= 0) {
        mark(TokenKind::AttributeValue, close + 1);
        m_host = Host::InTag;
        m_attribute = AttributeKind::Plain;
        resetEmbedded();
    }
}

void Lexer::embeddedBody(QStringView endTag, bool isScript)
{
    // Looking for '<' first is several times faster than a case-blind search.
    qsizetype close = m_text.indexOf(u'<', m_pos);
    // Every < that does not begin the end tag, compared case-blind, is skipped. Example: in if
    // (a<b) the < is passed over, but a </script inside a JavaScript string still ends the body.
    while (close >= 0 && !startsWithAt(close, endTag))
        close = m_text.indexOf(u'<', close + 1);
    const qsizetype end = close < 0 ? m_text.size() : close;
    if (isScript)
        script(end);
    else
        style(end);
    // The end tag is left unconsumed, and text() then colours it as a Tag. If the tag stands at
    // m_pos, the embedded lexer gets an empty range and does nothing.
    if (close >= 0) {
        m_host = Host::Text;
        resetEmbedded();
    }
}

void Lexer::script(qsizetype end)
{
    // Loops until end, because each mode handler may stop part-way at a mode change.
    while (m_pos < end) {
        switch (m_jsMode) {
        case JsMode::BlockComment: {
            // Searched only before end, so a block comment cannot run past an attribute's closing
            // quote or a </script.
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

// Template text runs to a backtick, a ${ or end. An unclosed template keeps JsMode::Template in
// the state, so it continues on the next line.
void Lexer::templateText(qsizetype end)
{
    qsizetype i = m_pos;
    while (i < end) {
        const QChar c = m_text[i];
        if (c == u'\\') {
            // Skips the escaped character. A backslash just before end jumps past end and leaves
            // the loop, and the text is then marked up to end.
            i += 2;
        } else if (c == u'`') {
            mark(TokenKind::String, i + 1);
            m_jsMode = JsMode::Code;
            m_regexOk = false;
            return;
        } else if (c == u'$' && i + 1 < end && m_text[i + 1] == u'{' &&
                   m_depth < maxTemplateDepth) {
            // At maxTemplateDepth a ${ stays template text, so nesting deeper than three levels is
            // not followed. The ${ itself is Plain and opens a brace count of 0 for its level.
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
    // next is null at end, so lookahead never sees past an attribute quote or an end tag.
    const QChar next = m_pos + 1 < end ? m_text[m_pos + 1] : QChar();
    if (isSpace(c)) {
        mark(TokenKind::Plain, skipSpaces(m_pos, end));
    } else if (c == u'/' && next == u'/') {
        // A line comment takes the rest of the range, and nothing of it carries to the next line.
        mark(TokenKind::Comment, end);
    } else if (c == u'/' && next == u'*') {
        mark(TokenKind::Comment, m_pos + 2);
        m_jsMode = JsMode::BlockComment;
    } else if (c == u'/') {
        // m_regexOk says whether the previous token lets a / start a regular expression instead of
        // dividing. Example: after x = it starts an expression; after x or ) it divides.
        if (m_regexOk) {
            bool inClass = false;
            qsizetype i = m_pos + 1;
            for (; i < end; ++i) {
                const QChar r = m_text[i];
                // An escape skips one character, and a / inside [...] does not close the literal,
                // so /[/]/ is one token.
                if (r == u'\\')
                    ++i;
                else if (r == u'[')
                    inClass = true;
                else if (r == u']')
                    inClass = false;
                else if (r == u'/' && !inClass)
                    break;
            }
            // If the literal closes within the range, the flag letters after it join the token.
            // With no closing / in the range, the / is taken as a plain character instead.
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
        // A backslash skips the next character. A string with no closing quote is coloured to end
        // and does not continue on the next line.
        while (i < end && m_text[i] != c)
            i += m_text[i] == u'\\' ? 2 : 1;
        mark(TokenKind::String, std::min(i + 1, end)); // unclosed: to the end of the line
        m_regexOk = false;
    } else if (c == u'`') {
        mark(TokenKind::String, m_pos + 1);
        m_jsMode = JsMode::Template;
    } else if (isDigit(c) || (c == u'.' && isDigit(next))) {
        // A sign belongs to a number only right after e or E, and never in hex, where E is a
        // digit. Example: 1e-5 is one Number, while 0xE-1 stops at the - and gives Number 0xE.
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
        // After a keyword such as return or typeof, a / starts a regular expression. After a value
        // keyword such as this, or after a plain identifier, it divides.
        m_regexOk = keyword && !isValueKeyword(word);
    } else if (c == u'{') {
        // Inside a ${ substitution, braces of blocks or object literals are counted so that only
        // the matching } returns to template text. The count is capped at maxBraces to fit its
        // four bits.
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
            // A count of zero means this } closes the substitution. Example: in ${ {a:1} } the
            // first } takes the count from 1 to 0, and the second ends the substitution.
            if (braces == 0) {
                --m_depth;
                m_jsMode = JsMode::Template;
            } else {
                --braces;
            }
        }
    } else {
        mark(TokenKind::Plain, m_pos + 1);
        // After ) or ] a / divides, as in (a)/2; after other punctuation it starts a regular
        // expression.
        m_regexOk = c != u')' && c != u']';
    }
}

void Lexer::style(qsizetype end)
{
    while (m_pos < end) {
        // A comment left open by an earlier line or step is closed first, searching only before
        // end.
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
            // Selector text is marked one character at a time, and mark merges it into one Plain
            // span.
            mark(TokenKind::Plain, m_pos + 1);
        } else if (m_cssMode == CssMode::Property) {
            qsizetype i = m_pos;
            while (i < end && (isIdentifierPart(m_text[i]) || m_text[i] == u'-'))
                ++i;
            // A run of name characters is a property. A colon switches to Value; other punctuation
            // stays Plain in Property mode.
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
            // A quoted string in a value is coloured to its closing quote or to end, without
            // carrying to the next line.
            qsizetype i = m_pos + 1;
            while (i < end && m_text[i] != c)
                i += m_text[i] == u'\\' ? 2 : 1;
            mark(TokenKind::String, std::min(i + 1, end));
        } else {
            // Other value text runs up to ; { } a quote or /, each of which has its own branch. A
            // / that does not open a comment starts the next run as value text.
            qsizetype i = m_pos + 1;
            while (i < end && !QStringView(u";{}\"'/").contains(m_text[i]))
                ++i;
            mark(TokenKind::CssValue, i);
        }
    }
}

} // namespace

LineTokens tokenizeLine(QStringView line, int startState)
{
    LineTokens result;
    Lexer lexer(line, startState, &result.spans);
    lexer.run();
    // endState is the value to pass as startState for the following line.
    result.endState = lexer.packed();
    return result;
}

int lineEndState(QStringView line, int startState)
{
    // With no span list, mark only advances, so this gives the same end state as tokenizeLine
    // without building any runs.
    Lexer lexer(line, startState, nullptr);
    lexer.run();
    return lexer.packed();
}

} // namespace vantrel
