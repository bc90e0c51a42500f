#pragma once

#include "core/pages/pagefindings.h"
#include "core/pages/pageplacer.h"
#include "engines/chromium/pagerunner.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <vector>

namespace vantrel {

/// @brief The script Firefox runs in every page before the page's own: it
/// tells, on the channel given as its argument, of each file the page names
/// that fails to load and of each promise rejection nobody handles, with the
/// rejected value's stack (the engine's own report of a rejection has no place).
extern const char firefoxWatchScript[];
/// @brief The name of the channel the watch script speaks on.
extern const char firefoxWatchChannel[];

/// @brief Gathers what Firefox says over WebDriver BiDi while one page runs
/// into findings placed on the page's lines, as the Chromium run places them.
class BidiFindings
{
public:
    /// @param pagePath the page's absolute path; @param pageText its text as written
    BidiFindings(QString pagePath, QString pageText);

    bool isPage(const QString& url) const;
    /// @brief The parameters of a log.entryAdded event.
    void addLogEntry(const QJsonObject& params);
    /// @brief The parameters of a script.message event on the watch channel.
    void addWatchMessage(const QJsonObject& params);
    /// @brief A navigation of the page's context, as browsingContext.navigationStarted
    /// gives it. @return whether it leaves the page (a finding then says so)
    bool addNavigation(const QString& url);
    /// @brief The page had not loaded within seconds.
    void addStillRunning(int seconds);
    void add(PageFinding finding);

    /// @brief Every finding, in the order they came; an engine's report of a
    /// rejection that the watch script told of as well is left out.
    std::vector<PageFinding> findings() const;
    /// @brief Whether findings came past the number kept (twice the number a run lists).
    bool overflowed() const { return m_overflowed; }

private:
    /// A load the check's network block refused: one warning a name.
    void addNetworkOff(const QString& url, const QJsonObject& stackTrace);

    PagePlacer m_placer;
    std::vector<PageFinding> m_findings;
    struct Rejection
    {
        QString text;
        int line = 0;
    };
    /// Indices of the engine's error reports, some of which may be a rejection's.
    std::vector<std::size_t> m_engineErrors;
    std::vector<Rejection> m_rejections; ///< those the watch script told of
    bool m_overflowed = false;
    QSet<QString> m_offline; ///< the names refused for the network block, told of once
};

} // namespace vantrel
