#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

namespace vantrel {

namespace characterreferences {

struct NamedReference
{
    const char* name; ///< "amp;", or "amp" where the ';' may be left out
    char32_t first;
    char32_t second; ///< 0 when the name stands for one character
};

/// The HTML standard's named references, sorted by name (generated).
extern const NamedReference namedReferences[];
extern const std::size_t namedReferenceCount;
/// What a numeric reference to 0x80 + i stands for (generated).
extern const char32_t c1Replacements[32];

} // namespace characterreferences

/// @brief A character reference as a browser reads it in an attribute value.
struct CharacterReference
{
    QString text;     ///< what it stands for
    qsizetype length; ///< how many characters of the value it takes
};

/// @brief The character reference at value[at] (an '&') in an attribute's
/// value, as the HTML tokenizer reads it there; nothing where the '&' is
/// just itself.
std::optional<CharacterReference> attributeCharacterReference(QStringView value, qsizetype at);

} // namespace vantrel
