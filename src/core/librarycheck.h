#pragma once

#include "errors.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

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
/// reports.
LibraryCheck checkLibrary(QByteArrayView bytes);

/// @brief Checks the library file at path: one "FILE:LINE: description" line
/// per fault, then a summary line.
/// @param[out] loads whether the loader would load the file
QStringList checkLibraryFile(const QString& path, bool& loads);

} // namespace vantrel
