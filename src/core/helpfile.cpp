/*
 * Reads the help file's plain-text markup into numbered topics and turns one topic into HTML.
 * parseHelpFile keeps each body line as written and stops at the first malformed line, returning
 * the topics read so far with the error; loadHelpFile adds the path to that error. helpTopicHtml
 * walks a topic's lines with a pending paragraph and an open-list flag, and inlineHtml escapes
 * text and turns [[N|text]] into topic links.
 */
#include "helpfile.h"

#include "numbertext.h"

#include <QFile>
#include <QRegularExpression>

namespace vantrel {

// Linear search; the first topic with that number, or null.
const HelpTopic* HelpFile::find(int number) const
{
    for (const HelpTopic& topic : topics) {
        if (topic.number == number)
            return &topic;
    }
    return nullptr;
}

HelpFile parseHelpFile(QByteArrayView bytes)
{
    HelpFile help;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    static const QLatin1StringView topicTag("@topic");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Lines split on LF lose a trailing CR, so CR LF files read the same.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Line numbers in errors count from 1.
        const qsizetype lineNumber = i + 1;

        if (line.startsWith(topicTag)) {
            const QString rest = line.mid(topicTag.size());
            // The tag must be followed by a space or tab: "@topic 12 Saving files" gives "12" and
            // "Saving files", while "@topics 3" fails the match and is an error.
            static const QRegularExpression header(QStringLiteral("^[ \\t]+(\\S+)[ \\t]*(.*)$"));
            const auto match = header.match(rest);
            const IntConversion number =
                match.hasMatch() ? textToInt32(match.captured(1).toUtf8()) : IntConversion{};
            if (number.status != IntConversion::Status::Ok) {
                help.error = FileError{ErrorKind::MalformedLine,
                                       {},
                                       lineNumber,
                                       QStringLiteral("A topic line must read \"@topic\", a "
                                                      "number and a title.")};
                return help;
            }
            // Checked against earlier topics, so the second of two "@topic 5" lines is the one
            // reported.
            if (help.find(number.value)) {
                help.error =
                    FileError{ErrorKind::MalformedLine,
                              {},
                              lineNumber,
                              QStringLiteral("Topic %1 is defined twice.").arg(number.value)};
                return help;
            }
            help.topics.append(HelpTopic{number.value, match.captured(2).trimmed(), {}});
            continue;
        }
        // Before any topic only blank and "#" lines are allowed; after it, "#" lines are body
        // text.
        if (help.topics.isEmpty()) {
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            help.error = FileError{ErrorKind::MalformedLine,
                                   {},
                                   lineNumber,
                                   QStringLiteral("Text before the first \"@topic\" line must be a "
                                                  "comment starting with \"#\".")};
            return help;
        }
        // Kept untrimmed: helpTopicHtml needs the leading space that marks a continuation.
        help.topics.last().lines.append(line);
    }
    return help;
}

HelpFile loadHelpFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HelpFile help;
        help.error = openFailure(path, file.errorString());
        return help;
    }
    HelpFile help = parseHelpFile(file.readAll());
    // parseHelpFile leaves the path empty; it is filled in here.
    if (help.error)
        help.error->path = path;
    return help;
}

namespace {

QString inlineHtml(const QString& text)
{
    // "See [[4|Printing]]." becomes See <a href="topic:4">Printing</a>.; the number is digits only
    // and needs no escaping.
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
    // While inList, paragraph is empty and html ends in "</li>\n", so the continuation branch can
    // cut that tail.
    for (const QString& line : topic.lines) {
        if (line.trimmed().isEmpty()) {
            flushParagraph();
            closeList();
        } else if (line.startsWith(QLatin1String("== "))) {
            // A heading ends any paragraph or list before it.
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
            // A plain line closes a list and joins the paragraph with one space; an indented line
            // outside a list lands here too.
            closeList();
            if (!paragraph.isEmpty())
                paragraph += QLatin1Char(' ');
            paragraph += line.trimmed();
        }
    }
    // The last paragraph or list has no blank line after it to close it.
    flushParagraph();
    closeList();
    return html;
}

} // namespace vantrel
