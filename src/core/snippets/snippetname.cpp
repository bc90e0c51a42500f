/*
 * Maps a snippet's title to the file name it is saved under and back, offers a title for new text,
 * and recognises a save's temporary files. A title becomes its UTF-8 bytes, with the bytes that
 * need it written as %XX, followed by ".htm". snippetTitle drops ".htm" and decodes the %XX, so a
 * name written here reads back as the same title.
 */
#include "core/snippets/snippetname.h"

#include "core/text/textdecoding.h"

#include <QRegularExpression>

namespace vantrel {

namespace {

constexpr QByteArrayView extension = ".htm";

bool needsEscape(char c, bool first, bool last)
{
    // The cast comes first because a char may be signed. Bytes of a multibyte UTF-8 character
    // (0x80 and up) are then not taken for control characters, and they pass unescaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
        return true;
    // A dot anywhere keeps ".", "..", hidden names and a false extension away;
    // the rest are refused by other systems a synced folder may reach.
    if (QByteArrayView("%/\\.:*?\"<>|").contains(c))
        return true;
    // A leading dash reads as an option to a shell command; outer blanks are
    // lost by many tools.
    return (first && (c == '-' || c == ' ' || c == '~')) || (last && c == ' ');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

SnippetFileName snippetFileName(const QString& title)
{
    if (title.isEmpty())
        return {{}, QStringLiteral("the title is empty")};
    const QByteArray utf8 = title.toUtf8();
    QByteArray name;
    name.reserve(utf8.size() + extension.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // first and last refer to bytes of the UTF-8, so "-x" becomes "%2Dx.htm" and a trailing
        // blank becomes "%20".
        if (needsEscape(c, i == 0, i == utf8.size() - 1)) {
            static constexpr char digits[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            name.append('%').append(digits[byte >> 4]).append(digits[byte & 15]);
        } else {
            name.append(c);
        }
    }
    name.append(extension);
    // The limit is checked after the escapes and the extension are added. A title of 236 ASCII
    // letters gives 240 bytes, one more than fileNameLimit's 239.
    if (name.size() > fileNameLimit)
        return {{},
                QStringLiteral("the title is too long for a file name (%1 bytes with its escapes "
                               "and \".htm\"; at most %2)")
                    .arg(name.size())
                    .arg(fileNameLimit)};
    return {name, {}};
}

QString snippetTitle(QByteArrayView fileName)
{
    QByteArrayView stem = fileName;
    // A name that is exactly ".htm" keeps it, so its title is ".htm" rather than empty.
    if (stem.size() > extension.size() && stem.endsWith(extension))
        stem.chop(extension.size());
    QByteArray bytes;
    bytes.reserve(stem.size());
    for (qsizetype i = 0; i < stem.size(); ++i) {
        // A "%" not followed by two hex digits is kept as it is, so "50%.htm" shows as "50%".
        if (stem[i] == '%' && i + 2 < stem.size() && hexValue(stem[i + 1]) >= 0 &&
            hexValue(stem[i + 2]) >= 0) {
            bytes.append(char(hexValue(stem[i + 1]) * 16 + hexValue(stem[i + 2])));
            i += 2;
        } else {
            bytes.append(stem[i]);
        }
    }
    return decodeFileText(bytes);
}

QString suggestedSnippetTitle(const QString& text)
{
    constexpr qsizetype longest = 80;
    // Only the start is searched: a page's title sits near its top.
    const QString start = text.left(64 * 1024);
    static const QRegularExpression titleElement(
        QStringLiteral("<title\\b[^>]*>(.*?)</title\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // captured(1) is empty when there is no <title> element or it holds only blanks. The lazy .*?
    // stops at the first closing tag.
    QString title = titleElement.match(start).captured(1).simplified();
    if (title.isEmpty()) {
        static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
        // The fallback splits on CR, LF and the Unicode line and paragraph separators.
        for (const QString& line : start.split(lineBreak)) {
            title = line.simplified();
            if (!title.isEmpty())
                break;
        }
    }
    return title.left(longest);
}

bool isSaveTemporaryName(QByteArrayView fileName)
{
    // As savefile names them: ".NAME.vantrel-" and six letters or digits.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.vantrel-[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 maps each byte to one character, so any name can be tested, whatever its encoding.
    return pattern.match(QString::fromLatin1(fileName)).hasMatch();
}

} // namespace vantrel
