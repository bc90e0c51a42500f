/*
 * Maps places in a page's text to lines and columns, and words the findings from running a page.
 * placeAt turns an offset into a place by a linear scan, while PagePlaces records each line's
 * start once and binary-searches the table; both count a CR LF as one break. startTags is a light
 * scanner for start tags and the spans of their attributes. mapHandlerPlace and
 * mapHandlerValuePlace use those spans to carry a place reported for an inline handler such as
 * onclick back to its place in the page. findingText and findingMessage build a finding's text,
 * and placeOfName finds where a relative name occurs in the page.
 */
#include "core/pages/pagefindings.h"

#include <QUrl>

#include <algorithm>
#include <vector>

namespace vantrel {

namespace {

/// The place of offset, counting a CR LF, a lone CR or a LF as one line
/// break, as the page's parser does.
PagePlace placeAt(QStringView page, qsizetype offset)
{
    PagePlace place;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset && i < page.size(); ++i) {
        // The LF of a CR LF is skipped only when the offset lies past it; an offset on the LF
        // leaves the CR alone to end the line. In "a\r\nb", offsets 2 and 3 both give the next
        // line, column 0.
        if (page[i] == u'\r' && i + 1 < page.size() && page[i + 1] == u'\n' && i + 1 < offset)
            ++i;
        if (page[i] == u'\r' || page[i] == u'\n') {
            ++place.line;
            lineStart = i + 1;
        }
    }
    place.column = int(offset - lineStart);
    return place;
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

struct Attribute
{
    QStringView name;
    qsizetype nameStart = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

struct Tag
{
    std::vector<Attribute> attributes;
    qsizetype end = 0; ///< just after the '>'
};

/// The start tags of a page, with their attributes; the contents of script,
/// style and the like, and comments, are skipped.
std::vector<Tag> startTags(QStringView page)
{
    std::vector<Tag> tags;
    const qsizetype size = page.size();
    qsizetype i = 0;
    while ((i = page.indexOf(u'<', i)) >= 0) {
        // A comment with no end hides the rest of the page.
        if (page.sliced(i).startsWith(u"<!--")) {
            const qsizetype end = page.indexOf(u"-->", i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        ++i;
        // A '<' not followed by a letter, as in an end tag or "<!DOCTYPE", starts no start tag.
        if (i >= size || !page[i].isLetter())
            continue;
        const qsizetype nameStart = i;
        while (i < size && !isSpace(page[i]) && page[i] != u'>' && page[i] != u'/')
            ++i;
        const QStringView name = page.sliced(nameStart, i - nameStart);
        Tag tag;
        while (i < size && page[i] != u'>') {
            if (isSpace(page[i]) || page[i] == u'/') {
                ++i;
                continue;
            }
            const qsizetype attributeStart = i;
            while (i < size && !isSpace(page[i]) && page[i] != u'=' && page[i] != u'>' &&
                   page[i] != u'/')
                ++i;
            // An attribute without a value keeps an empty value span at the end of its name.
            Attribute attribute{page.sliced(attributeStart, i - attributeStart), attributeStart, i,
                                i};
            while (i < size && isSpace(page[i]))
                ++i;
            if (i < size && page[i] == u'=') {
                ++i;
                while (i < size && isSpace(page[i]))
                    ++i;
                if (i < size && (page[i] == u'"' || page[i] == u'\'')) {
                    const QChar quote = page[i];
                    attribute.valueStart = ++i;
                    while (i < size && page[i] != quote)
                        ++i;
                    attribute.valueEnd = i;
                    if (i < size)
                        ++i;
                } else {
                    attribute.valueStart = i;
                    while (i < size && !isSpace(page[i]) && page[i] != u'>')
                        ++i;
                    attribute.valueEnd = i;
                }
            }
            // An empty name means the scan stood on a stray '=', whose value has just been
            // consumed. That attribute is dropped and one more character is skipped.
            if (attribute.name.isEmpty())
                ++i;
            else
                tag.attributes.push_back(attribute);
        }
        // A tag with no '>' ends at the page's end.
        tag.end = std::min(i + 1, size);
        tags.push_back(std::move(tag));
        // Their text is not markup: a '<' there starts no tag.
        for (const char* raw : {"script", "style", "textarea", "title", "xmp"}) {
            if (name.compare(QLatin1StringView(raw), Qt::CaseInsensitive) == 0) {
                // The scan resumes at the closing tag, matched in any case. With no closing tag,
                // the rest of the page counts as that element's text.
                const qsizetype close = page.indexOf(QLatin1String("</") + QLatin1StringView(raw),
                                                     i, Qt::CaseInsensitive);
                i = close < 0 ? size : close;
            }
        }
    }
    return tags;
}

} // namespace

QString networkOffMessage(const QString& url)
{
    return QStringLiteral("not loaded: the check runs with the network off: ") + url;
}

bool needsNetwork(const QString& url)
{
    static const QStringList remote = {QStringLiteral("http"), QStringLiteral("https"),
                                       QStringLiteral("ws"), QStringLiteral("wss"),
                                       QStringLiteral("ftp")};
    // Only these schemes count; a relative name has no scheme, so it needs no network.
    return remote.contains(QUrl(url).scheme().toLower());
}

namespace {

QString withContext(QString text, const PageFinding& finding)
{
    if (!finding.context.isEmpty())
        text += QStringLiteral(", ") + finding.context;
    if (finding.contextLine > 0)
        text += QStringLiteral(" of line %1").arg(finding.contextLine);
    return text;
}

} // namespace

QString findingText(const PageFinding& finding)
{
    QString text = finding.message;
    if (finding.line > 0)
        text += QStringLiteral(" (line %1, column %2)").arg(finding.line).arg(finding.column);
    return withContext(std::move(text), finding);
}

QString findingMessage(const PageFinding& finding)
{
    // The same text without the place, for callers that show the place elsewhere.
    return withContext(finding.message, finding);
}

PagePlaces::PagePlaces(QStringView page) : m_page(page)
{
    // Line k starts at m_lineStarts[k], so lines count from 0, and the table rises strictly, as
    // upper_bound needs. m_page is only a view, so the page's text must outlive this object.
    m_lineStarts.push_back(0);
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (page[i] == u'\r' && i + 1 < page.size() && page[i + 1] == u'\n')
            ++i;
        if (page[i] == u'\r' || page[i] == u'\n')
            m_lineStarts.push_back(i + 1);
    }
}

PagePlace PagePlaces::at(qsizetype offset) const
{
    // An offset outside the page is clamped to the page's start or end.
    offset = std::clamp<qsizetype>(offset, 0, m_page.size());
    // Between the two halves of a CR LF the CR alone has ended the line.
    if (offset > 0 && offset < m_page.size() && m_page[offset - 1] == u'\r' &&
        m_page[offset] == u'\n') {
        const auto next = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset);
        return {int(next - m_lineStarts.cbegin()), 0};
    }
    const auto next = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset);
    const qsizetype line = next - m_lineStarts.cbegin() - 1;
    return {int(line), int(offset - m_lineStarts[std::size_t(line)])};
}

std::optional<HandlerPlace> mapHandlerPlace(QStringView page, QStringView functionName,
                                            PagePlace reported)
{
    // Only a name of at least three characters starting with "on" names a handler attribute;
    // "onClick" gives the event "click".
    if (functionName.size() < 3 || !functionName.startsWith(u"on"))
        return std::nullopt;
    std::optional<HandlerPlace> found;
    // Each tag's end would otherwise be counted from the page's start.
    const PagePlaces places(page);
    for (const Tag& tag : startTags(page)) {
        const PagePlace end = places.at(tag.end);
        // Tags come in page order, so once one ends past the reported place, no later tag can hold
        // it.
        if (reported.line < end.line || (reported.line == end.line && reported.column < end.column))
            break;
        for (const Attribute& attribute : tag.attributes) {
            if (attribute.name.compare(functionName, Qt::CaseInsensitive) != 0)
                continue;
            const int valueLine = reported.line - end.line;
            const int column = valueLine == 0 ? reported.column - end.column : reported.column;
            // The position must fall within the value's own text.
            const QStringView value =
                page.sliced(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
            qsizetype lineStart = 0;
            for (int k = 0; k < valueLine && lineStart >= 0; ++k) {
                const qsizetype lf = value.indexOf(u'\n', lineStart);
                const qsizetype cr = value.indexOf(u'\r', lineStart);
                qsizetype next = lf < 0 ? cr : (cr < 0 ? lf : std::min(lf, cr));
                if (next >= 0 && value[next] == u'\r' && next + 1 < value.size() &&
                    value[next + 1] == u'\n')
                    ++next;
                lineStart = next < 0 ? -1 : next + 1;
            }
            if (lineStart < 0)
                continue;
            qsizetype lineEnd = lineStart;
            while (lineEnd < value.size() && value[lineEnd] != u'\n' && value[lineEnd] != u'\r')
                ++lineEnd;
            // A column past the end of that line of the value cannot lie in it, so the next
            // attribute is tried.
            if (column > lineEnd - lineStart)
                continue;
            const PagePlace start = places.at(attribute.valueStart);
            HandlerPlace place;
            place.place = valueLine == 0 ? PagePlace{start.line, start.column + column}
                                         : PagePlace{start.line + valueLine, column};
            place.attributeLine = places.at(attribute.nameStart).line;
            place.event = functionName.sliced(2).toString().toLower();
            // A later fitting attribute replaces an earlier one, so the last matching tag before
            // the reported place wins.
            found = place;
        }
    }
    return found;
}

std::optional<HandlerPlace> mapHandlerValuePlace(QStringView page, QStringView functionName,
                                                 PagePlace inValue)
{
    if (functionName.size() < 3 || !functionName.startsWith(u"on") || inValue.line < 0 ||
        inValue.column < 0)
        return std::nullopt;
    std::optional<HandlerPlace> found;
    // Here inValue already counts within the value, so any matching attribute on the page could
    // hold it; a place is given only when exactly one does.
    int fitting = 0;
    for (const Tag& tag : startTags(page)) {
        for (const Attribute& attribute : tag.attributes) {
            if (attribute.name.compare(functionName, Qt::CaseInsensitive) != 0)
                continue;
            const QStringView value =
                page.sliced(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
            const PagePlace end = placeAt(value, value.size());
            // end is the place just past the value's text, so its line is the value's last line.
            if (inValue.line > end.line)
                continue;
            // The length of the value's line inValue.line.
            qsizetype lineStart = 0;
            for (int k = 0; k < inValue.line; ++k) {
                qsizetype next = lineStart;
                while (next < value.size() && value[next] != u'\n' && value[next] != u'\r')
                    ++next;
                if (next + 1 < value.size() && value[next] == u'\r' && value[next + 1] == u'\n')
                    ++next;
                lineStart = next + 1;
            }
            qsizetype lineEnd = lineStart;
            while (lineEnd < value.size() && value[lineEnd] != u'\n' && value[lineEnd] != u'\r')
                ++lineEnd;
            if (inValue.column > lineEnd - lineStart)
                continue;
            // placeAt rescans the page from its start for each fitting attribute, where
            // mapHandlerPlace uses a PagePlaces table instead.
            const PagePlace start = placeAt(page, attribute.valueStart);
            HandlerPlace place;
            place.place = inValue.line == 0 ? PagePlace{start.line, start.column + inValue.column}
                                            : PagePlace{start.line + inValue.line, inValue.column};
            place.attributeLine = placeAt(page, attribute.nameStart).line;
            place.event = functionName.sliced(2).toString().toLower();
            found = place;
            ++fitting;
        }
    }
    return fitting == 1 ? found : std::nullopt;
}

std::optional<std::pair<PagePlace, int>> placeOfName(QStringView page, QStringView relativeName)
{
    const QString decoded = QUrl::fromPercentEncoding(relativeName.toUtf8());
    const qsizetype slash = decoded.lastIndexOf(u'/');
    // Three forms are tried in turn: the name as given, the name percent-decoded, and the decoded
    // part after its last '/'. For "img/my%20pic.png" these are "img/my%20pic.png", "img/my
    // pic.png" and "my pic.png". The first one found gives the place and the length of what
    // matched.
    for (const QString& name :
         {relativeName.toString(), decoded, slash < 0 ? QString() : decoded.mid(slash + 1)}) {
        // Without a slash the third form is empty, and any empty form is skipped.
        if (name.isEmpty())
            continue;
        const qsizetype at = page.indexOf(name);
        if (at >= 0)
            return std::make_pair(placeAt(page, at), int(name.size()));
    }
    return std::nullopt;
}

} // namespace vantrel
