#pragma once

#include "app/commandline/options.h"

namespace vantrel {

struct FileLocations;

/// @brief vantrel --export-snippets json|folder: the own snippets (with all,
/// the library's and the collection's too) as a code editor's user-snippet
/// file, to a file or standard output, or as one page file each in a folder.
/// A file there already is replaced only where Vantrel wrote it or replace
/// was asked; each file is replaced whole or not at all.
/// @return the exit status: 1, with a report, where something was not written
int exportSnippets(const FileLocations& locations, const CommandLineRequest& request);

/// @brief vantrel --import-snippets FILE: each entry of a user-snippet file
/// saved as an own snippet, one line an entry saying what came of it. A
/// file that cannot be read in full, or one entry that cannot be saved under
/// its title, changes nothing.
/// @return the exit status: 1 where the file was refused or a save failed
int importSnippets(const FileLocations& locations, const CommandLineRequest& request);

} // namespace vantrel
