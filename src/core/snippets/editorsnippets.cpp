/*
 * Converts between Vantrel's snippets and the editor's snippet JSON. editorSnippetsJson writes
 * each snippet under a marker line as an object with a prefix, body lines, a description and the
 * html scope. It escapes the body so that nothing in it reads as a placeholder. readEditorSnippets
 * goes the other way: it parses with the lenient JSON reader, joins the body lines and turns the
 * snippet syntax back into plain text with BodyReader. BodyReader first pairs every ${ with its
 * closing brace; read then walks the body, resolving tab stops, placeholders and variables and
 * noting the variables' names.
 */
#include "core/snippets/editorsnippets.h"

#include "core/text/lenientjson.h"

#include <QHash>
#include <QScopeGuard>

#include <vector>

namespace vantrel {

namespace {

constexpr QLatin1StringView marker{"// Vantrel's snippets, written by vantrel --export-snippets"};

QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Controls, and the separators some readers take for line ends.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028 ||
                c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

/// The text escaped for the snippet syntax: nothing in it is a placeholder.
QString escapedBody(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A backslash goes before each $, } and \, the three characters BodyReader unescapes, so
        // reading back gives the same text: a$1 is written as a\$1.
        if (c == u'$' || c == u'}' || c == u'\\')
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

/// A trigger word for the title: its letters and digits, lower case, joined by "-".
QString prefixOf(const QString& title)
{
    QString prefix;
    bool gap = false;
    for (const QChar c : title) {
        if (c.isLetterOrNumber()) {
            // A dash goes only between runs of letters or digits, never at either end: "Fade In!"
            // gives fade-in, and a title with neither letters nor digits gives snippet.
            if (gap && !prefix.isEmpty())
                prefix += QLatin1Char('-');
            prefix += c.toLower();
            gap = false;
        } else {
            gap = true;
        }
    }
    return prefix.isEmpty() ? QStringLiteral("snippet") : prefix;
}

bool isNameStart(QChar c)
{
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

/// The snippet syntax's reader: text up to the end, or in a placeholder up
/// to its unescaped "}".
class BodyReader
{
public:
    BodyReader(QStringView body, QStringList* variables) : m_body(body), m_variables(variables)
    {
        // Each "${" and its "}", found in one pass: an unclosed one is text,
        // known without reading on to the end for each.
        std::vector<qsizetype> open;
        for (qsizetype i = 0; i < m_body.size(); ++i) {
            const QChar c = m_body[i];
            if (c == u'\\' && i + 1 < m_body.size() &&
                (m_body[i + 1] == u'$' || m_body[i + 1] == u'}' || m_body[i + 1] == u'\\')) {
                // Escaped characters are stepped over, so \} never closes a placeholder and \$
                // never opens one.
                ++i;
            } else if (c == u'$' && i + 1 < m_body.size() && m_body[i + 1] == u'{') {
                // The stored index is that of the brace, which is where dollar looks its pair up.
                // An inner pair closes before an outer one, and a } with nothing open is plain
                // text.
                open.push_back(++i);
            } else if (c == u'}' && !open.empty()) {
                m_close.insert(open.back(), i);
                open.pop_back();
            }
        }
    }

    // Reads from m_at onward. With inPlaceholder set, it stops after the first unescaped } and
    // sets closed; otherwise it runs to the end of the body. Nested placeholders move m_at through
    // dollar, so every level shares the one position.
    QString read(bool inPlaceholder, bool* closed = nullptr)
    {
        QString out;
        while (m_at < m_body.size()) {
            const QChar c = m_body[m_at];
            if (c == u'\\' && m_at + 1 < m_body.size() &&
                (m_body[m_at + 1] == u'$' || m_body[m_at + 1] == u'}' ||
                 m_body[m_at + 1] == u'\\')) {
                out += m_body[m_at + 1];
                m_at += 2;
                continue;
            }
            if (inPlaceholder && c == u'}') {
                ++m_at;
                if (closed)
                    *closed = true;
                return out;
            }
            if (c == u'$') {
                out += dollar();
                continue;
            }
            out += c;
            ++m_at;
        }
        return out;
    }

private:
    QStringView m_body;
    QStringList* m_variables;
    qsizetype m_at = 0;
    int m_depth = 0;
    QHash<qsizetype, qsizetype> m_close; ///< from a "${"'s brace to its "}"

    void noteVariable(const QString& name)
    {
        if (m_variables && !m_variables->contains(name))
            *m_variables += name;
    }

    qsizetype digitsFrom(qsizetype at) const
    {
        qsizetype end = at;
        // Only ASCII digits count, because isDigit alone also accepts the digits of other scripts.
        while (end < m_body.size() && m_body[end].isDigit() && m_body[end].unicode() < 0x80)
            ++end;
        return end;
    }

    /// At a "$": what it stands for.
    QString dollar()
    {
        const qsizetype start = m_at;
        ++m_at;
        if (m_at >= m_body.size())
            return QStringLiteral("$");
        // $1 is a tab stop and reads as nothing.
        if (const qsizetype end = digitsFrom(m_at); end > m_at) {
            m_at = end; // a tab stop
            return {};
        }
        if (isNameStart(m_body[m_at])) {
            qsizetype end = m_at;
            while (end < m_body.size() && isNameChar(m_body[end]))
                ++end;
            // A plain variable such as $TM_FILENAME is kept as written, and its name is noted only
            // once.
            noteVariable(m_body.sliced(m_at, end - m_at).toString());
            m_at = end;
            return m_body.sliced(start, end - start).toString();
        }
        // Placeholders nest; a text of nothing else must not take the stack.
        const qsizetype close = m_body[m_at] == u'{' ? m_close.value(m_at, -1) : -1;
        // Without a paired brace, or past 64 levels of nesting, the $ stays literal, and the rest
        // is read as text.
        if (close < 0 || m_depth >= 64)
            return QStringLiteral("$");
        ++m_at;
        ++m_depth;
        // The guard lowers the depth again on every return below.
        const auto leave = qScopeGuard([this] { --m_depth; });
        const qsizetype inner = m_at;
        if (const qsizetype end = digitsFrom(inner); end > inner) {
            m_at = end;
            // ${2} is a bare tab stop and reads as nothing.
            if (m_at < m_body.size() && m_body[m_at] == u'}') {
                ++m_at;
                return {};
            }
            if (m_at < m_body.size() && m_body[m_at] == u':') {
                ++m_at;
                bool closed = false;
                // ${1:label} reads as its label, which is itself read with nesting, so ${1:a
                // ${2:b}} gives "a b".
                const QString label = read(true, &closed);
                if (closed)
                    return label;
            }
            // ${1|one,two|} reads as its first choice, one. The bars must sit right after the
            // number and right before the paired brace, with the choices between them.
            if (m_at < m_body.size() && m_body[m_at] == u'|' && m_body[close - 1] == u'|' &&
                close - 1 > m_at) {
                const QString choices = m_body.sliced(m_at + 1, close - m_at - 2).toString();
                m_at = close + 1;
                return choices.section(QLatin1Char(','), 0, 0);
            }
        } else if (inner < m_body.size() && isNameStart(m_body[inner])) {
            // A variable, with a default or a transform: kept whole as written.
            qsizetype nameEnd = inner;
            while (nameEnd < m_body.size() && isNameChar(m_body[nameEnd]))
                ++nameEnd;
            noteVariable(m_body.sliced(inner, nameEnd - inner).toString());
            // ${name:default} and transforms are kept whole up to the paired brace, and the name
            // is noted.
            m_at = close + 1;
            return m_body.sliced(start, m_at - start).toString();
        }
        // Not a placeholder after all: the editor inserts it as it is.
        m_at = start + 1;
        return QStringLiteral("$");
    }
};

} // namespace

QByteArray editorSnippetsJson(const std::vector<EditorSnippet>& snippets)
{
    QString out = marker + QStringLiteral("\n{\n");
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        const EditorSnippet& snippet = snippets[i];
        // A snippet is written with CR LF line ends when it holds any CR LF or no line break at
        // all. Only text whose breaks are all LF is split at LF, and it is marked with
        // vantrelLineEnd so that reading rejoins it with LF.
        const bool crlf = snippet.text.contains(QLatin1String("\r\n")) ||
                          !snippet.text.contains(QLatin1Char('\n'));
        const QStringList lines =
            snippet.text.split(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
        out += QStringLiteral("  %1: {\n    \"prefix\": %2,\n    \"body\": [\n")
                   .arg(jsonString(snippet.title), jsonString(prefixOf(snippet.title)));
        // Each line is escaped for the snippet syntax and then for JSON, and every line but the
        // last ends with a comma.
        for (qsizetype n = 0; n < lines.size(); ++n)
            out += QStringLiteral("      ") + jsonString(escapedBody(lines[n])) +
                   (n + 1 < lines.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        out += QStringLiteral("    ],\n    \"description\": %1,\n    \"scope\": \"html\"")
                   .arg(jsonString(snippet.title));
        if (!crlf)
            out += QStringLiteral(",\n    \"vantrelLineEnd\": \"\\n\"");
        out += i + 1 < snippets.size() ? QStringLiteral("\n  },\n") : QStringLiteral("\n  }\n");
    }
    out += QStringLiteral("}\n");
    return out.toUtf8();
}

bool isExportedSnippetFile(QByteArrayView bytes)
{
    // Only a file that begins with the exact marker bytes counts as one this code exported.
    return bytes.startsWith(QByteArrayView(marker.data(), marker.size()));
}

QString snippetBodyText(QStringView body, QStringList* variables)
{
    return BodyReader(body, variables).read(false);
}

EditorSnippetRead readEditorSnippets(QByteArrayView bytes)
{
    EditorSnippetRead result;
    const JsonRead json = readLenientJson(bytes);
    const auto place = [](qsizetype line, qsizetype column, const QString& message) {
        return QStringLiteral("%1:%2: %3").arg(line).arg(column).arg(message);
    };
    // Every error is given as line:column: message.
    if (json.error) {
        result.error = place(json.error->line, json.error->column, json.error->message);
        return result;
    }
    const JsonValue& top = *json.value;
    if (top.type != JsonValue::Type::Object) {
        result.error = place(top.line, top.column,
                             QStringLiteral("a snippet file is an object of named snippets"));
        return result;
    }
    for (const JsonMember& member : top.members) {
        // Named, not bound: a lambda may not capture a structured binding everywhere.
        const QString& name = member.name;
        const JsonValue& entry = member.value;
        const auto bad = [&](const QString& why) {
            result.error = place(entry.line, entry.column,
                                 QStringLiteral("the snippet \"%1\" %2").arg(name, why));
            // A bad snippet also clears those already read, so an error always comes with no
            // snippets.
            result.snippets.clear();
        };
        if (entry.type != JsonValue::Type::Object) {
            bad(QStringLiteral("is not an object with a \"body\""));
            return result;
        }
        const JsonValue* body = entry.member(QStringLiteral("body"));
        if (!body) {
            bad(QStringLiteral("has no \"body\""));
            return result;
        }
        QString joined;
        // A body may be one string or an array of lines. The array is joined with CR LF unless
        // vantrelLineEnd is exactly a single LF.
        if (body->type == JsonValue::Type::String) {
            joined = body->text;
        } else if (body->type == JsonValue::Type::Array) {
            const JsonValue* lineEnd = entry.member(QStringLiteral("vantrelLineEnd"));
            const QString separator =
                lineEnd && lineEnd->type == JsonValue::Type::String && lineEnd->text == u"\n"
                    ? QStringLiteral("\n")
                    : QStringLiteral("\r\n");
            QStringList lines;
            for (const JsonValue& line : body->items) {
                if (line.type != JsonValue::Type::String) {
                    bad(QStringLiteral("has a body line that is not a string (line %1)")
                            .arg(line.line));
                    return result;
                }
                lines += line.text;
            }
            joined = lines.join(separator);
        } else {
            bad(QStringLiteral("has a \"body\" that is neither a string nor a list of lines"));
            return result;
        }
        EditorSnippet snippet;
        snippet.title = name;
        snippet.line = entry.line;
        // The joined body is turned back into plain text, and its variable names are gathered into
        // the snippet.
        snippet.text = snippetBodyText(joined, &snippet.variables);
        result.snippets.push_back(std::move(snippet));
    }
    return result;
}

} // namespace vantrel
