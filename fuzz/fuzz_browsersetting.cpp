// Browser setting file: reading any bytes is safe, and every storable path
// written by encodeBrowserSetting reads back unchanged.
#include "core/session/browsersetting.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const QByteArrayView input(bytes, qsizetype(size));
    (void)vantrel::firstSettingField(input);

    const QString path = QString::fromUtf8(input);
    if (path.contains(QLatin1Char('"'))) // cannot be stored in a quoted field
        return 0;

    const QByteArray encoded = vantrel::encodeBrowserSetting(path);
    FUZZ_CHECK(encoded.size() == path.toUtf8().size() + 6,
               QStringLiteral("%1 bytes for a %2-byte path")
                   .arg(encoded.size())
                   .arg(path.toUtf8().size()));
    const QString readBack = vantrel::firstSettingField(encoded);
    FUZZ_CHECK(readBack == path, QStringLiteral("wrote \"%1\", read \"%2\"").arg(path, readBack));
    return 0;
}
