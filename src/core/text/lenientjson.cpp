#include "core/text/lenientjson.h"

#include <QStringDecoder>

namespace vantrel {

// Linear search in document order. With duplicate names the first is found, and null is returned
// when none matches.
const JsonValue* JsonValue::member(const QString& name) const
{
    for (const auto& [key, value] : members) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

namespace {

/// A recursive reader over the decoded text; errors unwind by their first.
class Reader
{
public:
    explicit Reader(QStringView text) : m_text(text) {}

    JsonRead read()
    {
        JsonRead result;
        skipSpace();
        JsonValue value;
        if (!m_error && readValue(value, 0)) {
            // Only spaces and comments may follow the top-level value.
            skipSpace();
            if (!m_error && m_at < m_text.size())
                fail(QStringLiteral("unexpected text after the end of the JSON value"));
        }
        if (m_error)
            result.error = m_error;
        else
            result.value = std::move(value);
        return result;
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
    qsizetype m_line = 1;
    qsizetype m_lineStart = 0;
    std::optional<JsonError> m_error;
    qsizetype m_pairOpen = -1; ///< where a string's escaped high surrogate ends

    // Keeps the first error only, and always returns false so callers can write return fail(...).
    // Columns are 1-based and count UTF-16 units from the last line feed.
    bool fail(const QString& message)
    {
        if (!m_error)
            m_error = JsonError{m_line, m_at - m_lineStart + 1, message};
        return false;
    }

    QChar peek() const { return m_at < m_text.size() ? m_text[m_at] : QChar(); }

    // Lines are counted at line feeds only, so a lone carriage return does not start a line. It
    // must not be called at the end of the text.
    void advance()
    {
        if (m_text[m_at] == u'\n') {
            ++m_line;
            m_lineStart = m_at + 1;
        }
        ++m_at;
    }

    void skipSpace()
    {
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                advance();
                continue;
            }
            // A / that does not start a comment is left for the caller to reject.
            if (c != u'/' || m_at + 1 >= m_text.size())
                return;
            if (m_text[m_at + 1] == u'/') {
                while (m_at < m_text.size() && m_text[m_at] != u'\n')
                    advance();
                continue;
            }
            if (m_text[m_at + 1] != u'*')
                return;
            // Captured before the comment is entered, so an unclosed comment is reported where it
            // opens rather than at the end of the file.
            const JsonError start{m_line, m_at - m_lineStart + 1,
                                  QStringLiteral("a comment that is never closed")};
            advance();
            advance();
            while (m_at + 1 < m_text.size() && !(m_text[m_at] == u'*' && m_text[m_at + 1] == u'/'))
                advance();
            if (m_at + 1 >= m_text.size()) {
                // Set directly rather than through fail, which would use the current position.
                // Callers see it by checking m_error.
                if (!m_error)
                    m_error = start; // where it opens, which is what to look for
                return;
            }
            advance();
            advance();
        }
    }

    bool readValue(JsonValue& value, int depth)
    {
        // The position of the value's first character, after any leading space.
        value.line = m_line;
        value.column = m_at - m_lineStart + 1;
        const QChar c = peek();
        if (c == u'{' || c == u'[') {
            // depth counts the containers already open around this value, so at most
            // jsonDepthLimit levels of objects and arrays can nest.
            if (depth >= jsonDepthLimit)
                return fail(QStringLiteral("nested more than %1 levels deep").arg(jsonDepthLimit));
            return c == u'{' ? readObject(value, depth + 1) : readArray(value, depth + 1);
        }
        if (c == u'"') {
            value.type = JsonValue::Type::String;
            return readString(value.text);
        }
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            return readNumber(value);
        for (const auto& [word, type] : {std::pair{QStringView(u"true"), JsonValue::Type::Boolean},
                                         std::pair{QStringView(u"false"), JsonValue::Type::Boolean},
                                         std::pair{QStringView(u"null"), JsonValue::Type::Null}}) {
            // Case-sensitive prefix match: True is rejected, and in trueish the leftover ish is
            // reported by the caller.
            if (m_text.sliced(m_at).startsWith(word)) {
                value.type = type;
                value.text = word.toString();
                for (qsizetype i = 0; i < word.size(); ++i)
                    advance();
                return true;
            }
        }
        if (m_at >= m_text.size())
            return fail(QStringLiteral("the file ends where a value belongs"));
        return fail(QStringLiteral("a value belongs here"));
    }

    bool readNumber(JsonValue& value)
    {
        value.type = JsonValue::Type::Number;
        const qsizetype start = m_at;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (!(c.isDigit() || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
                break;
            advance();
        }
        value.text = m_text.sliced(start, m_at - start).toString();
        bool ok = false;
        value.text.toDouble(&ok);
        if (!ok) {
            m_at = start;
            return fail(QStringLiteral("a malformed number"));
        }
        return true;
    }

    bool readString(QString& out)
    {
        advance(); // the opening quote
        // Each string starts with no pending high surrogate.
        m_pairOpen = -1;
        for (;;) {
            if (m_at >= m_text.size())
                return fail(QStringLiteral("the file ends inside a string"));
            const QChar c = m_text[m_at];
            if (c == u'"') {
                advance();
                return true;
            }
            // Raw line breaks are refused, while other characters, tabs included, are copied as
            // they are.
            if (c == u'\n' || c == u'\r')
                return fail(QStringLiteral("a line break inside a string (write it as \\n)"));
            if (c != u'\\') {
                out += c;
                advance();
                continue;
            }
            advance();
            if (m_at >= m_text.size())
                return fail(QStringLiteral("the file ends inside a string"));
            const QChar e = m_text[m_at];
            static const QString plain = QStringLiteral("\"\\/bfnrt");
            static const QString meant = QStringLiteral("\"\\/\b\f\n\r\t");
            // plain and meant run in parallel: the escape letter's index in plain picks its
            // character in meant, so an escaped n gives a line feed.
            if (const qsizetype which = plain.indexOf(e); which >= 0) {
                out += meant[which];
                advance();
                continue;
            }
            if (e != u'u')
                return fail(QStringLiteral("an unknown escape \\%1 in a string").arg(e));
            advance();
            if (m_at + 4 > m_text.size())
                return fail(QStringLiteral("the file ends inside a \\u escape"));
            bool ok = false;
            const ushort unit = m_text.sliced(m_at, 4).toUShort(&ok, 16);
            if (!ok)
                return fail(QStringLiteral("a \\u escape needs four hexadecimal digits"));
            for (int i = 0; i < 4; ++i)
                advance();
            // Half a character cannot be saved as UTF-8: both halves, or an error.
            if (QChar::isLowSurrogate(unit) != (m_pairOpen == out.size()))
                return fail(QStringLiteral("a \\u escape of half a character"));
            out += QChar(unit);
            if (QChar::isHighSurrogate(unit)) {
                m_pairOpen = out.size();
                if (!m_text.sliced(m_at).startsWith(QStringView(u"\\u")))
                    return fail(QStringLiteral("a \\u escape of half a character"));
            }
        }
    }

    /// After a comma: whether a closing bracket follows (a trailing comma).
    bool closesAfterComma(QChar close)
    {
        // Space and comments may stand between the comma and the bracket. Example: [1,2,] reads as
        // two items.
        skipSpace();
        return peek() == close;
    }

    bool readArray(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::Array;
        advance();
        skipSpace();
        if (peek() == u']') {
            advance();
            return true;
        }
        for (;;) {
            // Catches an unclosed comment that skipSpace recorded without returning false.
            if (m_error)
                return false;
            JsonValue item;
            // [1,,2] fails here, since a comma is not a value.
            if (!readValue(item, depth))
                return false;
            value.items.push_back(std::move(item));
            skipSpace();
            if (peek() == u']') {
                advance();
                return true;
            }
            if (peek() != u',')
                return fail(m_at >= m_text.size() ? QStringLiteral("the file ends inside an array")
                                                  : QStringLiteral("a comma or ] belongs here"));
            advance();
            if (closesAfterComma(u']')) {
                advance();
                return true;
            }
        }
    }

    bool readObject(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::Object;
        advance();
        skipSpace();
        if (peek() == u'}') {
            advance();
            return true;
        }
        for (;;) {
            if (m_error)
                return false;
            // Names must be strings in double quotes; bare or single-quoted names are refused.
            if (peek() != u'"')
                return fail(m_at >= m_text.size()
                                ? QStringLiteral("the file ends inside an object")
                                : QStringLiteral("a name in double quotes belongs here"));
            QString name;
            if (!readString(name))
                return false;
            skipSpace();
            if (peek() != u':')
                return fail(QStringLiteral("a colon belongs here"));
            advance();
            skipSpace();
            JsonValue member;
            if (!readValue(member, depth))
                return false;
            // Members keep their document order, duplicates included.
            value.members.push_back({std::move(name), std::move(member)});
            skipSpace();
            if (peek() == u'}') {
                advance();
                return true;
            }
            if (peek() != u',')
                return fail(m_at >= m_text.size() ? QStringLiteral("the file ends inside an object")
                                                  : QStringLiteral("a comma or } belongs here"));
            advance();
            if (closesAfterComma(u'}')) {
                advance();
                return true;
            }
        }
    }
};

} // namespace

JsonRead readLenientJson(QByteArrayView bytes)
{
    // Drops a UTF-8 byte order mark, which is not part of the JSON text.
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // The place of the first byte that is not UTF-8.
        qsizetype line = 1;
        qsizetype lineStart = 0;
        // The position is searched for only on this failing path, so valid input is decoded just
        // once.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString good = strict.decode(bytes);
        // The first replacement character in the decoded text stands where decoding failed. Lines
        // before it are counted, and the column is given in UTF-16 units of that text.
        const qsizetype bad = good.indexOf(QChar::ReplacementCharacter);
        for (qsizetype i = 0; i < bad; ++i) {
            if (good[i] == u'\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        JsonRead result;
        result.error = JsonError{line, bad - lineStart + 1,
                                 QStringLiteral("the file is not UTF-8, as JSON must be")};
        return result;
    }
    // From here on, errors come from Reader, with positions in the decoded text.
    return Reader(text).read();
}

} // namespace vantrel
