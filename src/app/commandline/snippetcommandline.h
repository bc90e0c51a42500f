#pragma once

#include <QByteArray>

#include <optional>

namespace vantrel {

struct FileLocations;

/// @brief vantrel --list: one line a snippet of every source, "SOURCE<TAB>SLOT
/// or FILE<TAB>TITLE", quoted for the terminal; a file's name is quoted from
/// its bytes, so one that is not UTF-8 shows its bytes as \xNN.
/// @return the exit status: 1 when a source could not be read in full
int listSnippets(const FileLocations& locations);

/// @brief vantrel --print: the exact bytes of the one snippet in slot which
/// (1 to 50) or titled which, to standard output; a file is copied a piece at
/// a time, so its size costs no memory.
/// @param which the argument's bytes as given; not UTF-8, they are read as Windows-1252
/// @return the exit status: 1, with a report, for no such snippet or several
int printSnippet(const FileLocations& locations, const QByteArray& which);

/// @brief vantrel --save: the page file (standard input where none is given)
/// as the own snippet titled title, whole or not at all; a title that is
/// taken is refused unless replace.
/// @return the exit status: 1, with a report, where nothing was saved
int saveSnippetFrom(const FileLocations& locations, const QByteArray& title,
                    const std::optional<QByteArray>& file, bool replace);

} // namespace vantrel
