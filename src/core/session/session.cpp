/*
 * Implements Session's browser steps. It checks, reads and stores the browser path through the
 * setting file at m_defaultConfigFileLocation, and falls back to the older file named in the
 * locations.
 */
#include "core/session/session.h"

#include "core/session/browsersetting.h"

#include <QFileInfo>

namespace vantrel {

Session::Session(const FileLocations& locations) : m_locations(locations) {}

bool Session::hasBrowserSettingFile() const
{
    return QFileInfo::exists(m_defaultConfigFileLocation) ||
           (!m_locations.oldBrowserSetting.isEmpty() &&
            QFileInfo::exists(m_locations.oldBrowserSetting));
}

void Session::getDefaultBrowserFromFile()
{
    // The current file wins. The old file is read only when the current one gives nothing, and an
    // empty oldBrowserSetting path is never looked up.
    if (const std::optional<QString> setting = readBrowserSetting(m_defaultConfigFileLocation))
        m_defaultBrowserLocationString = *setting;
    else if (!m_locations.oldBrowserSetting.isEmpty())
        if (const std::optional<QString> old = readBrowserSetting(m_locations.oldBrowserSetting))
            m_defaultBrowserLocationString = *old;
}

QString Session::storeDefaultBrowser(const QString& browserPath)
{
    // The path is adopted before the write, so it stays in use even when storing fails.
    m_defaultBrowserLocationString = browserPath;
    return storeBrowserSetting(m_locations, m_defaultConfigFileLocation, browserPath);
}

} // namespace vantrel
