/*
 * Decodes the character reference that starts at an '&' in an attribute value, as the HTML
 * tokenizer does. After "&#", numericReference reads decimal or hex digits and maps zero,
 * surrogate, out-of-range and C1 values. Otherwise the longest name found by binary search in the
 * sorted generated table wins, unless the attribute rule keeps the text as written.
 */
#include "core/scripts/characterreferences.h"

#include <algorithm>

namespace vantrel {

namespace {

bool isAsciiAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

std::optional<CharacterReference> numericReference(QStringView value, qsizetype at)
{
    const qsizetype n = value.size();
    qsizetype p = at + 2; // past "&#"
    const bool hex = p < n && (value[p] == u'x' || value[p] == u'X');
    if (hex)
        ++p;
    const qsizetype digits = p;
    char32_t code = 0;
    for (; p < n; ++p) {
        const char16_t c = value[p].toLower().unicode();
        const int digit = (c >= u'0' && c <= u'9')          ? c - u'0'
                          : (hex && c >= u'a' && c <= u'f') ? c - u'a' + 10
                                                            : -1;
        if (digit < 0)
            break;
        // Clamping at 0x110000 keeps a long run of digits from overflowing, and any clamped value
        // fails the range test below and becomes U+FFFD.
        code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(digit), 0x110000);
    }
    if (p == digits)
        return std::nullopt; // "&#" or "&#x" without digits is text
    if (p < n && value[p] == u';')
        ++p;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    else if (code >= 0x80 && code <= 0x9F)
        code = characterreferences::c1Replacements[code - 0x80];
    // The length counts "&#", any "x", the digits and a ';' if present: "&#65;" gives "A" with
    // length 5.
    return CharacterReference{QString::fromUcs4(&code, 1), p - at};
}

const characterreferences::NamedReference* findName(QStringView name)
{
    using characterreferences::NamedReference;
    const NamedReference* begin = characterreferences::namedReferences;
    const NamedReference* end = begin + characterreferences::namedReferenceCount;
    const NamedReference* found =
        std::lower_bound(begin, end, name, [](const NamedReference& entry, QStringView key) {
            // This tests entry < key, so the table must be sorted in the order that
            // QStringView::compare gives.
            return key.compare(QLatin1String(entry.name)) > 0;
        });
    return found != end && name == QLatin1String(found->name) ? found : nullptr;
}

} // namespace

std::optional<CharacterReference> attributeCharacterReference(QStringView value, qsizetype at)
{
    const qsizetype n = value.size();
    if (at + 1 < n && value[at + 1] == u'#')
        return numericReference(value, at);

    // The longest name in the table that the text starts with.
    constexpr qsizetype longestName = 32;
    qsizetype run = at + 1;
    while (run < n && run - at - 1 < longestName && isAsciiAlphanumeric(value[run]))
        ++run;
    if (run < n && value[run] == u';')
        ++run;
    // Tries the longest candidate first, ';' included, then shorter ones down to one character.
    // For "&amp;x" the run is "amp;", which matches at once with length 5. A match rejected by the
    // rule below ends the search without trying shorter names.
    for (qsizetype end = run; end > at + 1; --end) {
        const auto* entry = findName(value.sliced(at + 1, end - at - 1));
        if (!entry)
            continue;
        // In an attribute, a name without its ';' right before a letter, a
        // digit or '=' is kept as written (so "?a=1&copy=2" stays a URL).
        if (value[end - 1] != u';' && end < n &&
            (isAsciiAlphanumeric(value[end]) || value[end] == u'='))
            return std::nullopt;
        QString text = QString::fromUcs4(&entry->first, 1);
        if (entry->second != 0)
            text += QString::fromUcs4(&entry->second, 1);
        return CharacterReference{text, end - at};
    }
    return std::nullopt;
}

} // namespace vantrel
