#pragma once

#include <QIcon>
#include <QPixmap>

namespace vantrel {

/// @brief The picture in file as drawn for a screen of pixel ratio ratio: on a
/// screen of ratio above 1, file's "@2x" twin where there is one.
QPixmap sharpPicture(const QString& file, qreal ratio);

/// @brief The program's icon, 16 and 48 pixels, each with its @2x twin.
QIcon programIcon();

} // namespace vantrel
