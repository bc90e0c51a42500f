#pragma once

#include <QString>

namespace vantrel {

struct FileLocations;

/// @brief vantrel --list: one line a snippet of every source, "SOURCE<TAB>SLOT
/// or FILE<TAB>TITLE", quoted for the terminal.
/// @return the exit status: 1 when a source could not be read in full
int listSnippets(const FileLocations& locations);

/// @brief vantrel --print: the exact bytes of the one snippet in slot which
/// (1 to 50) or titled which, to standard output.
/// @return the exit status: 1, with a report, for no such snippet or several
int printSnippet(const FileLocations& locations, const QString& which);

} // namespace vantrel
