// Build step: decodes a picture once, at build time, into the raw pixels the
// program draws, so start-up copies them instead of inflating a PNG.
// usage: vantrel_predecode IN.png OUT.raw
#include "ui/pictures/predecodedpicture.h"

#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel_predecode IN.png OUT.raw\n");
        return 2;
    }
    const QImage image =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(vantrel::PredecodedPicture::format);
    if (image.isNull()) {
        std::fprintf(stderr, "vantrel_predecode: %s: not a readable picture\n", argv[1]);
        return 1;
    }
    const vantrel::PredecodedPicture::Header header{
        {'V', 'T', 'P', 'X'}, image.width(), image.height(), int(image.bytesPerLine())};
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(reinterpret_cast<const char*>(&header), sizeof header) != sizeof header ||
        out.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) !=
            image.sizeInBytes() ||
        !out.flush()) {
        std::fprintf(stderr, "vantrel_predecode: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
