/*
 * Parses a help file of numbered topics into an index of byte offsets, and renders one topic as
 * HTML. index walks the bytes once with HelpLines and records each "@topic" line's start offset in
 * m_entries and that entry's position in m_index. topic() later slices the bytes between one
 * entry's start and the next, decodes them and splits off the title. m_bytes only views storage
 * held in m_ownBytes or the shared file buffer, so that storage must be set before index runs.
 * helpTopicHtml turns a topic's lines into headings, paragraphs, bullet lists and links.
 */
#include "core/library/helpfile.h"

#include "core/files/filebytes.h"
#include "core/files/regularfile.h"
#include "core/library/slotnumber.h"
#include "core/text/textdecoding.h"

#include <QRegularExpression>

#include <new>

namespace vantrel {

namespace {

constexpr QByteArrayView topicTag("@topic");
constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");

/// Walks the lines of a help file; a line ends at LF, CR LF or a lone CR.
class HelpLines
{
public:
    explicit HelpLines(QByteArrayView bytes, qsizetype from = 0) : m_bytes(bytes), m_pos(from) {}

    qsizetype position() const { return m_pos; }

    // Returns the next line without its terminator and moves past it. For "a\r\nb" the first call
    // gives "a" and leaves the position at 3, and the second gives "b". A terminator at the very
    // end starts no further line, so "a\n" gives one line and then false.
    bool next(QByteArrayView& line)
    {
        const qsizetype size = m_bytes.size();
        if (m_pos >= size)
            return false;
        const char* data = m_bytes.data();
        qsizetype stop = m_pos;
        while (stop < size && data[stop] != '\n' && data[stop] != '\r')
            ++stop;
        line = m_bytes.sliced(m_pos, stop - m_pos);
        m_pos = stop;
        if (m_pos < size) {
            // CR followed by LF counts as one terminator; a lone CR or LF is passed by the single
            // step below.
            if (data[m_pos] == '\r' && m_pos + 1 < size && data[m_pos + 1] == '\n')
                ++m_pos;
            ++m_pos;
        }
        return true;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(char c)
{
    return isBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// The number and title of an "@topic" line, or nothing when it does not have them.
struct TopicHeader
{
    IntConversion number;
    QByteArrayView title;
};

// Expects a line that starts with "@topic". For "@topic 12  Saving files" the rest is " 12  Saving
// files": the blank is skipped, "12" is the number token and the title is "Saving files". With no
// blank right after the tag, or no token, the header is returned empty.
TopicHeader parseTopicHeader(QByteArrayView line)
{
    QByteArrayView rest = line.sliced(topicTag.size());
    qsizetype pos = 0;
    while (pos < rest.size() && isBlank(rest[pos]))
        ++pos;
    // Rejects "@topic12", where the tag runs straight into the number.
    if (pos == 0)
        return {};
    const qsizetype tokenStart = pos;
    while (pos < rest.size() && !isSpace(rest[pos]))
        ++pos;
    if (pos == tokenStart)
        return {};
    const QByteArrayView token = rest.sliced(tokenStart, pos - tokenStart);
    while (pos < rest.size() && isBlank(rest[pos]))
        ++pos;
    return {textToInt32(token), rest.sliced(pos)};
}

FileError malformed(qsizetype line, const QString& cause)
{
    return FileError{ErrorKind::MalformedLine, {}, line, cause};
}

} // namespace

QList<int> HelpFile::numbers() const
{
    QList<int> numbers;
    numbers.reserve(qsizetype(m_entries.size()));
    for (const Entry& entry : m_entries)
        numbers.append(entry.number);
    return numbers;
}

std::optional<HelpTopic> HelpFile::topic(int number) const
{
    const auto found = m_index.constFind(number);
    if (found == m_index.cend())
        return std::nullopt;
    const auto at = std::size_t(*found);
    // A topic runs to the next entry's start or to the end of the bytes; with entries at 10 and
    // 50, entry 0 covers bytes 10 to 49.
    const qsizetype end = at + 1 < m_entries.size() ? m_entries[at + 1].start : m_bytes.size();
    const QByteArrayView text = m_bytes.sliced(m_entries[at].start, end - m_entries[at].start);

    // Decided per topic, as the library decides per snippet: a topic is read
    // only when shown, and a file written in the single-byte code page is
    // never valid UTF-8 where it uses anything beyond ASCII.
    const bool utf8 = text.isValidUtf8();
    const auto decode = [utf8](QByteArrayView bytes) {
        return utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
    };
    HelpLines lines(text);
    QByteArrayView line;
    // The first line is the "@topic" line itself, so only its title is kept; every later line
    // becomes a body line.
    lines.next(line);
    HelpTopic topic{number, decode(parseTopicHeader(line).title).trimmed(), {}};
    while (lines.next(line))
        topic.lines.append(decode(line));
    return topic;
}

void HelpFile::index(QByteArrayView bytes)
{
    m_bytes = bytes;
    // Editors on other systems put a byte-order mark before the text.
    const qsizetype first = bytes.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    HelpLines lines(bytes, first);
    QByteArrayView line;
    qsizetype lineNumber = 0;
    // start is set to the reader's position after each line, so it holds the offset where the
    // current line begins, which is what an entry records.
    for (qsizetype start = first; lines.next(line); start = lines.position()) {
        ++lineNumber;
        if (line.startsWith(topicTag)) {
            const TopicHeader header = parseTopicHeader(line);
            if (header.number.status != IntConversion::Status::Ok) {
                error = malformed(lineNumber, QStringLiteral("A topic line must read \"@topic\", "
                                                             "a number and a title."));
                break;
            }
            const int number = header.number.value;
            if (m_index.contains(number)) {
                error =
                    malformed(lineNumber, QStringLiteral("Topic %1 is defined twice.").arg(number));
                break;
            }
            m_index.insert(number, qsizetype(m_entries.size()));
            m_entries.push_back(Entry{start, number});
            continue;
        }
        // After the first topic every line is body text; before it, only '#' lines and lines that
        // are blank once decoded are accepted.
        if (!m_entries.empty() || line.startsWith('#') || decodeFileText(line).trimmed().isEmpty())
            continue;
        error = malformed(lineNumber, QStringLiteral("Text before the first \"@topic\" line must "
                                                     "be a comment starting with \"#\"."));
        break;
    }
    // On any error the index is emptied, so numbers() is empty and topic() finds no number.
    if (error) {
        m_entries.clear();
        m_index.clear();
    }
}

HelpFile parseHelpFile(QByteArrayView bytes)
{
    HelpFile help;
    // The copy is stored first so that m_bytes views storage the HelpFile itself owns.
    help.m_ownBytes = bytes.toByteArray();
    help.index(help.m_ownBytes);
    return help;
}

HelpFile loadHelpFile(const QString& path)
{
    HelpFile help;
    RegularFileBytes read = readRegularFile(path);
    if (read.error) {
        help.error = std::move(read.error);
        return help;
    }
    try {
        help.m_file = std::move(read.content);
        help.index(help.m_file->bytes());
    } catch (const std::bad_alloc&) {
        // Drops the partly built index and the file buffer before reporting the failure.
        help = HelpFile{};
        help.error = outOfMemory(path);
        return help;
    }
    if (help.error)
        help.error->path = path;
    return help;
}

namespace {

// Escapes the text around each [[N|text]] link and turns the link into an anchor. N matches digits
// only, so it goes into the href unescaped. "See [[4|Saving]]." gives escaped "See ", an anchor to
// "topic:4" with text "Saving", then ".".
QString inlineHtml(const QString& text)
{
    static const QRegularExpression link(QStringLiteral("\\[\\[(\\d+)\\|([^\\]]*)\\]\\]"));
    QString out;
    qsizetype from = 0;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(from, match.capturedStart() - from).toHtmlEscaped();
        out += QStringLiteral("<a href=\"topic:%1\">%2</a>")
                   .arg(match.captured(1), match.captured(2).toHtmlEscaped());
        from = match.capturedEnd();
    }
    out += text.mid(from).toHtmlEscaped();
    return out;
}

} // namespace

// Works line by line with two pieces of state. paragraph collects plain lines joined by single
// spaces until a blank line, heading, bullet or the end flushes it. inList tracks an open list so
// it is closed exactly once. While inList is set, the last text appended is always a closed list
// item, which the continuation branch relies on.
QString helpTopicHtml(const HelpTopic& topic)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(topic.title.toHtmlEscaped());
    QString paragraph;
    bool inList = false;
    auto flushParagraph = [&] {
        if (!paragraph.isEmpty())
            html += QStringLiteral("<p>") + inlineHtml(paragraph) + QStringLiteral("</p>\n");
        paragraph.clear();
    };
    auto closeList = [&] {
        if (inList)
            html += QStringLiteral("</ul>\n");
        inList = false;
    };
    for (const QString& line : topic.lines) {
        if (line.trimmed().isEmpty()) {
            flushParagraph();
            closeList();
        } else if (line.startsWith(QLatin1String("== "))) {
            flushParagraph();
            closeList();
            html += QStringLiteral("<h3>") + inlineHtml(line.mid(3).trimmed()) +
                    QStringLiteral("</h3>\n");
        } else if (line.startsWith(QLatin1String("- "))) {
            flushParagraph();
            if (!inList)
                html += QStringLiteral("<ul>\n");
            inList = true;
            html += QStringLiteral("<li>") + inlineHtml(line.mid(2).trimmed()) +
                    QStringLiteral("</li>\n");
        } else if (inList && line.startsWith(QLatin1Char(' '))) {
            // An indented line continues the bullet item above it.
            html.chop(6); // "</li>\n"
            html += QLatin1Char(' ') + inlineHtml(line.trimmed()) + QStringLiteral("</li>\n");
        } else {
            // A plain line closes any open list before it joins the paragraph.
            closeList();
            if (!paragraph.isEmpty())
                paragraph += QLatin1Char(' ');
            paragraph += line.trimmed();
        }
    }
    flushParagraph();
    closeList();
    return html;
}

} // namespace vantrel
