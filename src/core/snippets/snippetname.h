#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief The file name a user's snippet of a title is kept under, or why there is none.
struct SnippetFileName
{
    QByteArray name; ///< the name's bytes; empty when problem is set
    QString problem;
};

/// @brief The longest snippet file name, in bytes: the system takes 255, and
/// a save first writes to ".NAME.vantrel-XXXXXX" beside it.
inline constexpr qsizetype fileNameLimit = 255 - 16;

/// @brief The file name for a snippet's title: its UTF-8 with "%XX" in place
/// of the bytes a name cannot hold or that would mislead (slash, dot,
/// control characters, "%", a leading "-" or blank, characters other systems
/// refuse), then ".htm".
///
/// Every title that fits comes back from its name as typed; an empty title or
/// one whose name would exceed the system's limit is refused with a reason.
SnippetFileName snippetFileName(const QString& title);

/// @brief The title a file in the snippet folder shows: the name without
/// ".htm", "%XX" decoded; a name that is not UTF-8 is read as Windows-1252.
QString snippetTitle(QByteArrayView fileName);

/// @brief The title a new snippet is offered: the page's <title>, else its
/// first line that is not blank; at most 80 characters.
QString suggestedSnippetTitle(const QString& text);

/// @brief Whether the name is one of the temporary files a save makes.
bool isSaveTemporaryName(QByteArrayView fileName);

} // namespace vantrel
