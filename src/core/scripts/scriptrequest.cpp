#include "core/scripts/scriptrequest.h"

#include "core/files/filebytes.h"

#include <cstring>
#include <limits>
#include <new>

namespace vantrel {

namespace {

const char* kindName(ScriptKind kind)
{
    switch (kind) {
    case ScriptKind::Classic:
        return "classic";
    case ScriptKind::Module:
        return "module";
    case ScriptKind::Function:
        return "function";
    case ScriptKind::Json:
        return "json";
    }
    return "classic";
}

const char* const pieceStart = "{\"kind\":\"";
const char* const pieceText = "\",\"text\":\"";
const char* const pieceEnd = "\"}";

char* append(char* out, const char* text)
{
    const std::size_t size = std::strlen(text);
    std::memcpy(out, text, size);
    return out + size;
}

/// The bytes of text inside a JSON string's quotes, as writeJsonString writes it.
qsizetype jsonStringSize(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'"' || c == u'\\' || c == u'\b' || c == u'\f' || c == u'\n' || c == u'\r' ||
            c == u'\t')
            size += 2;
        else if (c < 0x20)
            size += 6;
        else if (c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                 QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else if (QChar::isSurrogate(c))
            size += 6;
        else
            size += 3;
    }
    return size;
}

/// Writes text as the inside of a JSON string in UTF-8. A lone surrogate is
/// written as its escape, so node reads the very text the editor holds.
char* writeJsonString(char* out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    const auto escape = [&](char16_t c) {
        *out++ = '\\';
        *out++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4)
            *out++ = hex[(c >> shift) & 0xf];
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* shortEscape = nullptr;
        switch (c) {
        case u'"':
            shortEscape = "\\\"";
            break;
        case u'\\':
            shortEscape = "\\\\";
            break;
        case u'\b':
            shortEscape = "\\b";
            break;
        case u'\f':
            shortEscape = "\\f";
            break;
        case u'\n':
            shortEscape = "\\n";
            break;
        case u'\r':
            shortEscape = "\\r";
            break;
        case u'\t':
            shortEscape = "\\t";
            break;
        default:
            break;
        }
        if (shortEscape) {
            out = append(out, shortEscape);
        } else if (c < 0x20) {
            escape(c);
        } else if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
            *out++ = char(0xf0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3f));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            escape(c);
        } else {
            *out++ = char(0xe0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

} // namespace

QByteArray encodeScriptPieces(const std::vector<ScriptPiece>& pieces)
{
    // Written by hand into one buffer of the exact size: a document model of
    // the pieces would hold the text twice more, and escaping can make it six
    // times as long (a control character), so the size is known, and asked
    // of the system, before anything is written.
    qsizetype size = 2; // []
    for (const ScriptPiece& piece : pieces) {
        const qsizetype text = jsonStringSize(piece.text);
        const qsizetype frame =
            qsizetype(std::strlen(pieceStart) + std::strlen(kindName(piece.kind)) +
                      std::strlen(pieceText) + std::strlen(pieceEnd)) +
            1; // the comma
        if (text < 0 || size > std::numeric_limits<qsizetype>::max() / 2 - text - frame)
            throw std::bad_alloc();
        size += text + frame;
    }
    if (!addressSpaceFor(size))
        throw std::bad_alloc();
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    *out++ = '[';
    for (const ScriptPiece& piece : pieces) {
        if (out != bytes.data() + 1)
            *out++ = ',';
        out = append(out, pieceStart);
        out = append(out, kindName(piece.kind));
        out = append(out, pieceText);
        out = writeJsonString(out, piece.text);
        out = append(out, pieceEnd);
    }
    *out++ = ']';
    bytes.truncate(out - bytes.data()); // the first piece has no comma
    return bytes;
}

} // namespace vantrel
