/*
 * Scans an HTML page much as a browser's tokenizer would, to find inline event-handler attributes,
 * and maps page offsets to line and column places. inlineHandlers walks tags, comments and
 * raw-text elements in page order. It uses readTag to list each start tag's on* attributes with
 * their value ranges and the offset past the tag's '>'. handlerAround relies on that page order to
 * find the value that holds a token, and placeInValue counts the token's place inside that value.
 * PageLines keeps each line's start and end so that placeOf can look up any offset.
 */
#include "handlers.h"

#include <algorithm>

namespace walk {

namespace {

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

/// The parser's white space; a CR is read as a LF.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

/// Past the next c from from; the page's end where there is none.
qsizetype pastNext(QStringView page, QChar c, qsizetype from)
{
    const qsizetype at = page.indexOf(c, from);
    return at < 0 ? page.size() : at + 1;
}

/// Past a comment that starts at "<!--" at from.
qsizetype pastComment(QStringView page, qsizetype from)
{
    // Covers the parser's abrupt closings: "<!-->" ends after '>' and "<!--->" ends after "->".
    // Otherwise the earlier of "-->" and "--!>" ends the comment, or the page's end when neither
    // appears.
    const qsizetype body = from + 4;
    if (page.sliced(body).startsWith(u">"))
        return body + 1;
    if (page.sliced(body).startsWith(u"->"))
        return body + 2;
    const qsizetype dashes = page.indexOf(u"-->", body);
    const qsizetype bang = page.indexOf(u"--!>", body);
    if (dashes < 0 && bang < 0)
        return page.size();
    if (bang < 0 || (dashes >= 0 && dashes < bang))
        return dashes + 3;
    return bang + 4;
}

struct Tag
{
    QString name;
    std::vector<InlineHandler> handlers;
    qsizetype end = -1; ///< past its '>'; -1 where the page ends first
};

/// A tag whose name starts at from, read to its '>'.
Tag readTag(QStringView page, qsizetype from)
{
    const qsizetype size = page.size();
    Tag tag;
    qsizetype i = from;
    // The tag name runs to white space, '/' or '>' and is lowered, so "<DIV" gives "div".
    while (i < size && !isSpace(page[i]) && page[i] != u'/' && page[i] != u'>')
        ++i;
    tag.name = page.sliced(from, i - from).toString().toLower();
    QList<QString> names;
    while (true) {
        // A '/' not before the '>' is read as a space.
        while (i < size && (isSpace(page[i]) || page[i] == u'/'))
            ++i;
        if (i >= size)
            return tag;
        if (page[i] == u'>') {
            tag.end = i + 1;
            break;
        }
        const qsizetype nameStart = i;
        // An '=' at an attribute's start belongs to its name, as the parser reads it.
        if (page[i] == u'=')
            ++i;
        while (i < size && !isSpace(page[i]) && page[i] != u'/' && page[i] != u'>' &&
               page[i] != u'=')
            ++i;
        const QString name = page.sliced(nameStart, i - nameStart).toString().toLower();
        while (i < size && isSpace(page[i]))
            ++i;
        qsizetype valueStart = i;
        qsizetype valueEnd = i;
        // An attribute with no '=' keeps an empty value range at the next non-space offset.
        if (i < size && page[i] == u'=') {
            ++i;
            while (i < size && isSpace(page[i]))
                ++i;
            if (i >= size)
                return tag;
            if (page[i] == u'"' || page[i] == u'\'') {
                // An unclosed quote leaves the tag unended: it is returned with end -1, and
                // handlers found so far are dropped by the caller.
                const qsizetype close = page.indexOf(page[i], i + 1);
                if (close < 0)
                    return tag;
                valueStart = i + 1;
                valueEnd = close;
                i = close + 1;
            } else {
                valueStart = i;
                // An unquoted value ends at white space or '>', so a '/' stays inside it.
                while (i < size && !isSpace(page[i]) && page[i] != u'>')
                    ++i;
                valueEnd = i;
            }
        }
        // Any name of "on" plus at least one character counts as a handler. repeated marks a later
        // copy of a name already seen in this tag, which the parser ignores. tagEnd is passed as 0
        // and set below once the '>' is known.
        if (name.size() > 2 && name.startsWith(QLatin1String("on")))
            tag.handlers.push_back(
                {name, nameStart, valueStart, valueEnd, 0, names.contains(name)});
        names.append(name);
    }
    for (InlineHandler& handler : tag.handlers)
        handler.tagEnd = tag.end;
    return tag;
}

/// Past the end tag that closes an element whose text is not markup.
qsizetype pastRawText(QStringView page, const QString& name, qsizetype from)
{
    const QString close = QStringLiteral("</") + name;
    for (qsizetype at = page.indexOf(close, from, Qt::CaseInsensitive); at >= 0;
         at = page.indexOf(close, at + 1, Qt::CaseInsensitive)) {
        // A match counts only where the name ends there, so "</scripts" does not close script. The
        // offset of '<' is returned so that the main loop reads the end tag itself.
        const qsizetype after = at + close.size();
        if (after >= page.size() || isSpace(page[after]) || page[after] == u'/' ||
            page[after] == u'>')
            return at;
    }
    return page.size();
}

} // namespace

PageLines::PageLines(QStringView page)
{
    // Ends exclude the break, and CR followed by LF is one break. For "a\r\nb", starts are {0, 3}
    // and ends are {1, 4}.
    m_starts.append(0);
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (!isBreak(page[i]))
            continue;
        m_ends.append(i);
        if (page[i] == u'\r' && i + 1 < page.size() && page[i + 1] == u'\n')
            ++i;
        m_starts.append(i + 1);
    }
    m_ends.append(page.size());
}

