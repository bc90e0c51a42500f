#pragma once

#include "engines/node/scriptengine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace vantrel {

/// @brief The body of a slot as the loader fills it, and where it is in the file.
struct SlotBody
{
    int slot = 0;
    qsizetype firstLine = 0; ///< the file's line of the body's first line, from 1
    QByteArrayView bytes;
};

/// @brief Every slot a library's well-formed records fill, the last record for
/// a slot winning, in slot order; records the loader would stop at are left out.
std::vector<SlotBody> librarySlotBodies(QByteArrayView bytes);

/// @brief A script's syntax error, placed in the library file.
struct ScriptFault
{
    int slot = 0;
    qsizetype line = 0;   ///< from 1
    qsizetype column = 0; ///< from 1; 0 where the engine gave none
    QString message;      ///< the engine's: "SyntaxError: ..."
};

/// @brief Where an error the engine found lies in the page the piece came from;
/// its line's start where the engine gave no column.
qsizetype pageOffsetOf(const ScriptPiece& piece, const ScriptError& error);

/// @brief A slot whose check was abandoned, and why.
struct UnfinishedSlot
{
    int slot = 0;
    QString reason; ///< "the check took longer than 2 s"
};

/// @brief What checking a library's scripts came to.
struct LibraryScriptCheck
{
    QString notChecked;                     ///< why no script was checked; empty when they were
    std::vector<UnfinishedSlot> unfinished; ///< slots whose check was abandoned
    int errors = 0;
};

/// @brief Checks the scripts of every slot the library fills, in slot order,
/// passing each error to sink as it is found.
LibraryScriptCheck checkLibraryScripts(QByteArrayView bytes, ScriptEngine& engine,
                                       const std::function<void(const ScriptFault&)>& sink);

/// @brief "FILE:LINE:COLUMN: slot N: error: message" (a page's, slot 0, without
/// "slot N: "), with control characters shown
/// as \xNN so a terminal shows them rather than obeying them.
QString scriptFaultLine(const QString& path, const ScriptFault& fault);

/// @brief What the script stage of a library's check came to.
struct ScriptStage
{
    int errors = 0;          ///< syntax errors found
    bool checkedAll = false; ///< every slot's scripts were checked
    /// The slot and the file's line of each, so that a later stage does not
    /// report them again.
    std::set<std::pair<int, int>> places;
    bool outOfMemory = false;
};

/// @brief Checks the scripts of the library file named by the system's bytes
/// name with node and the checker script, a slot at a time, printing each
/// error line and, on their own, the notes on scripts that could not be
/// checked. A slot too large for the memory there is ends the stage with
/// "FILE: Out of memory" among the error lines.
ScriptStage checkLibraryFileScripts(const QByteArray& name, const QString& checker,
                                    const std::function<void(const QString&)>& printError,
                                    const std::function<void(const QString&)>& printNote);

/// @brief What the script stage of a check of pages came to.
struct PageScriptStage
{
    int errors = 0;
    bool checkedAll = false;
    /// The page's index among the names and the file's line of each error.
    std::set<std::pair<std::size_t, int>> places;
};

/// @brief Checks the scripts of each page file named by the system's bytes,
/// in their order, printing each error as "FILE:LINE:COLUMN: error: ...",
/// LINE and COLUMN the file's (lines end at LF, CR LF or CR), and on their own
/// the notes on scripts that could not be checked. A page that cannot be read
/// is passed over: the check of its file names it.
PageScriptStage checkPageFileScripts(const std::vector<QByteArray>& names, const QString& checker,
                                     const std::function<void(const QString&)>& printError,
                                     const std::function<void(const QString&)>& printNote);

} // namespace vantrel
