/*
 * Finds the scripts in an HTML page as a browser with scripts on would see them, and maps
 * positions inside a script back to page offsets. PageScanner moves from one '<' to the next: it
 * skips comments, "<!" and "<?" forms and end tags. For each start tag it reads the attributes,
 * turning every on...= value into a Function piece whose decoded characters keep their page
 * offsets. After <script>, scriptEnd replays the tokenizer's script-data states to find the real
 * end tag, and readScript picks a kind from type or language. Other raw-text elements are skipped
 * to their end tag.
 */
#include "core/scripts/scriptpieces.h"

#include "core/scripts/characterreferences.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace vantrel {

namespace {

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isLineEnd(QChar c)
{
    // These are JavaScript's line ends, because the positions come from the engine, not from HTML.
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// The types a browser runs as a classic script.
constexpr std::array<const char16_t*, 16> javaScriptTypes = {
    u"application/ecmascript",
    u"application/javascript",
    u"application/x-ecmascript",
    u"application/x-javascript",
    u"text/ecmascript",
    u"text/javascript",
    u"text/javascript1.0",
    u"text/javascript1.1",
    u"text/javascript1.2",
    u"text/javascript1.3",
    u"text/javascript1.4",
    u"text/javascript1.5",
    u"text/jscript",
    u"text/livescript",
    u"text/x-ecmascript",
    u"text/x-javascript",
};

// Elements whose content is text up to their end tag, never markup. With
// scripts on, as when a page is tested, <noscript> is one of them.
constexpr std::array<const char16_t*, 8> rawTextElements = {
    u"style", u"textarea", u"title", u"xmp", u"noembed", u"iframe", u"noframes", u"noscript"};

enum class EndOfText
{
    Ends, ///< the text's end ends the name too
    Continues,
};

/// Whether page holds the tag name name at at, followed by what ends a tag name.
bool nameAt(QStringView page, qsizetype at, QStringView name, EndOfText endOfText)
{
    // The clamp keeps the slice valid when at is past the end.
    if (!page.sliced(std::min(at, page.size())).startsWith(name, Qt::CaseInsensitive))
        return false;
    const qsizetype after = at + name.size();
    if (after >= page.size())
        return endOfText == EndOfText::Ends;
    return isHtmlSpace(page[after]) || page[after] == u'/' || page[after] == u'>';
}

/// Where a script's text that starts at from ends: at its end tag, as the
/// HTML tokenizer finds it. Inside "<!--", a "<script>" starts a part whose
/// "</script>" does not end the script (document.write of a script, hidden
/// from old browsers); "-->" ends that.
qsizetype scriptEnd(QStringView page, qsizetype from)
{
    constexpr QStringView script = u"script";
    // The code relies on this order: each dash state follows its base state (state + 1), and the
    // double-escaped states come last (state >= DoubleEscaped).
    enum State
    {
        Data,
        Escaped,
        EscapedDash,
        EscapedDashDash,
        DoubleEscaped,
        DoubleEscapedDash,
        DoubleEscapedDashDash,
    } state = Data;
    const qsizetype n = page.size();
    for (qsizetype i = from; i < n;) {
        if (state == Data) {
            i = page.indexOf(u'<', i);
            if (i < 0)
                return n;
            // Only "</script" followed by a space, '/', '>' or the text's end closes the script,
            // so "</scripts>" does not.
            if (i + 1 < n && page[i + 1] == u'/' && nameAt(page, i + 2, script, EndOfText::Ends))
                return i;
            // "<!--" leads straight to dash-dash, so "<!-->" returns to Data at once. i moves past
            // all four characters.
            if (page.sliced(i + 1).startsWith(u"!--")) {
                state = EscapedDashDash;
                i += 4;
            } else {
                ++i;
            }
            continue;
        }
        const QChar c = page[i];
        const bool doubled = state >= DoubleEscaped;
        if (c == u'<') {
            if (!doubled) {
                if (i + 1 < n && page[i + 1] == u'/' &&
                    nameAt(page, i + 2, script, EndOfText::Ends))
                    return i;
                // For example, in "<!--<script>x</script>y--></script>", the inner "</script>"
                // only returns to Escaped, "-->" returns to Data, and the outer end tag ends the
                // script.
                if (nameAt(page, i + 1, script, EndOfText::Continues)) {
                    state = DoubleEscaped;
                    i += 1 + script.size();
                    continue;
                }
                state = Escaped;
            } else {
                if (i + 1 < n && page[i + 1] == u'/' &&
                    nameAt(page, i + 2, script, EndOfText::Continues)) {
                    state = Escaped;
                    i += 2 + script.size();
                    continue;
                }
                state = DoubleEscaped;
            }
        } else if (c == u'-') {
            // A further dash keeps dash-dash, so "--->" still returns to Data.
            if (state == Escaped || state == DoubleEscaped)
                state = State(state + 1);
            else
                state = doubled ? DoubleEscapedDashDash : EscapedDashDash;
        } else if (c == u'>' && (state == EscapedDashDash || state == DoubleEscapedDashDash)) {
            state = Data;
        } else {
            // Any other character, including '>' outside dash-dash, resets the dash count.
            state = doubled ? DoubleEscaped : Escaped;
        }
        ++i;
    }
    return n;
}

struct Attribute
{
    QString name; ///< lower case
    bool hasValue = false;
    QString value;
    qsizetype valueStart = 0;
    QList<qsizetype> origins; ///< as ScriptPiece::origins
};

class PageScanner
{
public:
    explicit PageScanner(QStringView page) : m_page(page) {}

    std::vector<ScriptPiece> run()
    {
        const qsizetype n = m_page.size();
        while (m_pos < n) {
            const qsizetype open = m_page.indexOf(u'<', m_pos);
            if (open < 0)
                break;
            // m_pos moves past the '<' first, so a '<' that starts no tag stays text and the
            // search goes on after it.
            m_pos = open + 1;
            if (m_page.sliced(m_pos).startsWith(u"!--")) {
                // commentEnd starts at the first '-' of "<!--", so "<!-->" and "<!--->" close
                // right there.
                m_pos = commentEnd(m_pos + 1);
            } else if (m_pos < n && (m_page[m_pos] == u'!' || m_page[m_pos] == u'?')) {
                const qsizetype close = m_page.indexOf(u'>', m_pos);
                m_pos = close < 0 ? n : close + 1;
            } else if (m_pos < n && m_page[m_pos] == u'/') {
                ++m_pos;
                // The name is not kept. Reading it and its attributes only moves m_pos past the
                // '>'.
                readName();
                readAttributes(); // an end tag's attributes count for nothing
            } else if (m_pos < n && isAsciiLetter(m_page[m_pos])) {
                readElement();
            }
        }
        return std::move(m_pieces);
    }

private:
    /// Past the end of a comment whose text starts at from ("<!-->" included):
    /// "-->", or "--!>" as browsers also take it.
    qsizetype commentEnd(qsizetype from) const
    {
        // at steps by one, so the "--" inside "--->" is found, and an unclosed comment takes the
        // rest of the page.
        for (qsizetype at = from; (at = m_page.indexOf(u"--", at)) >= 0; ++at) {
            const QStringView rest = m_page.sliced(at + 2);
            if (rest.startsWith(u'>'))
                return at + 3;
            if (rest.startsWith(u"!>"))
                return at + 4;
        }
        return m_page.size();
    }

    QString readName()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_page.size() && !isHtmlSpace(m_page[m_pos]) && m_page[m_pos] != u'/' &&
               m_page[m_pos] != u'>')
            ++m_pos;
        return m_page.sliced(start, m_pos - start).toString().toLower();
    }

