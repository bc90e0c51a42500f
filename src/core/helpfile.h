#pragma once

#include "errors.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

/// @brief One numbered topic of the help file, its body still in the file's markup.
struct HelpTopic
{
    int number = 0;
    QString title;
    QStringList lines;
};

/// @brief The topics of a help file, or the error that stopped reading it.
struct HelpFile
{
    QList<HelpTopic> topics;
    std::optional<FileError> error;

    const HelpTopic* find(int number) const;
};

/// @brief Parses a help file.
///
/// Lines beginning with '#' before the first topic are comments. A line
/// "@topic N Title" opens topic N; its body runs to the next such line.
/// In a body, a blank line separates paragraphs, "== " starts a subheading,
/// "- " a bullet item, and [[N|text]] links to topic N.
HelpFile parseHelpFile(QByteArrayView bytes);

/// @brief Reads and parses the help file at path; errors carry the path.
HelpFile loadHelpFile(const QString& path);

/// @brief A topic as HTML for a text browser; links point to "topic:N".
QString helpTopicHtml(const HelpTopic& topic);

} // namespace vantrel
