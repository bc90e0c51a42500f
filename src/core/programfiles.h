#pragma once

#include <QString>

namespace vantrel {

/// @brief The names of the files Vantrel keeps in its own folder.
namespace programfiles {
inline constexpr auto library = "qvtmain.hlp";
inline constexpr auto browserSetting = "config.txt";
inline constexpr auto testPage = "test.htm";
inline constexpr auto help = "QVTJS.HLP";

/// @brief A file in the program folder; the folder is used as given.
inline QString path(const QString& programFolder, const char* name)
{
    return programFolder + QLatin1Char('/') + QLatin1String(name);
}
} // namespace programfiles

} // namespace vantrel