    void skipSpaces()
    {
        while (m_pos < m_page.size() && isHtmlSpace(m_page[m_pos]))
            ++m_pos;
    }

    std::vector<Attribute> readAttributes()
    {
        std::vector<Attribute> attributes;
        std::set<QString> seen;
        const qsizetype n = m_page.size();
        for (;;) {
            while (m_pos < n && (isHtmlSpace(m_page[m_pos]) || m_page[m_pos] == u'/'))
                ++m_pos;
            if (m_pos >= n)
                break;
            if (m_page[m_pos] == u'>') {
                ++m_pos;
                break;
            }
            Attribute attribute;
            // The first character joins the name whatever it is, even '='.
            const qsizetype nameStart = m_pos++;
            while (m_pos < n && !isHtmlSpace(m_page[m_pos]) && m_page[m_pos] != u'/' &&
                   m_page[m_pos] != u'>' && m_page[m_pos] != u'=')
                ++m_pos;
            attribute.name = m_page.sliced(nameStart, m_pos - nameStart).toString().toLower();
            skipSpaces();
            if (m_pos < n && m_page[m_pos] == u'=') {
                ++m_pos;
                skipSpaces();
                qsizetype end;
                if (m_pos < n && (m_page[m_pos] == u'"' || m_page[m_pos] == u'\'')) {
                    attribute.valueStart = m_pos + 1;
                    // The value runs to the matching quote, or to the page's end if it is
                    // unclosed.
                    end = m_page.indexOf(m_page[m_pos], m_pos + 1);
                    if (end < 0)
                        end = n;
                    m_pos = std::min(end + 1, n);
                } else {
                    attribute.valueStart = m_pos;
                    // The '>' that ends an unquoted value is left for the loop above to consume.
                    while (m_pos < n && !isHtmlSpace(m_page[m_pos]) && m_page[m_pos] != u'>')
                        ++m_pos;
                    end = m_pos;
                }
                attribute.hasValue = true;
                decodeValue(attribute,
                            m_page.sliced(attribute.valueStart, end - attribute.valueStart));
            }
            // A repeated attribute is dropped; the first one counts.
            if (seen.insert(attribute.name).second)
                attributes.push_back(std::move(attribute));
        }
        return attributes;
    }

