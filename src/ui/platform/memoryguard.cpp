/*
 * Estimates the editor's peak memory from counts of characters and lines and, for a large
 * estimate, tries allocating it.
 */
#include "ui/platform/memoryguard.h"

#include <cstdlib>
#include <limits>

namespace vantrel {

bool editorMemoryAvailable(qsizetype characters, qsizetype lines)
{
    constexpr qsizetype most = std::numeric_limits<qsizetype>::max() / 2;
    // Each term is kept below half the largest qsizetype, so their sum cannot overflow.
    if (characters < 0 || lines < 0 || characters > most / editorBytesPerCharacter ||
        lines > most / editorBytesPerLine)
        return false;
    // 1,000,000 characters in 10,000 lines give 16,000,000 + 6,000,000 = 22,000,000 bytes, above
    // 16 MiB, so they are tried.
    const auto bytes =
        std::size_t(characters * editorBytesPerCharacter + lines * editorBytesPerLine);
    // Only a large request is worth the trial.
    if (bytes < (std::size_t{16} << 20))
        return true;
    void* trial = std::malloc(bytes);
    std::free(trial);
    return trial != nullptr;
}

} // namespace vantrel