TextPlace PageLines::placeOf(qsizetype offset) const
{
    const auto next = std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset);
    const int line = int(next - m_starts.cbegin()) - 1;
    return {line, int(offset - m_starts[line])};
}

std::vector<InlineHandler> inlineHandlers(QStringView page)
{
    static const QStringList rawText = {
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("xmp"),
        QStringLiteral("iframe"),   QStringLiteral("noembed"),  QStringLiteral("noframes"),
        QStringLiteral("noscript"), QStringLiteral("textarea"), QStringLiteral("title")};
    std::vector<InlineHandler> found;
    const qsizetype size = page.size();
    qsizetype i = 0;
    // A '<' as the page's last character opens nothing, so the scan stops there.
    while ((i = page.indexOf(u'<', i)) >= 0 && i + 1 < size) {
        const QChar next = page[i + 1];
        if (page.sliced(i).startsWith(u"<!--")) {
            i = pastComment(page, i);
        } else if (next == u'!' || next == u'?') {
            i = pastNext(page, u'>', i);
        } else if (next == u'/') {
            // An end tag's attributes are dropped; anything else there is a comment.
            if (i + 2 < size && isAsciiLetter(page[i + 2])) {
                const Tag tag = readTag(page, i + 2);
                i = tag.end < 0 ? size : tag.end;
            } else {
                i = pastNext(page, u'>', i);
            }
        } else if (isAsciiLetter(next)) {
            Tag tag = readTag(page, i + 1);
            // A start tag with no '>' ends the scan, and its handlers are not kept.
            if (tag.end < 0)
                break;
            found.insert(found.end(), tag.handlers.begin(), tag.handlers.end());
            i = tag.end;
            // Everything after a plaintext tag is text, so the scan stops.
            if (tag.name == QLatin1String("plaintext"))
                break;
            // The contents of raw-text elements are skipped up to their end tag, so "onclick="
            // inside a script is not taken for an attribute.
            if (rawText.contains(tag.name))
                i = pastRawText(page, tag.name, i);
        } else {
            // A '<' followed by anything else is plain text.
            ++i;
        }
    }
    return found;
}

const InlineHandler* handlerAround(const std::vector<InlineHandler>& handlers, qsizetype offset,
                                   qsizetype length)
{
    // Handlers are in valueStart order, so this finds the last one whose value starts at or before
    // offset.
    const auto after =
        std::upper_bound(handlers.cbegin(), handlers.cend(), offset,
                         [](qsizetype at, const InlineHandler& h) { return at < h.valueStart; });
    if (after == handlers.cbegin())
        return nullptr;
    const InlineHandler& handler = *(after - 1);
    // A repeated attribute never runs, and the token must end within the value. A value spanning
    // [10, 20) holds offset 15 with length 5 but not with length 6.
    return !handler.repeated && offset + length <= handler.valueEnd ? &handler : nullptr;
}

TextPlace placeInValue(QStringView page, const InlineHandler& handler, qsizetype offset)
{
    TextPlace place;
    qsizetype lineStart = handler.valueStart;
    for (qsizetype i = handler.valueStart; i < offset; ++i) {
        if (!isBreak(page[i]))
            continue;
        if (page[i] == u'\r' && i + 1 < offset && page[i + 1] == u'\n')
            ++i;
        ++place.line;
        lineStart = i + 1;
    }
    place.column = int(offset - lineStart);
    return place;
}

} // namespace walk
