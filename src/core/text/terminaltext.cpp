/*
 * Escapes text for a terminal one code point at a time. The QString overload first joins surrogate
 * pairs; the byte overload decodes UTF-8 itself and turns each byte that does not start a valid
 * sequence into "\xNN". Both hand every code point to append, which keeps it or writes it as an
 * escape according to mustEscape.
 */
#include "core/text/terminaltext.h"

namespace vantrel {

namespace {

bool mustEscape(char32_t c)
{
    // The ranges are C0, DEL with C1, the line and paragraph separators, the bidirectional
    // embeddings and overrides (202A to 202E), the isolates (2066 to 2069), and unpaired
    // surrogates.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xd800 && c <= 0xdfff);
}

void append(QString& out, char32_t c)
{
    if (!mustEscape(c)) {
        out += QString::fromUcs4(&c, 1);
        return;
    }
    if (c < 0x80)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
}

/// The code point of a valid UTF-8 sequence at bytes[i], and its length; 0 when invalid.
int decodeOne(QByteArrayView bytes, qsizetype i, char32_t* c)
{
    const auto byte = [&](qsizetype k) { return uchar(bytes[k]); };
    const uchar lead = byte(i);
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // Lead bytes C0, C1, F5 to FF and lone continuation bytes fall through to the final else and
    // are refused.
    if (lead < 0x80) {
        *c = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the bytes is invalid.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = byte(i + k);
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3f);
    }
    // This refuses overlong forms, values past U+10FFFF, and encoded surrogates. For example, E0
    // 80 80 decodes to 0, below the least of 0x800, and ED A0 80 decodes to D800, a surrogate.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *c = value;
    return length;
}

} // namespace

QString terminalText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Only a high surrogate followed by a low one is joined. A lone surrogate is passed on as
        // its own unit, and mustEscape escapes it.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        append(out, c);
    }
    return out;
}

QString terminalText(QByteArrayView utf8)
{
    QString out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size();) {
        char32_t c = 0;
        const int length = decodeOne(utf8, i, &c);
        // An invalid byte moves on by just one byte, so a valid sequence that starts right after
        // it is still decoded. For example, a lone E9 becomes "\xe9".
        if (length == 0) {
            out += QStringLiteral("\\x%1").arg(uint(uchar(utf8[i])), 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        append(out, c);
        i += length;
    }
    return out;
}

} // namespace vantrel
