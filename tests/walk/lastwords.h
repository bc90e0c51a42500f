#pragma once

#include "walk.h"

namespace walk {

/// @brief Where the walk is, for the last words of a walk that dies (a crash,
/// a sanitizer report), which cannot be shrunk in the process that died.
void noteStep(int step, const Action& action);

/// @brief From now on a death prints context ("seed 5, 2000 steps") and the step.
void sayLastWords(const QString& context);

} // namespace walk
