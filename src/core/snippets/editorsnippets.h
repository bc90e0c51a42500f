#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

/// @brief A snippet as code editors keep them in their user-snippet files
/// (an object of entries, each with "prefix", "body", "description" and
/// "scope"), with the text as it is to be inserted.
struct EditorSnippet
{
    QString title; ///< the entry's name
    QString text;  ///< placeholders replaced by their text, escapes undone
    /// Variables the editor would fill in ("TM_FILENAME"), kept as written.
    QStringList variables;
    qsizetype line = 0; ///< the entry's line in the file, from 1
};

/// @brief The largest snippet file read: a larger one is refused unread.
inline constexpr qint64 editorSnippetFileLimit = qint64{100} << 20;

/// @brief Writes the snippets as a user-snippet file, after a comment line
/// that marks it as Vantrel's. Every "$", "}" and "\" is escaped, so the
/// editor inserts each text exactly; the body's lines are its CR LF lines
/// (its LF lines where it has no CR LF, said so in "vantrelLineEnd").
QByteArray editorSnippetsJson(const std::vector<EditorSnippet>& snippets);

/// @brief Whether bytes are a file editorSnippetsJson wrote.
bool isExportedSnippetFile(QByteArrayView bytes);

/// @brief The text an editor inserts for a snippet body: "\$", "\}" and
/// "\\" undone, "${1:label}" and "${1|a,b|}" give their text, "$1" and
/// "${1}" nothing; variables ("$TM_FILENAME", "${CURRENT_YEAR}") are kept as
/// written and their names added to variables.
QString snippetBodyText(QStringView body, QStringList* variables = nullptr);

/// @brief What reading a user-snippet file came to: every entry, or the first
/// error and its place, "LINE:COLUMN: message" (nothing is taken from a
/// file with an error).
struct EditorSnippetRead
{
    std::vector<EditorSnippet> snippets;
    std::optional<QString> error;
};

/// @brief Reads a user-snippet file (JSON with comments and trailing commas):
/// each entry's name is its title, its "body" a string or the lines of its
/// text (joined with CR LF, as Vantrel's snippets are, or with the line end
/// "vantrelLineEnd" names).
EditorSnippetRead readEditorSnippets(QByteArrayView bytes);

} // namespace vantrel
