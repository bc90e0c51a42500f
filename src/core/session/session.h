#pragma once

#include "core/files/filelocations.h"
#include "core/library/library.h"

#include <QString>

namespace vantrel {

/// @brief What the program knows between commands: where its files are, the
/// library's slots, the help file, the browser Test starts and where that
/// choice is kept, and whether the Secret menu is shown.
class Session
{
public:
    explicit Session(const FileLocations& locations);

    const FileLocations& locations() const { return m_locations; }

    const ScriptSlots& scriptSlots() const { return m_scriptSlots; }
    void setScriptSlots(ScriptSlots slotTable) { m_scriptSlots = std::move(slotTable); }

    /// @brief The help file every help request uses; set at start-up. Help
    /// that is asked for later reads it through this reference.
    const QString& helpFile() const { return m_helpFile; }
    void setHelpFile(const QString& path) { m_helpFile = path; }

    /// @brief Full path of the browser program; empty until read or chosen.
    const QString& defaultBrowserLocationString() const { return m_defaultBrowserLocationString; }
    void setDefaultBrowserLocationString(const QString& path)
    {
        m_defaultBrowserLocationString = path;
    }
    /// @brief Full path of the browser setting file; set once at start-up.
    const QString& defaultConfigFileLocation() const { return m_defaultConfigFileLocation; }
    void setDefaultConfigFileLocation(const QString& path) { m_defaultConfigFileLocation = path; }

    /// @brief Whether there is a setting file to read, this one or an earlier Vantrel's.
    bool hasBrowserSettingFile() const;
    /// @brief Reads the browser path from the setting file, else from the one
    /// an earlier Vantrel left; never fails, and keeps the path it has where
    /// neither gives one.
    void getDefaultBrowserFromFile();
    /// @brief Adopts browserPath for this run and stores it in the setting file.
    /// @return the empty text when stored, else why it was not; the path is
    /// used until the program ends either way
    [[nodiscard]] QString storeDefaultBrowser(const QString& browserPath);

    /// @brief Whether the Secret menu is shown: the finder lists its slots only then.
    bool secretMenuShown() const { return m_secretMenuShown; }
    void setSecretMenuShown(bool shown) { m_secretMenuShown = shown; }

private:
    FileLocations m_locations;
    ScriptSlots m_scriptSlots;
    QString m_helpFile;
    QString m_defaultBrowserLocationString;
    QString m_defaultConfigFileLocation;
    bool m_secretMenuShown = false;
};

} // namespace vantrel