    static void decodeValue(Attribute& attribute, QStringView raw)
    {
        // Without '&', origins stay empty, so pageOffset uses start plus the offset.
        if (!raw.contains(u'&')) {
            attribute.value = raw.toString();
            return;
        }
        const qsizetype base = attribute.valueStart;
        // Each character of the value records its page offset, and every character a reference
        // expands to records its '&'. For raw "a&amp;b" at valueStart 10, the value is "a&b" and
        // origins are 10, 11, 16, plus the end mark 17.
        for (qsizetype i = 0; i < raw.size();) {
            if (raw[i] == u'&') {
                if (const auto reference = attributeCharacterReference(raw, i)) {
                    for (qsizetype k = 0; k < reference->text.size(); ++k)
                        attribute.origins.append(base + i);
                    attribute.value += reference->text;
                    i += reference->length;
                    continue;
                }
            }
            attribute.origins.append(base + i);
            attribute.value += raw[i];
            ++i;
        }
        attribute.origins.append(base + raw.size());
    }

    void readElement()
    {
        const QString name = readName();
        const std::vector<Attribute> attributes = readAttributes();
        for (const Attribute& attribute : attributes) {
            // Handlers are taken from any element, script included, but only when they have a
            // value and a name longer than "on".
            if (attribute.hasValue && attribute.name.size() > 2 &&
                attribute.name.startsWith(QLatin1String("on")))
                m_pieces.push_back({ScriptKind::Function, attribute.value, attribute.valueStart,
                                    attribute.origins});
        }
        if (name == u"script") {
            readScript(attributes);
            return;
        }
        if (name == u"plaintext") {
            // <plaintext> never ends, so nothing after it is scanned.
            m_pos = m_page.size(); // the rest of the page is its text
            return;
        }
        for (const char16_t* raw : rawTextElements) {
            if (name == QStringView(raw)) {
                // m_pos lands on the '<' of the end tag, and the next pass of run reads it as an
                // end tag.
                m_pos = endTag(name);
                return;
            }
        }
    }

