/*
 * Loads a resource picture from raw pixels kept beside it when the screen is 1x, checking the
 * stored header against the resource's size, and otherwise decodes the PNG at the path itself.
 */
#include "ui/pictures/predecodedpicture.h"

#include <QGuiApplication>
#include <QResource>

#include <cstring>

namespace vantrel::PredecodedPicture {

QPixmap load(const QString& path)
{
    // Only resource paths qualify, and only with an application at ratio 1 or less:
    // ":/pictures/test.png" is looked up as ":/predecoded/pictures/test.png.raw".
    if (qApp && qApp->devicePixelRatio() <= 1.0 && path.startsWith(QLatin1String(":/"))) {
        const QResource raw(QStringLiteral(":/predecoded/") + path.mid(2) + QStringLiteral(".raw"));
        Header header{};
        if (raw.isValid() && raw.compressionAlgorithm() == QResource::NoCompression &&
            raw.size() >= qint64(sizeof header)) {
            // Copied out, since the resource's bytes need not be aligned for Header.
            std::memcpy(&header, raw.data(), sizeof header);
            const qint64 pixels = qint64(header.bytesPerLine) * header.height;
            // The tag, positive sizes, rows of at least four bytes per pixel, and an exact pixel
            // count must all hold: width 10, height 2, bytesPerLine 40 needs exactly 80 bytes
            // after the header.
            if (std::memcmp(header.magic, "VTPX", 4) == 0 && header.width > 0 &&
                header.height > 0 && header.bytesPerLine >= header.width * 4 &&
                raw.size() - qint64(sizeof header) == pixels) {
                const QImage image(raw.data() + sizeof header, header.width, header.height,
                                   header.bytesPerLine, format);
                // NoFormatConversion keeps the premultiplied format the pixels were stored in.
                return QPixmap::fromImage(image, Qt::NoFormatConversion);
            }
        }
    }
    // Any failed check ends here.
    return QPixmap(path);
}

} // namespace vantrel::PredecodedPicture
