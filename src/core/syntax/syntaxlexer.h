/*
 * Declares the syntax tokenizer, which colours one line of markup at a time along with any script
 * and style embedded in it. Everything the next line needs is packed into a single non-negative
 * int: the markup state, the tag and attribute kinds, and the script or style sub-state. The
 * constructor unpacks a start state, run steps until the line is used up, and packed gives the
 * state for the line after. Every step ends by calling mark, which records a span when a span list
 * is given and always advances the position. The same class can therefore return spans or only the
 * end state.
 */
#pragma once

// The tokenizer's machinery, shared by its markup and its script and style halves.

#include "core/syntax/syntaxtokens.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace vantrel::syntax {

// Where the markup scanner is at a line boundary. Count only bounds decoding, and a packed host
// that is out of range decodes to Text.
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

// Which tag name was read, so that its closing '>' knows whether a script or style body follows.
enum class TagKind : quint8
{
    Other,
    Script,
    Style,
    Count
};

// Which kind of code a quoted attribute value holds: on* attributes hold script, and style holds
// CSS declarations.
enum class AttributeKind : quint8
{
    Plain,
    Script,
    Style,
    Count
};

// The script sub-state that can span lines: ordinary code, inside a block comment, or inside
// template literal text.
enum class JsMode : quint8
{
    Code,
    BlockComment,
    Template,
    Count
};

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
// A cap on open braces counted per template substitution, so the count fits its 4 bits.
constexpr int maxBraces = 15;

// Bit layout of the packed state; bit 31 stays clear so the value is >= 0.
constexpr int hostShift = 0;
// The fields: host in bits 0-3, tag in 4-5, attribute in 6-7, mode in 8-9, flag in 10, depth in
// 11-12, then three 4-bit brace counts in 13-24. For example, a ScriptBody (7) in Template mode
// (2) with the regex flag set, depth 1 and one brace count of 2 packs to 7+512+1024+2048+16384 =
// 19975.
constexpr int tagShift = 4;
constexpr int attributeShift = 6;
constexpr int modeShift = 8;
constexpr int flagShift = 10;
constexpr int depthShift = 11;
constexpr int bracesShift = 13;

// Extracts one enum field. A value at or above Count gives the first enumerator, so a corrupt
// state decodes as Text or Plain rather than as an invalid enum.
template <typename Enum> inline Enum field(quint32 packed, int shift, quint32 mask)
{
    const quint32 value = (packed >> shift) & mask;
    return value < quint32(Enum::Count) ? Enum(value) : Enum(0);
}

inline bool isSpace(QChar c)
{
    return c.isSpace();
}

inline bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

inline bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

inline bool isIdentifierStart(QChar c)
{
    return c == u'_' || c == u'$' || c.isLetter();
}

inline bool isIdentifierPart(QChar c)
{
    return isIdentifierStart(c) || c.isDigit();
}

class Lexer
{
public:
    // state is the previous line's packed value; 0 starts in Text with everything at its default.
    Lexer(QStringView text, int state, QList<TokenSpan>* spans) : m_text(text), m_spans(spans)
    {
        unpack(quint32(state));
    }

    void run()
    {
        while (m_pos < m_text.size())
            step();
    }

    // Only the fields that matter in the current host are packed and the rest are left zero, so
    // two lines that end in the same real state give equal ints.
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
    // Mirrors packed and also clears the tag and attribute kinds outside the states where they are
    // used. This makes any int decode to a consistent state.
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
        return m_host == Host::ScriptBody ||
               (inQuotedValue() && m_attribute == AttributeKind::Script);
    }
    bool inStyle() const
    {
        return m_host == Host::StyleBody ||
               (inQuotedValue() && m_attribute == AttributeKind::Style);
    }

    // Returns a null QChar past the end, so lookahead needs no bounds check.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }

    bool startsWithAt(qsizetype i, QStringView what) const
    {
        return m_text.sliced(i).startsWith(what, Qt::CaseInsensitive);
    }

    // Consumes text up to end, clamped to the line, and does nothing if that is not past the
    // position. A new span that follows one of the same kind extends it, so "ab" read as two Plain
    // steps gives one span of length 2. With no span list it only advances.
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

    // Resets the script and style sub-state; it is called whenever a body or quoted value begins
    // or ends, so no state carries from one to the next.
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

} // namespace vantrel::syntax
