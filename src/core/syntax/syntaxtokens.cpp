/*
 * Tokenizes markup one line at a time: text, entities, comments, tags, attribute names and values,
 * and hands the bodies of script and style elements, and script or style attribute values, to the
 * embedded scanners. step picks a handler from the host state, and each handler consumes at least
 * one character or changes host so that the next step makes progress. tokenizeLine returns the
 * spans and the packed end state, while lineEndState computes only the state. A caller carries a
 * line's end state in as the start state of the next line.
 */
#include "core/syntax/syntaxlexer.h"

namespace vantrel {

namespace syntax {

void Lexer::step()
{
    const qsizetype n = m_text.size();
    switch (m_host) {
    case Host::Text:
    case Host::Count:
        text();
        return;
    case Host::Comment: {
        // A comment left open marks the whole rest of the line and stays in Comment for the next
        // line.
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
        if (isSpace(m_text[m_pos])) {
            mark(TokenKind::Plain, skipSpaces(m_pos, n));
        } else if (m_text[m_pos] == u'=') {
            mark(TokenKind::Plain, m_pos + 1);
            m_host = Host::BeforeAttributeValue;
        } else {
            // Nothing is consumed, so InTag reads this character as the next attribute name or as
            // the tag's end.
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
            resetEmbedded();
            // A style attribute holds declarations without braces, so its CSS starts in Property
            // mode rather than Selector mode.
            m_cssMode = CssMode::Property;
        } else if (c == u'>') {
            m_host = Host::InTag;
            m_attribute = AttributeKind::Plain;
        } else {
            // An unquoted value runs to a space or '>' and is always coloured as a plain value,
            // even on an on* or style attribute.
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
        if (startsWithAt(m_pos, u"<!--")) {
            mark(TokenKind::HtmlComment, m_pos + 4);
            m_host = Host::Comment;
            return;
        }
        const QChar next = at(m_pos + 1);
        if (next == u'/' || next == u'!' || next == u'?' || next.isLetter()) {
            // For "</", "<!" or "<?" the name begins after the second character; for "<div" it
            // begins at the letter. A '<' followed by anything else is ordinary text.
            const qsizetype nameStart = next.isLetter() ? m_pos + 1 : m_pos + 2;
            qsizetype i = nameStart;
            while (i < n && (isIdentifierPart(m_text[i]) || m_text[i] == u'-' || m_text[i] == u':'))
                ++i;
            const QStringView name = m_text.sliced(nameStart, i - nameStart);
            m_tag = TagKind::Other;
            // Only opening tags set Script or Style, so "</script>" ends in Text rather than
            // starting another body.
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
        qsizetype i = m_pos + 1;
        if (at(i) == u'#')
            ++i;
        const qsizetype nameStart = i;
        // An entity is '&', an optional '#', then 1 to 32 ASCII letters or digits and ';'. "&amp;"
        // and "&#x41;" are each one Entity, while "&x y" marks only the '&' as Plain.
        while (i < n && i - nameStart < 32 && isAsciiAlnum(m_text[i]))
            ++i;
        mark(i > nameStart && at(i) == u';' ? TokenKind::Entity : TokenKind::Plain,
             i > nameStart && at(i) == u';' ? i + 1 : m_pos + 1);
        return;
    }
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
        // The '>' of a script or style start tag enters its body with a fresh sub-state.
        m_host = m_tag == TagKind::Script  ? Host::ScriptBody
                 : m_tag == TagKind::Style ? Host::StyleBody
                                           : Host::Text;
        m_tag = TagKind::Other;
        resetEmbedded();
    } else if (c == u'/' && at(m_pos + 1) == u'>') {
        // A self-closing tag never opens a body, even "<script/>".
        mark(TokenKind::Tag, m_pos + 2);
        m_host = Host::Text;
        m_tag = TagKind::Other;
    } else if (c == u'<') {
        // Nothing is consumed, so Text reads the '<' again as the start of a new tag.
        m_host = Host::Text; // an unclosed tag; the next one starts here
        m_tag = TagKind::Other;
    } else {
        qsizetype i = m_pos;
        while (i < n && !isSpace(m_text[i]) && !QStringView(u"=></\"'").contains(m_text[i]))
            ++i;
        // A character that cannot start a name, such as a stray '=' or a lone '/', is taken alone
        // as Plain, so the scan still moves forward.
        if (i == m_pos) {
            mark(TokenKind::Plain, m_pos + 1);
            return;
        }
        const QStringView name = m_text.sliced(m_pos, i - m_pos);
        m_attribute = AttributeKind::Plain;
        // Names such as "onclick" hold script, while a bare "on" is a plain attribute; a name
        // equal to "style" holds CSS.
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
    // The value ends at the first matching quote on the line. Without one, the whole rest of the
    // line is the value and the quoted state carries to the next line.
    const qsizetype close = m_text.indexOf(quote, m_pos);
    const qsizetype end = close < 0 ? m_text.size() : close;
    if (m_attribute == AttributeKind::Script)
        script(end);
    else if (m_attribute == AttributeKind::Style)
        style(end);
    else
        mark(TokenKind::AttributeValue, end);
    if (close >= 0) {
        // The closing quote takes the attribute value colour, and the script or style state is
        // dropped.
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
    // A '<' only counts when the case-blind closing tag name follows it, so "a<b" inside a script
    // is still code.
    while (close >= 0 && !startsWithAt(close, endTag))
        close = m_text.indexOf(u'<', close + 1);
    const qsizetype end = close < 0 ? m_text.size() : close;
    if (isScript)
        script(end);
    else
        style(end);
    if (close >= 0) {
        // Nothing of the closing tag is consumed here; Text then reads "</script" or "</style" as
        // a tag.
        m_host = Host::Text;
        resetEmbedded();
    }
}

} // namespace syntax

// Tokenizes one line from the previous line's end state and returns its spans together with the
// state for the next line.
LineTokens tokenizeLine(QStringView line, int startState)
{
    LineTokens result;
    syntax::Lexer lexer(line, startState, &result.spans);
    lexer.run();
    result.endState = lexer.packed();
    return result;
}

int lineEndState(QStringView line, int startState)
{
    // With no span list, mark only advances, so this gives the same end state as tokenizeLine
    // without building spans.
    syntax::Lexer lexer(line, startState, nullptr);
    lexer.run();
    return lexer.packed();
}

} // namespace vantrel
