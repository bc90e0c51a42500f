#pragma once

#include <QByteArray>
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

/// @brief Runs the page of each slot the library file named fills, as Test
/// would write it, in a private folder, with the engine, printing each finding
/// as "FILE:LINE:COLUMN: slot N: error: ..." (or warning), LINE the file's,
/// and on their own the notes on pages that did not run. The name is the
/// system's bytes, which need not be valid UTF-8, shown quoted.
LibraryPageCheck checkLibraryFilePages(const QByteArray& name, const QString& engine,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote);

} // namespace vantrel
