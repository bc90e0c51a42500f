#include "ui/pictures/programpictures.h"

#include "ui/pictures/predecodedpicture.h"

namespace vantrel {

QPixmap sharpPicture(const QString& file, qreal ratio)
{
    // Shrinking the twin looks better than enlarging the small picture, so
    // any ratio above 1 takes it. QPixmap does not look for the twin by itself;
    // QImageReader marks its ratio from its name.
    if (ratio > 1.0) {
        const int dot = file.lastIndexOf(QLatin1Char('.'));
        const QString twin = file.left(dot) + QStringLiteral("@2x") + file.mid(dot);
        QPixmap picture(twin);
        if (!picture.isNull())
            return picture;
    }
    return PredecodedPicture::load(file);
}

QIcon programIcon()
{
    // The twins are added by hand: Qt 6.4's QIcon::addFile finds them only when
    // the screen is dense at that moment, and with a size given picks the
    // wrong image at ratio 2.
    QIcon icon;
    for (const char* file : {":/pictures/icon-16.png", ":/pictures/icon-16@2x.png",
                             ":/pictures/icon-48.png", ":/pictures/icon-48@2x.png"})
        icon.addPixmap(PredecodedPicture::load(QString::fromLatin1(file)));
    return icon;
}

} // namespace vantrel
