#pragma once

#include "core/pages/pagefindings.h"
#include "core/pages/pageplacer.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

/// @brief Gathers what Chromium says over the DevTools protocol while one
/// page runs into findings placed on the page's lines, as the Firefox run
/// places its own (BidiFindings).
class CdpFindings
{
public:
    /// @param pagePath the page's path; @param pageText its text as written;
    /// @param maxFindings past this many, findings are counted as capped
    CdpFindings(const QString& pagePath, QString pageText, int maxFindings);

    const PagePlacer& placer() const { return m_placer; }
    /// @brief Whether the page runs off the network, so that a load that
    /// needs it failed for that alone; true unless told otherwise.
    void setNetworkShut(bool shut) { m_networkShut = shut; }

    /// @brief Network.requestWillBeSent: a load the page asked for, kept with
    /// its place until it ends, for a load that never finishes.
    void noteRequest(const QJsonObject& params);
    /// @brief Network.loadingFinished or loadingFailed of the request id.
    void requestEnded(const QString& id);
    /// @brief The page's requests that have not ended yet.
    qsizetype requestsInFlight() const { return m_requests.size(); }
    /// @brief The page had not loaded within seconds: placed at the first
    /// load it still waits for.
    void addStillLoading(int seconds);
    /// @brief Runtime.exceptionThrown's exceptionDetails.
    void addException(const QJsonObject& details);
    /// @brief Runtime.consoleAPICalled: console.error, warn and assert.
    void addConsole(const QJsonObject& params);
    /// @brief Runtime.consoleAPICalled of console.log, info and debug, placed
    /// as a finding is; nothing for the other calls. Not kept here.
    std::optional<PageFinding> consoleMessage(const QJsonObject& params) const;
    /// @brief Log.entryAdded's entry: failed loads and the engine's own errors.
    void addLogEntry(const QJsonObject& entry);
    /// @brief A script that ran without end, paused where stackTrace says.
    void addStillRunning(const QJsonObject& stackTrace, int seconds);
    /// @brief A navigation of the page's main frame to url.
    /// @return whether it leaves the page (a finding then says so)
    bool addNavigation(const QString& url);
    void add(PageFinding finding);

    const std::vector<PageFinding>& findings() const { return m_findings; }
    /// @brief Whether findings came past the number kept.
    bool capped() const { return m_capped; }

private:
    PageFinding consoleFinding(const QString& call, const QJsonObject& params) const;

    PagePlacer m_placer;
    bool m_networkShut = true;
    int m_maxFindings;
    std::vector<PageFinding> m_findings;
    bool m_capped = false;
    /// The loads the page's own text asked for that have not ended, by request
    /// id: where the page names them, for a load that does not finish.
    struct Request
    {
        QString url;
        int line = 0; ///< from 1; 0 where the page's text has no place for it
        int column = 0;
    };
    QHash<QString, Request> m_requests;
    QStringList m_requestOrder; ///< their ids, oldest first
    QSet<QString> m_offline;    ///< the names refused for the network block, told of once
};

} // namespace vantrel
