#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace vantrel {

/// @brief The program's pictures, decoded at build time into raw pixels that
/// the resource keeps uncompressed beside the PNG files.
namespace PredecodedPicture {

inline constexpr QImage::Format format = QImage::Format_ARGB32_Premultiplied;

/// @brief What precedes the pixels; written and read on the same machine.
struct Header
{
    char magic[4];
    int width;
    int height;
    int bytesPerLine;
};

/// @brief The picture at a resource path such as ":/pictures/test.png": its
/// pre-decoded pixels where they are there and the screen is 1x, otherwise
/// the PNG itself. It never looks for an "@2x" twin: sharpPicture does.
QPixmap load(const QString& path);

} // namespace PredecodedPicture

} // namespace vantrel
