#include "ui/platform/toolkitsettings.h"

#include <QSettings>

namespace vantrel {

void keepToolkitSettingsInMemory()
{
    // A folder below a device file can never be made, by root either: Qt then
    // reads nothing, its writes fail quietly, and the values it was given stay
    // in its shared in-memory copy until the program ends.
    const QString nowhere = QStringLiteral("/dev/null/vantrel-settings-kept-in-memory");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, nowhere);
}

} // namespace vantrel
