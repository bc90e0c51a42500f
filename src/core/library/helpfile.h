#pragma once

#include "core/files/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class FileBytes;

/// @brief One numbered topic of the help file, its body still in the file's markup.
struct HelpTopic
{
    int number = 0;
    QString title;
    QStringList lines;
};

/// @brief The topics of a help file, or the error that stopped reading it.
///
/// Parsing only indexes where each topic starts; a topic's text is decoded when
/// it is asked for, so a large file costs one pass and a little memory per topic.
class HelpFile
{
public:
    std::optional<FileError> error;

    /// @brief The topic numbers in the order the file gives them.
    QList<int> numbers() const;
    bool contains(int number) const { return m_index.contains(number); }
    /// @brief The topic with that number, read from the file's bytes; nothing if there is none.
    std::optional<HelpTopic> topic(int number) const;

private:
    friend HelpFile parseHelpFile(QByteArrayView bytes);
    friend HelpFile loadHelpFile(const QString& path);
    void index(QByteArrayView bytes);

    struct Entry
    {
        qsizetype start; ///< where its "@topic" line begins
        int number;
    };
    QByteArrayView m_bytes;
    QByteArray m_ownBytes;
    std::shared_ptr<const FileBytes> m_file;
    std::vector<Entry> m_entries;
    QHash<int, qsizetype> m_index; ///< topic number to its entry
};

/// @brief Parses a help file.
///
/// A UTF-8 byte-order mark at the start is skipped; a topic that is not valid
/// UTF-8 is read as Windows-1252. Lines end at LF, CR LF or a lone CR. Lines beginning with '#'
/// before the first topic are comments. A line "@topic N Title" opens topic N; its body runs to the
/// next such line. In a body, a blank line separates paragraphs,
/// "== " starts a subheading, "- " a bullet item, and [[N|text]] links to topic N.
HelpFile parseHelpFile(QByteArrayView bytes);

/// @brief Reads and parses the help file at path; errors carry the path.
///
/// Only a regular file is read: a folder, device or pipe gives an error at once.
HelpFile loadHelpFile(const QString& path);

/// @brief A topic as HTML for a text browser; links point to "topic:N", N as written.
QString helpTopicHtml(const HelpTopic& topic);

} // namespace vantrel
