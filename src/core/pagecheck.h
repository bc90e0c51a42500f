#pragma once

#include <QString>

#include <functional>

namespace vantrel {

/// @brief What running a library's pages came to.
struct LibraryPageCheck
{
    QString notRun; ///< why no page ran; empty when they did
    int errors = 0;
    int warnings = 0;
};

/// @brief Runs the page of each slot the library file at path fills, as Test
/// would write it, in a private folder, with the engine, printing each finding
/// as "FILE:LINE:COLUMN: slot N: error: ..." (or warning), LINE the file's,
/// and on their own the notes on pages that did not run.
LibraryPageCheck checkLibraryFilePages(const QString& path, const QString& engine,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote);

} // namespace vantrel
