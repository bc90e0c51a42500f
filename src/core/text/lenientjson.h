#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

/// @brief A JSON value read by readLenientJson, with where it starts.
struct JsonMember;

struct JsonValue
{
    enum class Type
    {
        Null,
        Boolean,
        Number,
        String,
        Array,
        Object,
    };
    Type type = Type::Null;
    QString text; ///< a string's value; a number's or literal's text as written
    std::vector<JsonValue> items;
    /// An object's members in the file's order; a name given twice is kept twice.
    std::vector<JsonMember> members;
    qsizetype line = 0;   ///< from 1
    qsizetype column = 0; ///< from 1, in characters

    /// @brief The first member of the name, or nothing.
    const JsonValue* member(const QString& name) const;
};

/// @brief A named member of an object.
struct JsonMember
{
    QString name;
    JsonValue value;
};

/// @brief Why a JSON text could not be read, and where.
struct JsonError
{
    qsizetype line = 0;   ///< from 1
    qsizetype column = 0; ///< from 1, in characters
    QString message;
};

struct JsonRead
{
    std::optional<JsonValue> value;
    std::optional<JsonError> error; ///< set when value is not
};

/// @brief How deep arrays and objects may nest: a file of brackets alone
/// would otherwise take the stack with it.
inline constexpr int jsonDepthLimit = 64;

/// @brief Reads JSON as code editors read their settings and snippet files:
/// "//" and "/* */" comments and a comma before a closing bracket are
/// allowed, and a byte order mark at the start is skipped. Bytes that are
/// not UTF-8, a raw line break inside a string, nesting deeper than
/// jsonDepthLimit and anything after the value are errors, with their place.
JsonRead readLenientJson(QByteArrayView bytes);

} // namespace vantrel
