#pragma once

#include "engines/chromium/pageprofile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

class QProcess;
class QSocketNotifier;

namespace vantrel {

/// @brief One Chromium, spoken to over its debugging protocol on a private
/// socket passed as descriptors 3 and 4, kept for as many runs as come.
///
/// It starts on the first request (never before), in its own process group
/// with a fresh profile folder and a cleaned environment, and dies with this
/// process. It ends when told, when this object goes, and after idleLimitMs
/// with no user. Pop-up windows are closed as a pop-up blocker would. Each
/// user (a page run, a watched window) works in browsing contexts and
/// sessions of its own; replies come back to the request's callback, events
/// of a session to whoever listens for it.
class ChromiumEngine : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Headless, ///< unseen, off the network
        Visible,  ///< a window of the user's, on the network as any browser
    };

    /// How long the engine may take to start and answer.
    static constexpr int startLimitMs = 20000;
    /// How long it may take to close before it is killed.
    static constexpr int closeLimitMs = 3000;
    /// How long an engine with no user is kept warm.
    static constexpr int idleLimitMs = 5 * 60 * 1000;

    /// @param program the engine; empty where there is none
    explicit ChromiumEngine(QString program, Kind kind = Kind::Headless, QObject* parent = nullptr);
    ~ChromiumEngine() override;

    const QString& program() const { return m_program; }
    Kind kind() const { return m_kind; }
    /// @brief Whether the engine's process is there, ready or not.
    bool isRunning() const { return m_process != nullptr; }
    bool isReady() const { return m_ready; }
    /// @brief The engine's process id, which is its process group's too; 0
    /// without one.
    qint64 pid() const;
    /// @brief From the start to the engine's first answer, of the latest start.
    double startMs() const { return m_startMs; }

    /// @brief How long the engine is kept with no user; idleLimitMs unless
    /// a test says otherwise.
    void setIdleLimit(int ms) { m_idle.setInterval(ms); }

    /// @brief For tests: the network layers the next start leaves out.
    void setDroppedNetworkLayers(NetworkLayers dropped) { m_droppedLayers = dropped; }

    /// @brief Starts the engine unless it runs; ready or failed follows
    /// (from the event loop, also where it fails at once).
    void start();
    /// @brief Ends the engine and whatever it started, and removes its folder;
    /// every user is told by ended.
    void stop(const QString& why = QStringLiteral("the engine was ended"));

    using Reply = std::function<void(const QJsonObject& message)>;
    /// @brief Sends a request, to the browser or (with a session) to a page;
    /// the reply, an error included, goes to reply.
    /// @return its id; 0 where the engine is not there
    int send(const QString& method, const QJsonObject& params = {}, const QString& session = {},
             Reply reply = {});

    /// @brief A user holds the engine: it is not ended for idleness meanwhile.
    void hold();
    /// @brief A user lets go; with none left the idle time starts.
    void release();

signals:
    void ready();
    /// It could not start, did not answer in time, or was stopped before it
    /// was ready; it is gone.
    void failed(const QString& why);
    /// It went, after it was ready: stopped, crashed, or killed.
    void ended(const QString& why);
    /// An event, with its session; empty for the browser's own.
    void event(const QString& session, const QString& method, const QJsonObject& params);

private:
    void readMessages();
    void handle(const QJsonObject& message);
    void processEnded();
    void fail(const QString& why);

    QString m_program;
    Kind m_kind;
    NetworkLayers m_droppedLayers;
    std::unique_ptr<PageProfile> m_profile;
    QProcess* m_process = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_socket = -1;
    QByteArray m_received;
    QByteArray m_unsent;
    int m_lastId = 0;
    QHash<int, Reply> m_replies;
    bool m_ready = false;
    int m_holders = 0;
    double m_startMs = 0;
    QElapsedTimer m_clock;
    QTimer m_startLimit;
    QTimer m_idle;
};

/// @brief The parameters of a step that enables a domain of a page's
/// session; Fetch's show every file the page asks for first (see
/// fileRequestAnswer).
QJsonObject enableParameters(const QString& step);

/// @brief The answer to Fetch.requestPaused, its method and parameters: a
/// page reads its own folder only, since a file elsewhere (the user's, the
/// system's) could be shown in a finding's text, by a script error if
/// nothing else.
std::pair<QString, QJsonObject> fileRequestAnswer(const QString& pagePath,
                                                  const QJsonObject& params);

} // namespace vantrel
