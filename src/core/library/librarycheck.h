#pragma once

#include "core/files/fileerror.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vantrel {

/// @brief One fault the loader would stop at; path left empty.
using LibraryFault = FileError;

/// @brief What checking a library found: every fault, and the slots its
/// well-formed records fill.
struct LibraryCheck
{
    std::vector<LibraryFault> faults;
    std::vector<int> filledSlots; ///< ascending, each once

    bool loads() const { return faults.empty(); }
};

/// @brief Checks library bytes record by record, going on past a fault to the
/// next record where the file lets it; the first fault is the one the loader
/// reports. Each fault goes to onFault as it is found, so memory does not
/// grow with their number.
/// @return the slots the well-formed records fill, ascending, each once
std::vector<int> checkLibrary(QByteArrayView bytes,
                              const std::function<void(const LibraryFault&)>& onFault);

/// @brief checkLibrary with every fault kept.
LibraryCheck checkLibrary(QByteArrayView bytes);

/// @brief At most this many fault lines are printed by a check; a line then
/// says how many more there were.
inline constexpr qsizetype maxPrintedFaults = 100;

/// @brief Checks the library file named by the system's bytes name: one
/// "FILE:LINE: description" line per fault, handed to print as it is found,
/// then a summary line. Text from outside (the name, the file's text) is
/// quoted for a terminal, one fault per line whatever the file holds.
///
/// A file that loads without a single record gets a line "FILE: no records:
/// cause". For a page or lines ending in LF alone it is a fault handed to
/// print; for an empty file or a header alone, a fault under strict, else
/// handed to note.
/// @return whether the loader would load the file and is not one of those
/// faults, and under strict whether it has a record
bool checkLibraryFile(const QByteArray& name, const std::function<void(const QString&)>& print,
                      bool strict = false, const std::function<void(const QString&)>& note = {});

/// @brief The lines checkLibraryFile prints for the file at path, its note last.
/// @param[out] loads what checkLibraryFile returns
QStringList checkLibraryFile(const QString& path, bool& loads, bool strict = false);

} // namespace vantrel
