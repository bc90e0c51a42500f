#pragma once

#include "core/scripts/scriptpieces.h"

#include <QByteArray>

#include <vector>

namespace vantrel {

/// @brief The pieces as the checker reads them, a JSON array of
/// {"kind": ..., "text": ...}, without the request's id. Pure: builds the
/// bytes, so it may run on any thread; throws std::bad_alloc where the
/// system has no room for them.
QByteArray encodeScriptPieces(const std::vector<ScriptPiece>& pieces);

} // namespace vantrel