    /// Where the content before the element's end tag ends.
    qsizetype endTag(QStringView name) const
    {
        for (qsizetype at = m_pos; (at = m_page.indexOf(u"</", at)) >= 0; at += 2) {
            if (nameAt(m_page, at + 2, name, EndOfText::Ends))
                return at;
        }
        return m_page.size();
    }

    void readScript(const std::vector<Attribute>& attributes)
    {
        const auto find = [&](const char* name) -> const Attribute* {
            for (const Attribute& attribute : attributes) {
                if (attribute.name == QLatin1String(name))
                    return &attribute;
            }
            return nullptr;
        };
        // The text starts just after the start tag's '>' and stops at the '<' of "</script", or at
        // the page's end.
        const qsizetype start = m_pos;
        const qsizetype end = scriptEnd(m_page, m_pos);
        m_pos = end;

        QString type;
        const Attribute* typeAttribute = find("type");
        const Attribute* language = find("language");
        // A type attribute wins even when empty. language counts only without one, so
        // language="JavaScript" gives "text/javascript". A blank type, or neither attribute, means
        // classic, and an unlisted type leaves kind empty.
        if (typeAttribute)
            type = typeAttribute->value.trimmed().toLower();
        else if (language && !language->value.isEmpty())
            type = QStringLiteral("text/") + language->value.toLower();
        std::optional<ScriptKind> kind;
        if (type.isEmpty())
            kind = ScriptKind::Classic;
        for (const char16_t* javaScript : javaScriptTypes) {
            if (type == QStringView(javaScript))
                kind = ScriptKind::Classic;
        }
        if (type == u"module")
            kind = ScriptKind::Module;
        else if (type == u"application/json" || type == u"importmap")
            kind = ScriptKind::Json;
        // A script with a src runs the file; the browser never reads its content.
        if (!kind || (find("src") && *kind != ScriptKind::Json))
            return;
        // JSON blocks get here even with a src. The text is raw page text, so origins stay empty.
        m_pieces.push_back({*kind, m_page.sliced(start, end - start).toString(), start, {}});
    }

    QStringView m_page;
    qsizetype m_pos = 0;
    std::vector<ScriptPiece> m_pieces;
};

} // namespace

qsizetype ScriptPiece::pageOffset(qsizetype offset) const
{
    if (origins.isEmpty())
        return start + offset;
    // Offsets past the text clamp to the end mark: with origins 10, 11, 16, 17, offset 2 gives 16
    // and offset 9 gives 17.
    return origins[std::clamp<qsizetype>(offset, 0, origins.size() - 1)];
}

std::vector<ScriptPiece> findScripts(QStringView page)
{
    return PageScanner(page).run();
}

qsizetype offsetOfPosition(QStringView text, int line, int column)
{
    const qsizetype n = text.size();
    qsizetype lineStart = 0;
    // Skips line - 1 line ends. A line of 1 or less stays on the first line, and a text with fewer
    // lines gives its end.
    for (int current = 1; current < line && lineStart < n; ++current) {
        qsizetype p = lineStart;
        while (p < n && !isLineEnd(text[p]))
            ++p;
        if (p >= n)
            return n;
        // CR LF counts as a single line end.
        p += (text[p] == u'\r' && p + 1 < n && text[p + 1] == u'\n') ? 2 : 1;
        lineStart = p;
    }
    qsizetype lineEnd = lineStart;
    while (lineEnd < n && !isLineEnd(text[lineEnd]))
        ++lineEnd;
    if (column < 0)
        return lineEnd;
    return std::min(lineStart + qsizetype(column), lineEnd);
}

qsizetype visibleErrorOffset(QStringView text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    // Any non-blank character from offset on keeps the offset. QChar::isSpace counts every Unicode
    // space as blank.
    for (qsizetype p = offset; p < text.size(); ++p) {
        if (!text[p].isSpace())
            return offset;
    }
    // In "f(\n\n", offset 4 moves back to 2, just after "(".
    while (offset > 0 && text[offset - 1].isSpace())
        --offset;
    return offset;
}

} // namespace vantrel
